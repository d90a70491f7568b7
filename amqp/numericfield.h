#pragma once
// A field holding one integer or floating value of a fixed width, written in
// network byte order. Used by one thread at a time.
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <type_traits>
#include "amqp/field.h"
#include "amqp/inbuffer.h"
#include "amqp/outbuffer.h"

namespace AMQP
{

template <typename T, char F>
class NumericField : public Field
{
public:
    using Type = T;

    NumericField() : _value(0) {}
    NumericField(T value) : _value(value) {}
    // Reads sizeof(T) octets; throws ProtocolException "frame out of range".
    explicit NumericField(InBuffer &buffer) : _value(read(buffer)) {}
    NumericField(const NumericField &) = default;
    NumericField &operator=(const NumericField &) = default;

    T value() const { return _value; }

    std::unique_ptr<Field> clone() const override { return std::make_unique<NumericField>(*this); }
    size_t size() const override { return sizeof(T); }
    void fill(OutBuffer &buffer) const override { buffer.add(_value); }
    char typeID() const override { return F; }

    void output(std::ostream &stream) const override
    {
        stream << "numeric(";
        if constexpr (sizeof(T) == 1)
            stream << static_cast<char>(_value);
        else
            stream << _value;
        stream << ")";
    }

    operator uint8_t() const override { return convert<uint8_t>(); }
    operator uint16_t() const override { return convert<uint16_t>(); }
    operator uint32_t() const override { return convert<uint32_t>(); }
    operator uint64_t() const override { return convert<uint64_t>(); }
    operator int8_t() const override { return convert<int8_t>(); }
    operator int16_t() const override { return convert<int16_t>(); }
    operator int32_t() const override { return convert<int32_t>(); }
    operator int64_t() const override { return convert<int64_t>(); }
    operator float() const override { return static_cast<float>(_value); }
    operator double() const override { return static_cast<double>(_value); }

    bool isInteger() const override { return std::is_integral<T>::value; }

private:
    static T read(InBuffer &buffer)
    {
        if constexpr (std::is_same<T, uint8_t>::value)
            return buffer.nextUint8();
        else if constexpr (std::is_same<T, int8_t>::value)
            return buffer.nextInt8();
        else if constexpr (std::is_same<T, uint16_t>::value)
            return buffer.nextUint16();
        else if constexpr (std::is_same<T, int16_t>::value)
            return buffer.nextInt16();
        else if constexpr (std::is_same<T, uint32_t>::value)
            return buffer.nextUint32();
        else if constexpr (std::is_same<T, int32_t>::value)
            return buffer.nextInt32();
        else if constexpr (std::is_same<T, uint64_t>::value)
            return buffer.nextUint64();
        else if constexpr (std::is_same<T, int64_t>::value)
            return buffer.nextInt64();
        else if constexpr (std::is_same<T, float>::value)
            return buffer.nextFloat();
        else
            return buffer.nextDouble();
    }

    // Integers keep their low-order bits; a floating value is truncated and,
    // where the target cannot hold it, held at the target's limit (NaN gives 0)
    // instead of the undefined conversion.
    template <typename To>
    To convert() const
    {
        if constexpr (std::is_floating_point<T>::value)
        {
            if (std::isnan(_value)) return 0;
            if (_value <= static_cast<T>(std::numeric_limits<To>::min())) return std::numeric_limits<To>::min();
            if (_value >= static_cast<T>(std::numeric_limits<To>::max())) return std::numeric_limits<To>::max();
        }
        return static_cast<To>(_value);
    }

    T _value;
};

// The numeric field types of tables and arrays, by type octet.
using Octet = NumericField<int8_t, 'b'>;
using UOctet = NumericField<uint8_t, 'B'>;
using Short = NumericField<int16_t, 'U'>;
// "s" is what the broker and its common clients write for a signed 16-bit
// integer; kept under its own octet so that a table is written back as it came.
using SignedShort = NumericField<int16_t, 's'>;
using UShort = NumericField<uint16_t, 'u'>;
using Long = NumericField<int32_t, 'I'>;
using ULong = NumericField<uint32_t, 'i'>;
using LongLong = NumericField<int64_t, 'L'>;
using ULongLong = NumericField<uint64_t, 'l'>;
using Float = NumericField<float, 'f'>;
using Double = NumericField<double, 'd'>;
using Timestamp = NumericField<uint64_t, 'T'>;

} // namespace AMQP
