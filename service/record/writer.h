#pragma once
#include <cstddef>
#include "amqp/outbuffer.h"

/**
 * Writes a stored record into memory that was allocated at its final size.
 * Used by the thread that makes the record.
 */
class Writer : public AMQP::OutBuffer
{
public:
    /// Writes into data (not owned), which holds capacity bytes.
    Writer(char *data, size_t capacity) : _data(data), _capacity(capacity) {}

    /// Copies the bytes at the current position; throws a logic error rather than run past the record.
    void append(const char *data, size_t size) override;

    size_t written() const { return _written; }

private:
    char *_data;
    size_t _capacity;
    size_t _written = 0;
};
