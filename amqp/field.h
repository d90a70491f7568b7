#pragma once
// Abstract field value of tables and arrays: knows its type octet, its exact
// encoded size, how to write and read itself, its conversions to the common
// scalar types and its diagnostic text. Used by one thread at a time.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace AMQP
{

class Array;
class InBuffer;
class OutBuffer;
class Table;

class Field
{
public:
    virtual ~Field() = default;

    // An owned copy of the same concrete type.
    virtual std::unique_ptr<Field> clone() const = 0;

    // Octets that fill writes: the value alone, without the type octet.
    virtual size_t size() const = 0;

    // Writes the value, never the type octet.
    virtual void fill(OutBuffer &buffer) const = 0;

    virtual char typeID() const = 0;

    // Writes the diagnostic text form.
    virtual void output(std::ostream &stream) const = 0;

    // Conversions; a type that does not override one gives an empty string,
    // a null pointer, 0, or an empty array or table.
    virtual operator const std::string &() const;
    virtual operator const char *() const { return nullptr; }
    virtual operator uint8_t() const { return 0; }
    virtual operator uint16_t() const { return 0; }
    virtual operator uint32_t() const { return 0; }
    virtual operator uint64_t() const { return 0; }
    virtual operator int8_t() const { return 0; }
    virtual operator int16_t() const { return 0; }
    virtual operator int32_t() const { return 0; }
    virtual operator int64_t() const { return 0; }
    virtual operator float() const { return 0; }
    virtual operator double() const { return 0; }
    virtual operator const Array &() const;
    virtual operator const Table &() const;

    virtual bool isInteger() const { return false; }
    virtual bool isDecimal() const { return false; }
    virtual bool isArray() const { return false; }
    virtual bool isTable() const { return false; }
    virtual bool isBoolean() const { return false; }
    virtual bool isString() const { return false; }
    virtual bool isVoid() const { return false; }

    // Reads a type octet and the value of that type. An unknown type octet
    // gives null, having consumed only that octet. Throws ProtocolException
    // "frame out of range" when the input ends inside the value.
    static std::unique_ptr<Field> decode(InBuffer &buffer);

protected:
    Field() = default;
    Field(const Field &) = default;
    Field &operator=(const Field &) { return *this; }
};

std::ostream &operator<<(std::ostream &stream, const Field &field);

} // namespace AMQP
