/*
 * Walks a value depth first, in one of two ways. needed() only searches and stops at the first
 * hit, while print() appends to the caller's text and leaves what is already there. Both call
 * themselves for members and elements, so stack use grows with the nesting. Strings and member
 * names share escape(), which works by length and so carries zero bytes through.
 */
#include "base/json/printer.h"

#include <cstring>

#include "base/json/function.h"

namespace Kestrow
{
namespace JSON
{

bool Printer::needed(fjson_object *object)
{
    switch (function::get_type(object))
    {
    case fjson_type_string:
        // Searches the stored length, because a search for the end of a C string could not tell a
        // zero byte inside from the terminator.
        return std::memchr(function::get_string(object), 0, function::get_string_len(object)) != nullptr;
    case fjson_type_object:
        // Only values are searched: names come back as C strings and so cannot show a zero byte.
        for (auto it = function::iter_begin(object), end = function::iter_end(object); !function::iter_equal(&it, &end);
             function::iter_next(&it))
        {
            if (needed(function::iter_peek_value(&it))) return true;
        }
        return false;
    case fjson_type_array:
        for (int i = 0, length = function::array_length(object); i < length; ++i)
        {
            if (needed(function::array_get_idx(object, i))) return true;
        }
        return false;
    default: return false;
    }
}

void Printer::print(fjson_object *object, std::string &text)
{
    switch (function::get_type(object))
    {
    case fjson_type_string:
        text += '"';
        escape(function::get_string(object), function::get_string_len(object), text);
        text += '"';
        return;
    case fjson_type_object:
    {
        text += '{';
        bool first = true;
        for (auto it = function::iter_begin(object), end = function::iter_end(object); !function::iter_equal(&it, &end);
             function::iter_next(&it))
        {
            // The space after the brace comes with the first member, so an empty object becomes "{
            // }" and two members give { "a": 1, "b": 2 }.
            text += first ? " \"" : ", \"";
            first = false;
            const char *key = function::iter_peek_name(&it);
            escape(key, std::strlen(key), text);
            text += "\": ";
            print(function::iter_peek_value(&it), text);
        }
        text += " }";
        return;
    }
    case fjson_type_array:
        text += '[';
        for (int i = 0, length = function::array_length(object); i < length; ++i)
        {
            // Same spacing as for objects: an empty array gives "[ ]".
            text += i == 0 ? " " : ", ";
            print(function::array_get_idx(object, i), text);
        }
        text += " ]";
        return;
    default:
        // numbers, booleans and null hold no string: libfastjson prints them right
        text += function::to_json_string(object);
        return;
    }
}

void Printer::escape(const char *data, size_t size, std::string &text)
{
    static const char hex[] = "0123456789abcdef";
    for (size_t i = 0; i < size; ++i)
    {
        // Must be unsigned: where char is signed, a byte such as 0xc3 would be negative, pass the
        // test for control characters and be escaped.
        unsigned char c = data[i];
        switch (c)
        {
        case '\b': text += "\\b"; break;
        case '\t': text += "\\t"; break;
        case '\n': text += "\\n"; break;
        case '\f': text += "\\f"; break;
        case '\r': text += "\\r"; break;
        case '"': text += "\\\""; break;
        case '\\': text += "\\\\"; break;
        case '/': text += "\\/"; break;
        default:
            if (c < 0x20)
            {
                text += "\\u00";
                text += hex[c >> 4];
                text += hex[c & 0xf];
            }
            else
                text += static_cast<char>(c);
        }
    }
}

} // namespace JSON
} // namespace Kestrow
