#pragma once
// The "D" field: a number of decimal places and an unsigned number, whose
// value is number / 10^places. Used by one thread at a time.
#include <cstdint>
#include <memory>
#include <ostream>
#include "amqp/field.h"

namespace AMQP
{

class DecimalField : public Field
{
public:
    DecimalField(uint8_t places = 0, uint32_t number = 0) : _places(places), _number(number) {}
    // Reads the places octet and four octets of number; throws
    // ProtocolException "frame out of range".
    explicit DecimalField(InBuffer &buffer);

    uint8_t places() const { return _places; }
    uint32_t number() const { return _number; }
    // number / 10^places, in double precision
    double value() const;

    std::unique_ptr<Field> clone() const override { return std::make_unique<DecimalField>(*this); }
    size_t size() const override { return 5; }
    void fill(OutBuffer &buffer) const override;
    char typeID() const override { return 'D'; }
    void output(std::ostream &stream) const override;

    operator float() const override { return static_cast<float>(value()); }
    operator double() const override { return value(); }
    bool isDecimal() const override { return true; }

private:
    uint8_t _places;
    uint32_t _number;
};

} // namespace AMQP
