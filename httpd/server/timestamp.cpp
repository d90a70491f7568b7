/*
 * Formats the instant once, at construction, so that the accessors only hand out finished text.
 */
#include "httpd/server/timestamp.h"

#include <cstring>

namespace Kestrow
{
namespace Httpd
{

Timestamp::Timestamp(time_t instant) : _instant(instant)
{
    static const char *const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    gmtime_r(&instant, &_tm);
    // the English names whatever the process's locale
    _size = strftime(_text, sizeof _text, "XXX, %d XXX %Y %H:%M:%S GMT", &_tm);
    // A failed strftime returns 0 and leaves the buffer undefined, so the text becomes an empty
    // string.
    if (_size < 12)
    {
        _size = 0;
        _text[0] = '\0';
        return;
    }
    // In "XXX, 06 XXX" the placeholders stand at offsets 0 and 8 and are as wide as the names, so
    // _size stays right.
    std::memcpy(_text, days[_tm.tm_wday % 7], 3);
    std::memcpy(_text + 8, months[_tm.tm_mon % 12], 3);
}

} // namespace Httpd
} // namespace Kestrow
