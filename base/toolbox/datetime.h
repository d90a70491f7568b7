/**
 *  One moment in time, formatted as text in UTC or local time. The text of
 *  the last requested kind is cached in the object. One thread at a time;
 *  every thread makes its own.
 */
#pragma once

#include <ostream>

namespace Kestrow
{
namespace Toolbox
{

class DateTime
{
public:
    /**
     *  The current wall-clock time.
     */
    DateTime();

    /**
     *  A given moment, in seconds since the Unix epoch.
     */
    explicit DateTime(double moment);

    virtual ~DateTime() = default;

    double moment() const { return _moment; }

    /**
     *  Each returns the object's buffer, valid until the next text call on
     *  this object, or null when the text cannot be made.
     */
    const char *sql(bool local = false) const { return format("%Y-%m-%d %H:%M:%S", State::sql, local, 0); }

    /**
     *  The sql text and the fraction of the second in precision digits
     *  (at most 6; 0 gives the sql text).
     */
    const char *complete(int precision, bool local = false) const
    {
        return format("%Y-%m-%d %H:%M:%S", State::complete, local, precision);
    }

    const char *iso8601(bool local = false) const { return format("%FT%T%z", State::iso8601, local, 0); }
    const char *rfc822(bool local = false) const { return format("%a, %d %b %y %H:%M:%S %z", State::rfc822, local, 0); }
    const char *ansi(bool local = false) const { return format("%c", State::ansi, local, 0); }

private:
    // the UTC kinds; the local kind of each is 5 higher
    enum class State : int
    {
        none = 0,
        sql = 1,
        complete,
        iso8601,
        rfc822,
        ansi
    };

    const char *format(const char *pattern, State kind, bool local, int precision) const;

    // the cache: formatting is a read of the moment, so const objects may fill it
    mutable char _buffer[30];
    mutable int _state = 0;
    mutable int _precision = -1;
    double _moment;
};

/**
 *  Writes the sql text in UTC: the time stamp of a log line.
 */
std::ostream &operator<<(std::ostream &stream, const DateTime &datetime);

} // namespace Toolbox
} // namespace Kestrow
