#pragma once
// The "t" field and the bit groups of method arguments: eight flags in one
// octet, flag 0 in bit 0. Used by one thread at a time.
#include <cstdint>
#include <memory>
#include <ostream>
#include "amqp/field.h"

namespace AMQP
{

class BooleanSet : public Field
{
public:
    // The first flag goes to bit 0, the eighth to bit 7.
    BooleanSet(bool first = false, bool second = false, bool third = false, bool fourth = false, bool fifth = false,
               bool sixth = false, bool seventh = false, bool eighth = false);
    // Reads one octet as it is; throws ProtocolException "frame out of range".
    explicit BooleanSet(InBuffer &buffer);
    BooleanSet(const BooleanSet &) = default;
    BooleanSet &operator=(const BooleanSet &) = default;

    // Bit index; false for an index above 7.
    bool get(uint32_t index) const;
    // Sets or clears bit index; an index of 8 or more changes nothing.
    void set(uint32_t index, bool value);
    // All eight bits.
    uint8_t value() const { return _byte; }

    std::unique_ptr<Field> clone() const override { return std::make_unique<BooleanSet>(*this); }
    size_t size() const override { return 1; }
    void fill(OutBuffer &buffer) const override;
    char typeID() const override { return 't'; }
    void output(std::ostream &stream) const override;
    bool isBoolean() const override { return true; }

private:
    uint8_t _byte = 0;
};

} // namespace AMQP
