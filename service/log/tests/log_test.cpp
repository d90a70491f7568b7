/*
 * Checks the form and the time of log lines, on a string stream and on standard error. Each test
 * takes the clock before and after writing, and the stamp read back must lie between the two. A
 * malformed line yields -1, which falls below the lower bound and fails the test.
 */
#include "service/log/log.h"

#include <gtest/gtest.h>

#include <time.h>

#include <regex>
#include <sstream>
#include <string>

namespace
{

// the moment of a log line's stamp, or -1 when the line has the wrong form
time_t stamped(const std::string &line, const std::string &message)
{
    std::smatch parts;
    static const std::regex form(R"(\[(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)\] (.*)\n)");
    if (!std::regex_match(line, parts, form) || parts[2].str() != message) return -1;
    struct tm broken = {};
    if (strptime(parts[1].str().c_str(), "%Y-%m-%d %H:%M:%S", &broken) == nullptr) return -1;
    // The stamp is UTC, so it is read as UTC; mktime would shift it by the local time zone.
    return timegm(&broken);
}

} // namespace

TEST(Log, LineForm)
{
    for (const std::string message : {"RabbitMQ connection error: connection refused", "", "a ] [ b"})
    {
        SCOPED_TRACE(message);
        std::ostringstream stream;
        time_t before = time(nullptr);
        Log::write(stream, message);
        time_t after = time(nullptr);
        time_t moment = stamped(stream.str(), message);
        EXPECT_GE(moment, before) << stream.str();
        EXPECT_LE(moment, after);
    }
}

TEST(Log, WritesToStandardError)
{
    ::testing::internal::CaptureStderr();
    time_t before = time(nullptr);
    Log::write("Paused consuming because storage is reporting issues");
    Log::write("second");
    time_t after = time(nullptr);
    std::string text = ::testing::internal::GetCapturedStderr();
    // Without a newline, npos + 1 wraps to 0, the first line becomes empty and its check fails.
    auto split = text.find('\n') + 1;
    time_t first = stamped(text.substr(0, split), "Paused consuming because storage is reporting issues");
    EXPECT_GE(first, before) << text;
    EXPECT_LE(first, after);
    // Stamps count whole seconds, so both lines may carry the same one.
    EXPECT_GE(stamped(text.substr(split), "second"), first);
}
