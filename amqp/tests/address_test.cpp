// Broker addresses: scheme, login, host and port, virtual host, options.
#include <gtest/gtest.h>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>
#include "amqp/address.h"

using AMQP::Address;

namespace
{

Address parse(const std::string &text)
{
    return Address(text.data(), text.size());
}

struct Case
{
    const char *text;
    bool secure;
    const char *user; // nullptr: the default login
    const char *password;
    const char *hostname;
    uint16_t port;
    const char *vhost;
    std::vector<std::pair<const char *, const char *>> options; // nullptr value: absent
};

const Case cases[] = {
    {"amqp://broker", false, nullptr, nullptr, "broker", 5672, "/", {{"connectTimeout", nullptr}}},
    {"amqps://alice:s3cret@broker:5999/vh?connectTimeout=2&connectionOrder=random",
     true,
     "alice",
     "s3cret",
     "broker",
     5999,
     "vh",
     {{"connectTimeout", "2"}, {"connectionOrder", "random"}}},
    {"amqps://broker", true, nullptr, nullptr, "broker", 5671, "/", {}},
    {"amqps://broker:5672", true, nullptr, nullptr, "broker", 5672, "/", {}},
    // login: only the first ':' separates user and password, and credentials always replace the default
    {"amqp://alice@broker", false, "alice", "", "broker", 5672, "/", {}},
    {"amqp://alice:pa:ss@broker", false, "alice", "pa:ss", "broker", 5672, "/", {}},
    {"amqp://:@broker", false, "", "", "broker", 5672, "/", {}},
    {"amqp://alice:pa/s?s@broker", false, "alice", "pa/s?s", "broker", 5672, "/", {}},
    // virtual host, never decoded
    {"amqp://broker/", false, nullptr, nullptr, "broker", 5672, "/", {}},
    {"amqp://broker/%2f", false, nullptr, nullptr, "broker", 5672, "%2f", {}},
    {"amqp://broker//", false, nullptr, nullptr, "broker", 5672, "/", {}},
    {"amqp://broker/a/b", false, nullptr, nullptr, "broker", 5672, "a/b", {}},
    // options
    {"amqp://broker?connectTimeout=1", false, nullptr, nullptr, "broker", 5672, "/", {{"connectTimeout", "1"}}},
    {"amqp://broker/?connectTimeout=1", false, nullptr, nullptr, "broker", 5672, "/", {{"connectTimeout", "1"}}},
    {"amqp://broker/vh?", false, nullptr, nullptr, "broker", 5672, "vh", {{"", nullptr}}},
    {"amqp://broker/vh?a&b=c", false, nullptr, nullptr, "broker", 5672, "vh", {{"a", nullptr}, {"b", "c"}}},
    {"amqp://broker?A=1&a=2", false, nullptr, nullptr, "broker", 5672, "/", {{"a", "2"}, {"A", "2"}}},
    {"amqp://broker?x=&y=a=b&%41=1",
     false,
     nullptr,
     nullptr,
     "broker",
     5672,
     "/",
     {{"x", ""}, {"y", "a=b"}, {"%41", "1"}, {"A", nullptr}}},
    // host and port: the low 16 bits of the number, 0 without digits
    {"amqp://broker:99999", false, nullptr, nullptr, "broker", 34463, "/", {}},
    {"amqp://broker:", false, nullptr, nullptr, "broker", 0, "/", {}},
    {"amqp://broker:http", false, nullptr, nullptr, "broker", 0, "/", {}},
    {"amqp://", false, nullptr, nullptr, "", 5672, "/", {}},
    {"amqp://127.0.0.1:5673/vh", false, nullptr, nullptr, "127.0.0.1", 5673, "vh", {}},
    // a bracketed IPv6 literal is split at its first ':'
    {"amqp://[::1]:5673", false, nullptr, nullptr, "[", 0, "/", {}},
};

TEST(Address, ParsesEveryPiece)
{
    const AMQP::Login fallback = AMQP::Login::defaultLogin();
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.text);
        Address address = parse(c.text);
        EXPECT_EQ(c.secure, address.secure());
        EXPECT_EQ(c.user ? c.user : fallback.user(), address.login().user());
        EXPECT_EQ(c.password ? c.password : fallback.password(), address.login().password());
        EXPECT_EQ(c.hostname, address.hostname());
        EXPECT_EQ(c.port, address.port());
        EXPECT_EQ(c.vhost, address.vhost());
        for (const auto &option : c.options)
        {
            SCOPED_TRACE(option.first);
            const char *value = address.option(option.first);
            if (option.second == nullptr)
            {
                EXPECT_EQ(nullptr, value);
            }
            else
            {
                ASSERT_NE(nullptr, value);
                EXPECT_STREQ(option.second, value);
            }
        }
    }
}

