#include "base/toolbox/datetime.h"

#include <ev.h>
#include <time.h>

#include <cmath>
#include <cstdio>

namespace Kestrow
{
namespace Toolbox
{

DateTime::DateTime() : _moment(ev_time()) {}

DateTime::DateTime(double moment) : _moment(moment) {}

const char *DateTime::format(const char *pattern, State kind, bool local, int precision) const
{
    int code = static_cast<int>(kind) + (local ? 5 : 0);
    if (_state == code && _precision == precision) return _buffer;
    _state = 0;
    _precision = -1;

    bool fraction = kind == State::complete && precision > 0;
    if (fraction && precision > 6) return nullptr;

    // floor, so a moment before the epoch gets a fraction that counts forward;
    // no conversion to time_t outside its range (nor of NaN)
    double whole = std::floor(_moment);
    if (!(whole > -9.2e18 && whole < 9.2e18)) return nullptr;
    unsigned units = 0;
    if (fraction)
    {
        double scale = std::pow(10.0, precision);
        double rounded = std::round((_moment - whole) * scale);
        // a fraction that rounds up to a whole second carries into the seconds,
        // so the text keeps exactly precision digits
        if (rounded >= scale)
        {
            whole += 1;
            rounded = 0;
        }
        units = static_cast<unsigned>(rounded);
    }
    time_t seconds = static_cast<time_t>(whole);
    struct tm parts;
    if ((local ? localtime_r(&seconds, &parts) : gmtime_r(&seconds, &parts)) == nullptr) return nullptr;

    size_t size = strftime(_buffer, sizeof _buffer, pattern, &parts);
    if (size == 0) return nullptr;
    if (fraction)
    {
        if (size + precision + 2 > sizeof _buffer) return nullptr;
        snprintf(_buffer + size, sizeof _buffer - size, ".%0*u", precision, units);
    }

    _state = code;
    _precision = precision;
    return _buffer;
}

std::ostream &operator<<(std::ostream &stream, const DateTime &datetime)
{
    const char *text = datetime.sql(false);
    if (text) stream << text;
    return stream;
}

} // namespace Toolbox
} // namespace Kestrow
