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
               bool sixth = false, bool seventh = false, bool eighth = false)
        : _byte(uint8_t(unsigned(first) | unsigned(second) << 1 | unsigned(third) << 2 | unsigned(fourth) << 3 |
                        unsigned(fifth) << 4 | unsigned(sixth) << 5 | unsigned(seventh) << 6 | unsigned(eighth) << 7))
    {}
    // Reads one octet as it is; throws ProtocolException "frame out of range".
    explicit BooleanSet(InBuffer &buffer);
    BooleanSet(const BooleanSet &) = default;
    BooleanSet &operator=(const BooleanSet &) = default;

    // Bit index; false for an index above 7. Inline: every property test of a message asks.
    bool get(uint32_t index) const { return index <= 7 && ((_byte >> index) & 1u) != 0; }
    // Sets or clears bit index; an index of 8 or more changes nothing.
    void set(uint32_t index, bool value)
    {
        if (index > 7) return;
        if (value)
            _byte = uint8_t(_byte | (1u << index));
        else
            _byte = uint8_t(_byte & ~(1u << index));
    }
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
