#pragma once
// A JSON value over libfastjson, passed around by value: copies share the
// same libfastjson value. Used by one thread at a time (counts take no lock).

#include <cstdint>
#include <string>
#include <utility>

#include "base/json/data.h"

namespace Kestrow
{
namespace JSON
{

template <typename Key>
class Member;

class Value : public Data
{
public:
    // the JSON null
    Value() = default;

    Value(int32_t number) : Data(function::new_int(number)) {}
    Value(int64_t number) : Data(function::new_int64(number)) {}
    Value(bool truth) : Data(function::new_boolean(truth ? 1 : 0)) {}

    // a string from a terminated text; a null pointer gives the JSON null
    Value(const char *text) : Data(text ? function::new_string(text) : nullptr) {}

    // a string of the given bytes, zero bytes included; throws
    // std::length_error for more bytes than libfastjson can count
    Value(const char *data, size_t size);
    Value(const std::string &text) : Value(text.data(), text.size()) {}

    // takes over one reference to a libfastjson value
    explicit Value(fjson_object *object) : Data(object) {}

    // copies share the libfastjson value; the printed text is not copied
    Value(const Value &other) : Data(other) {}
    Value(Value &&other) noexcept : Data(std::move(other)) { other._size = unprinted; }
    Value &operator=(const Value &other)
    {
        Data::operator=(other);
        _size = unprinted;
        return *this;
    }
    Value &operator=(Value &&other) noexcept
    {
        Data::operator=(std::move(other));
        _size = unprinted;
        other._size = unprinted;
        return *this;
    }
    ~Value() override = default;

    // libfastjson's type (fjson_type_null, fjson_type_object, fjson_type_string, ...)
    fjson_type type() const { return function::get_type(_object); }
    bool null() const { return _object == nullptr; }

    // adds or replaces a member; a value that is no object first becomes an
    // empty one; the object takes its own reference to the member
    void set(const char *key, const Value &value);
    void set(const std::string &key, const Value &value) { set(key.c_str(), value); }

    // the member under the key, shared; null when this is no object or lacks it
    Value get(const char *key) const;
    Value get(const std::string &key) const { return get(key.c_str()); }

    // proxies for value[key] = member and Value member = value[key]
    Member<const char *> operator[](const char *key);
    Member<std::string> operator[](const std::string &key);

    // null for the JSON null, the bytes of a string, otherwise the JSON text, printed once per
    // call; valid while this value lives unchanged and until its next text() (text that
    // libfastjson prints itself is kept in the libfastjson value, which the text() of a copy
    // prints again)
    const char *text() const;

    // the number of bytes of the text that text() gave last (a string may hold zero bytes in
    // it), without printing again; prints only when this value was not printed since it was
    // last set or assigned
    size_t size() const;

private:
    static constexpr size_t unprinted = ~size_t(0);

    // the JSON text printed here when libfastjson would cut it short
    mutable std::string _text;

    // the length of the text that text() gave last
    mutable size_t _size = unprinted;
};

} // namespace JSON
} // namespace Kestrow

#include "base/json/member.h"
