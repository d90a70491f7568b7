#pragma once
// The "A" field: a list of owned field values in insertion order.
// Used by one thread at a time.
#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>
#include "amqp/field.h"

namespace AMQP
{

class Array : public Field
{
public:
    Array() = default;
    // Reads a byte count and the elements inside it; an element with an
    // unknown type octet is dropped. Throws ProtocolException "frame out of
    // range" when an element passes the byte count or the input.
    explicit Array(InBuffer &buffer);
    Array(const Array &other);
    Array(Array &&other) = default;
    Array &operator=(const Array &other);
    Array &operator=(Array &&other) = default;

    // The element at index, or a shared empty short string.
    const Field &get(uint8_t index) const;
    size_t count() const { return _fields.size(); }
    // Appends a clone of value; a short string is appended as a long string.
    void push_back(const Field &value);
    // Removes the last element; nothing when empty.
    void pop_back();

    std::unique_ptr<Field> clone() const override { return std::make_unique<Array>(*this); }
    size_t size() const override;
    void fill(OutBuffer &buffer) const override;
    char typeID() const override { return 'A'; }
    void output(std::ostream &stream) const override;
    bool isArray() const override { return true; }

private:
    std::vector<std::unique_ptr<Field>> _fields;
};

} // namespace AMQP
