#pragma once
// The "x" field: a byte array, written as a four-octet length and the octets.
// Brokers and clients send it for binary header values; it is kept as a field
// of its own so that such a value is written back exactly as it came.
// Used by one thread at a time.
#include <memory>
#include <ostream>
#include <string>
#include "amqp/field.h"

namespace AMQP
{

class ByteArray : public Field
{
public:
    ByteArray() = default;
    explicit ByteArray(std::string octets);
    // Reads the length and the octets; throws ProtocolException "frame out of
    // range" when they pass the end of the input.
    explicit ByteArray(InBuffer &buffer);

    const std::string &value() const { return _data; }

    std::unique_ptr<Field> clone() const override { return std::make_unique<ByteArray>(*this); }
    size_t size() const override { return 4 + _data.size(); }
    void fill(OutBuffer &buffer) const override;
    char typeID() const override { return 'x'; }
    // "bytearray(" + the octets in lower-case hex + ")"
    void output(std::ostream &stream) const override;

    // The octets, unchanged.
    operator const std::string &() const override { return _data; }

private:
    std::string _data;
};

} // namespace AMQP
