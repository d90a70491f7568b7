#pragma once
// A field holding a text of any octets, written as its length (one octet for
// the short string, four for the long string) and then the octets. A text
// longer than the length can count is cut, so that the length written always
// agrees with the octets that follow. Used by one thread at a time.
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include "amqp/field.h"
#include "amqp/inbuffer.h"
#include "amqp/numericfield.h"
#include "amqp/outbuffer.h"

namespace AMQP
{

template <typename P, char F>
class StringField : public Field
{
public:
    StringField() = default;
    StringField(const std::string &value) : _data(value) { cut(); }
    StringField(std::string &&value) : _data(std::move(value)) { cut(); }
    StringField(std::string_view value) : _data(value.substr(0, Limit)) {}
    StringField(const char *value) : _data(value ? value : "") { cut(); }
    // Reads the length and the octets; throws ProtocolException "frame out of
    // range" when they pass the end of the input.
    explicit StringField(InBuffer &buffer)
    {
        size_t length = P(buffer).value();
        _data.assign(buffer.nextData(length), length);
    }
    StringField(const StringField &) = default;
    StringField(StringField &&) = default;
    StringField &operator=(const StringField &) = default;
    StringField &operator=(StringField &&) = default;

    const std::string &value() const { return _data; }

    std::unique_ptr<Field> clone() const override { return std::make_unique<StringField>(*this); }
    size_t size() const override { return sizeof(typename P::Type) + _data.size(); }
    void fill(OutBuffer &buffer) const override
    {
        buffer.add(static_cast<typename P::Type>(_data.size()));
        buffer.add(_data);
    }
    char typeID() const override { return F; }
    void output(std::ostream &stream) const override { stream << "string(" << _data << ")"; }

    operator const std::string &() const override { return _data; }
    bool isString() const override { return true; }

private:
    static constexpr size_t Limit = std::numeric_limits<typename P::Type>::max();

    void cut()
    {
        if (_data.size() > Limit) _data.resize(Limit);
    }

    std::string _data;
};

using ShortString = StringField<UOctet, 's'>;
using LongString = StringField<ULong, 'S'>;

// The copy a table or an array keeps of value. Inside them "s" is a signed
// 16-bit integer, so a short string is kept as a long string "S".
inline std::unique_ptr<Field> entryCopy(const Field &value)
{
    if (auto text = dynamic_cast<const ShortString *>(&value)) return std::make_unique<LongString>(text->value());
    return value.clone();
}

} // namespace AMQP
