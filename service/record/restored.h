#pragma once
#include <cstddef>
#include <string>
#include "amqp/buffer.h"
#include "amqp/envelope.h"
#include "amqp/inbuffer.h"

/**
 * A stored record read back: its properties, its body (in place, not copied)
 * and its routing key. The record bytes must outlive it. Lives inside one
 * engine call on the thread that made that call.
 */
class Restored : public AMQP::Buffer
{
public:
    /// Decodes the record at data; throws AMQP::ProtocolException "frame out of range" when it is too short
    /// for its properties or body. key is the engine's opaque name of the record, to settle it later.
    Restored(const char *data, size_t size, std::string key = std::string());
    Restored(const Restored &) = delete;
    Restored &operator=(const Restored &) = delete;
    ~Restored() override = default;

    size_t size() const override { return _size; }
    char byte(size_t pos) const override { return _data[pos]; }
    const char *data(size_t pos, size_t) const override { return _data + pos; }
    void *copy(size_t pos, size_t size, void *output) const override;

    const AMQP::Envelope &envelope() const { return _envelope; }
    const std::string &routingKey() const { return _routingkey; }

    /// The record's name in its store, for StorageEngine::settle; empty when the reader gave none.
    const std::string &key() const { return _key; }

private:
    const char *_data;
    size_t _size;
    AMQP::InBuffer _reader;
    AMQP::Envelope _envelope;
    std::string _routingkey;
    std::string _key;
};
