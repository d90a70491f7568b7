// The TLSA records of a name, for DANE checks of a TLS peer. A plain value.
#pragma once

#include <cstdint>
#include <vector>

namespace Kestrow
{
namespace Dns
{

class TlsaRecords
{
public:
    struct Record
    {
        uint8_t usage;        // certificate usage
        uint8_t selector;     // what of the certificate is matched
        uint8_t matchingType; // how it is matched
        std::vector<unsigned char> data;
    };

    virtual ~TlsaRecords() = default;

    void add(uint8_t usage, uint8_t selector, uint8_t matchingType, const unsigned char *data, size_t size)
    {
        _records.push_back(Record{usage, selector, matchingType, std::vector<unsigned char>(data, data + size)});
    }

    const std::vector<Record> &records() const { return _records; }

private:
    std::vector<Record> _records;
};

} // namespace Dns
} // namespace Kestrow