TEST(Address, RefusesOtherSchemes)
{
    for (const char *text :
         {"AMQP://broker", "amqp:/broker", "http://broker", "amqps:/broker", "broker", "", " amqp://broker"})
    {
        SCOPED_TRACE(text);
        try
        {
            parse(text);
            ADD_FAILURE() << "no exception";
        }
        catch (const std::runtime_error &e)
        {
            EXPECT_STREQ("AMQP address should start with \"amqp://\" or \"amqps://\"", e.what());
        }
    }
}

TEST(Address, ReadsOnlyTheGivenLength)
{
    const char *text = "amqp://alice:pw@broker:5673/vh?connectTimeout=1";
    struct Cut
    {
        size_t size;
        const char *hostname;
        uint16_t port;
        const char *vhost;
        const char *timeout;
    };
    for (const Cut &cut : {Cut{22, "broker", 5672, "/", nullptr}, Cut{27, "broker", 5673, "/", nullptr},
                           Cut{30, "broker", 5673, "vh", nullptr}, Cut{std::strlen(text) - 1, "broker", 5673, "vh", ""},
                           Cut{std::strlen(text), "broker", 5673, "vh", "1"}})
    {
        SCOPED_TRACE(cut.size);
        Address address(text, cut.size);
        EXPECT_EQ("alice", address.login().user());
        EXPECT_EQ(cut.hostname, address.hostname());
        EXPECT_EQ(cut.port, address.port());
        EXPECT_EQ(cut.vhost, address.vhost());
        const char *timeout = address.option("connectTimeout");
        if (cut.timeout)
        {
            ASSERT_NE(nullptr, timeout);
            EXPECT_STREQ(cut.timeout, timeout);
        }
        else
        {
            EXPECT_EQ(nullptr, timeout) << timeout;
        }
    }
    EXPECT_THROW(Address(text, 6), std::runtime_error);
}

TEST(Address, NamesAreCaseInsensitive)
{
    Address address = parse("amqp://broker?connectTimeout=2&CONNECTIONORDER=asc");
    for (const char *name : {"connectTimeout", "connecttimeout", "CONNECTTIMEOUT"})
    {
        ASSERT_NE(nullptr, address.option(name)) << name;
        EXPECT_STREQ("2", address.option(name));
        EXPECT_EQ(2, address.option(name, 5));
    }
    ASSERT_NE(nullptr, address.option("connectionOrder"));
    EXPECT_STREQ("asc", address.option("connectionOrder"));
    EXPECT_EQ(nullptr, address.option("connectTimeou"));
    EXPECT_EQ(nullptr, address.option("connectTimeoutX"));
}

TEST(Address, IntegerOptions)
{
    struct Number
    {
        const char *query;
        int expected;
    };
    const Number numbers[] = {
        {"", 5},                           // absent: the default
        {"?connectTimeout=7", 7},          //
        {"?connectTimeout=", 0},           // text that is no number
        {"?connectTimeout=soon", 0},       //
        {"?connectTimeout=12s", 12},       //
        {"?connectTimeout=-3", -3},        //
        {"?connectTimeout=4294967298", 2}, // narrowed to int
    };
    for (const Number &n : numbers)
    {
        SCOPED_TRACE(n.query);
        EXPECT_EQ(n.expected, parse(std::string("amqp://broker") + n.query).option("connectTimeout", 5));
    }
}

} // namespace
