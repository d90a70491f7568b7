/*
 * Keeps JSON values as counted references to libfastjson objects and turns them into text. For
 * values that are neither null nor a string, text() picks libfastjson's output or Printer's and
 * records the length in _size. set() resets that length, so the next size() prints afresh.
 */
#include "base/json/value.h"

#include <climits>
#include <cstring>
#include <stdexcept>

#include "base/json/printer.h"

namespace Kestrow
{
namespace JSON
{

Value::Value(const char *data, size_t size)
{
    // The length is passed on as an int, so a larger size would be narrowed by the cast.
    if (size > static_cast<size_t>(INT_MAX)) throw std::length_error("string too long for a JSON value");
    _object = function::new_string_len(data, static_cast<int>(size));
}

void Value::set(const char *key, const Value &value)
{
    _size = unprinted;
    if (type() != fjson_type_object)
    {
        release();
        _object = function::new_object();
        // out of memory: stays the JSON null
        if (_object == nullptr) return;
    }
    function::object_add(_object, key, function::get(value._object));
}

Value Value::get(const char *key) const
{
    fjson_object *member = nullptr;
    if (type() != fjson_type_object || !function::object_get_ex(_object, key, &member)) return Value();
    // object_get_ex only lends the member, while this constructor takes over a reference, so one
    // is added first.
    return Value(function::get(member));
}

const char *Value::text() const
{
    switch (type())
    {
    case fjson_type_null: return nullptr;
    case fjson_type_string: return function::get_string(_object);
    default:
        if (!Printer::needed(_object))
        {
            const char *printed = function::to_json_string(_object);
            // A failed print counts as length 0, so size() does not try again.
            _size = printed != nullptr ? std::strlen(printed) : 0;
            return printed;
        }
        _text.clear();
        Printer::print(_object, _text);
        _size = _text.size();
        return _text.c_str();
    }
}

size_t Value::size() const
{
    switch (type())
    {
    case fjson_type_null: return 0;
    case fjson_type_string: return function::get_string_len(_object);
    default:
        // a record view may be megabytes: the text that text() gave is measured, not printed again
        if (_size == unprinted) text();
        return _size;
    }
}

} // namespace JSON
} // namespace Kestrow
