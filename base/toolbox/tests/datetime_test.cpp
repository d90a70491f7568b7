/*
 * Checks the texts DateTime makes from a moment in seconds since 1970, in UTC and in local time.
 * The expected values cover rounding of fractions, moments before 1970 and moments too large for a
 * calendar date, for which the methods return a null pointer. The texts live in a buffer inside
 * the object that the formats share, so a returned pointer shows whatever was written last; the
 * tests copy a text into a string wherever they need it later.
 */
#include "base/toolbox/datetime.h"

#include <gtest/gtest.h>

#include <ev.h>
#include <stdlib.h>
#include <time.h>

#include <cstring>
#include <sstream>
#include <string>
#include <thread>

using Kestrow::Toolbox::DateTime;

namespace
{

// Turns the null pointer of a moment without text into something comparable, since building a
// std::string from null is undefined.
std::string text(const char *pointer)
{
    return pointer ? pointer : "(null)";
}

} // namespace

TEST(DateTime, UtcTexts)
{
    struct Case
    {
        double moment;
        std::string sql, iso8601, rfc822, ansi;
    };
    // Whole-second formats drop the fraction downwards: .999 does not reach the next second, and
    // -0.5 belongs to the second that began at -1, which is 23:59:59 on the last day of 1969.
    const Case cases[] = {
        {0, "1970-01-01 00:00:00", "1970-01-01T00:00:00+0000", "Thu, 01 Jan 70 00:00:00 +0000",
         "Thu Jan  1 00:00:00 1970"},
        {1700000000.25, "2023-11-14 22:13:20", "2023-11-14T22:13:20+0000", "Tue, 14 Nov 23 22:13:20 +0000",
         "Tue Nov 14 22:13:20 2023"},
        {951782400.999, "2000-02-29 00:00:00", "2000-02-29T00:00:00+0000", "Tue, 29 Feb 00 00:00:00 +0000",
         "Tue Feb 29 00:00:00 2000"},
        {4102444799, "2099-12-31 23:59:59", "2099-12-31T23:59:59+0000", "Thu, 31 Dec 99 23:59:59 +0000",
         "Thu Dec 31 23:59:59 2099"},
        {-0.5, "1969-12-31 23:59:59", "1969-12-31T23:59:59+0000", "Wed, 31 Dec 69 23:59:59 +0000",
         "Wed Dec 31 23:59:59 1969"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.moment);
        DateTime datetime(c.moment);
        EXPECT_EQ(text(datetime.sql()), c.sql);
        EXPECT_EQ(text(datetime.sql(false)), c.sql);
        EXPECT_EQ(text(datetime.iso8601(false)), c.iso8601);
        EXPECT_EQ(text(datetime.rfc822(false)), c.rfc822);
        EXPECT_EQ(text(datetime.ansi(false)), c.ansi);
        std::ostringstream stream;
        stream << datetime;
        EXPECT_EQ(stream.str(), c.sql);
    }
}

TEST(DateTime, Fractions)
{
    struct Case
    {
        double moment;
        int precision;
        std::string text;
    };
    // Halves round up, so .25 with one digit gives .3. Zero or a negative precision leaves the
    // fraction out, and 7 digits are refused with a null pointer. For -0.25 the whole second is -1
    // and the remainder .75.
    const Case cases[] = {
        {1700000000.25, 3, "2023-11-14 22:13:20.250"},
        {1700000000.25, 1, "2023-11-14 22:13:20.3"},
        {1700000000.25, 6, "2023-11-14 22:13:20.250000"},
        {1700000000.25, 0, "2023-11-14 22:13:20"},
        {1700000000.25, -1, "2023-11-14 22:13:20"},
        {1700000000.25, 7, "(null)"},
        {1700000000.05, 2, "2023-11-14 22:13:20.05"},
        {1700000000.0, 3, "2023-11-14 22:13:20.000"},
        // a fraction that rounds up to a whole second carries into the seconds
        {1700000000.9996, 3, "2023-11-14 22:13:21.000"},
        {1700000059.9999997, 6, "2023-11-14 22:14:20.000000"},
        {-0.25, 2, "1969-12-31 23:59:59.75"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.moment << " / " << c.precision);
        EXPECT_EQ(text(DateTime(c.moment).complete(c.precision, false)), c.text);
    }
}

TEST(DateTime, MomentsWithoutText)
{
    // Not a number, the infinities and 1e300 do not fit an integer count of seconds. 9e18 and 1e17
    // do fit in 64 bits, but 1e17 seconds is about three billion years, more than the int year of
    // struct tm can hold.
    for (double moment : {1e300, -1e300, __builtin_nan(""), __builtin_inf(), 9e18, 1e17})
    {
        SCOPED_TRACE(moment);
        DateTime datetime(moment);
        EXPECT_EQ(datetime.sql(), nullptr);
        EXPECT_EQ(datetime.complete(3), nullptr);
        std::ostringstream stream;
        // Streaming such a moment must write nothing instead of passing a null pointer to the
        // stream.
        stream << datetime;
        EXPECT_EQ(stream.str(), "");
    }
}

TEST(DateTime, CachesTheTextOfTheLastKind)
{
    DateTime datetime(1700000000.25);
    const char *first = datetime.sql(false);
    std::string copy = first;
    // The same pointer, not just an equal text.
    EXPECT_EQ(datetime.sql(false), first);
    EXPECT_EQ(text(datetime.complete(3, false)), "2023-11-14 22:13:20.250");
    // the buffer is shared: another kind replaces the text
    EXPECT_EQ(text(first), "2023-11-14 22:13:20.250");
    // The precision is part of what the cache has to tell apart: three digits followed by two must
    // format anew.
    EXPECT_EQ(text(datetime.complete(2, false)), "2023-11-14 22:13:20.25");
    EXPECT_EQ(text(datetime.sql(false)), copy);
}

TEST(DateTime, TakesTheMomentWhenMade)
{
    // Two clock readings around the constructor bound the moment without assuming how long it
    // takes.
    double before = ev_time();
    DateTime datetime;
    double after = ev_time();
    EXPECT_GE(datetime.moment(), before);
    EXPECT_LE(datetime.moment(), after);

    std::string first = text(datetime.sql(false));
    // Longer than a second, so a text taken from the running clock would have changed by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(text(datetime.sql(false)), first);
    DateTime copy(datetime.moment());
    EXPECT_EQ(text(copy.sql(false)), first);
}

TEST(DateTime, LocalTime)
{
    // a fixed zone makes the local texts predictable; restore the old one after
    const char *old = getenv("TZ");
    // Copied because setenv may invalidate the pointer that getenv returned.
    std::string saved = old ? old : "";
    // In this notation a positive number lies west of UTC, so EST5 is five hours behind, without
    // daylight saving: 22:13:20 becomes 17:13:20.
    setenv("TZ", "EST5", 1);
    tzset();
    DateTime datetime(1700000000.25);
    EXPECT_EQ(text(datetime.sql(true)), "2023-11-14 17:13:20");
    EXPECT_EQ(text(datetime.complete(1, true)), "2023-11-14 17:13:20.3");
    EXPECT_EQ(text(datetime.iso8601(true)), "2023-11-14T17:13:20-0500");
    EXPECT_EQ(text(datetime.rfc822(true)), "Tue, 14 Nov 23 17:13:20 -0500");
    EXPECT_EQ(text(datetime.sql(false)), "2023-11-14 22:13:20");
    // An unset variable and an empty one mean different zones, so each case is restored in its own
    // way. The checks above are EXPECT and not ASSERT, so a failure still reaches this point.
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}
