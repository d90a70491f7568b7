#pragma once
// The DNS TLSA records of a service (RFC 6698): the three one-byte fields of each record's data
// and the certificate association data that follows them. Plain values, any thread.
#include <cstdint>
#include <string>
#include <vector>

namespace Kestrow
{
namespace Dns
{

struct TlsaRecord
{
    uint8_t usage;    // 0 PKIX-TA, 1 PKIX-EE, 2 DANE-TA, 3 DANE-EE
    uint8_t selector; // 0 the whole certificate, 1 its public key
    uint8_t matching; // 0 exact, 1 SHA-256, 2 SHA-512
    std::string data; // the association data, raw bytes
};

using TlsaRecords = std::vector<TlsaRecord>;

} // namespace Dns
} // namespace Kestrow
