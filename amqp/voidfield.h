#pragma once
// The "V" field: no value at all. Used by one thread at a time.
#include <memory>
#include <ostream>
#include "amqp/field.h"

namespace AMQP
{

class VoidField : public Field
{
public:
    VoidField() = default;

    std::unique_ptr<Field> clone() const override { return std::make_unique<VoidField>(); }
    size_t size() const override { return 0; }
    void fill(OutBuffer &) const override {}
    char typeID() const override { return 'V'; }
    void output(std::ostream &stream) const override { stream << "void()"; }
    bool isVoid() const override { return true; }
};

} // namespace AMQP
