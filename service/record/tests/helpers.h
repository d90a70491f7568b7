#pragma once
// Shared pieces of the store's tests: a real LMDB directory that is removed
// afterwards, messages, buffers of records and a sink for encoded octets.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
#include <ev.h>
#include "amqp/message.h"
#include "amqp/outbuffer.h"
#include "service/record/buffer.h"
#include "service/record/clock.h"

namespace StoreTest
{

// A fresh directory under the build tree, removed with everything in it.
class Directory
{
public:
    Directory()
    {
        std::string pattern = std::string(HOLDVANE_BINARY_DIR) + "/store-test-XXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        _path = pattern;
    }
    ~Directory() { std::filesystem::remove_all(_path); }
    const std::string &path() const { return _path; }

private:
    std::string _path;
};

// An OutBuffer that collects what is written.
class Octets : public AMQP::OutBuffer
{
public:
    void append(const char *data, size_t size) override { text.append(data, size); }
    std::string text;
};

// A message that owns a copy of its body.
class Message : public AMQP::Message
{
public:
    Message(std::string body, std::string routingkey)
        : AMQP::Message(std::string("exchange"), std::move(routingkey)), _body(std::move(body))
    {
        setBodySize(_body.size());
        if (!_body.empty()) append(_body.data(), _body.size());
    }

private:
    std::string _body;
};

inline std::unique_ptr<AMQP::Message> message(const std::string &body, const std::string &routingkey = "key")
{
    return std::make_unique<Message>(body, routingkey);
}

// A buffer of records due at the given times whose bodies are the given texts.
class Records
{
public:
    explicit Records(const Kestrow::Event::Loop *loop = nullptr) : buffer(loop, 60, 1000) {}

    Records &add(int64_t due, const std::string &body, const std::string &routingkey = "key")
    {
        auto made = message(body, routingkey);
        buffer.add(0, due, *made, ++_tag);
        return *this;
    }

    Buffer buffer;

private:
    uint64_t _tag = 0;
};

// Returns as soon as the given epoch second has begun (at once when it has): a load right after it
// finds the records due at it. Sleeps most of the wait, so that it reads the clock within
// microseconds of the second's start.
inline void awaitSecond(int64_t second)
{
    for (;;)
    {
        double left = static_cast<double>(second) - Clock::now();
        if (left <= 0) return;
        if (left > 0.005) std::this_thread::sleep_for(std::chrono::duration<double>(left - 0.005));
    }
}

} // namespace StoreTest
