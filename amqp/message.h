#pragma once
// A message received from the broker: its exchange, routing key, properties,
// and a body that arrives in one or more pieces. A body that came in one
// piece refers to the received octets (valid only while that frame is being
// processed); one that came in several is copied once into storage of its
// full size. Belongs to the thread of its connection.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include "amqp/envelope.h"

namespace AMQP
{

class Message : public Envelope
{
public:
    Message(std::string exchange, std::string routingKey);
    Message(const Message &) = delete;
    Message &operator=(const Message &) = delete;
    ~Message() override = default;

    const std::string &exchange() const { return _exchange; }
    const std::string &routingKey() const { return _routingKey; }

    // Records the body size the content header announced; throws
    // std::runtime_error "message is too big for this system" when it does
    // not fit in memory's size type.
    void setBodySize(uint64_t size);

    // Adds one piece of the body; octets past the announced size are
    // ignored. Returns true once the whole body is present.
    bool append(const char *data, size_t size);

private:
    std::unique_ptr<char[]> _storage; // only for a body in several pieces
    std::string _exchange;
    std::string _routingKey;
    size_t _filled = 0;
};

} // namespace AMQP
