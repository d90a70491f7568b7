#pragma once
// Writes the JSON text of a libfastjson value in libfastjson's own spaced
// form. The installed libfastjson cuts strings at their first zero byte when
// it prints, so values holding such strings are printed here instead.
// Used on the thread that owns the value.

#include <string>

#include <libfastjson/json.h>

namespace Kestrow
{
namespace JSON
{

class Printer
{
public:
    // true when a string somewhere inside the value holds a zero byte
    static bool needed(fjson_object *object);

    // appends the JSON text of the value (null gives "null")
    static void print(fjson_object *object, std::string &text);

    // appends the bytes escaped as libfastjson escapes them, zero bytes as \u0000
    static void escape(const char *data, size_t size, std::string &text);
};

} // namespace JSON
} // namespace Kestrow
