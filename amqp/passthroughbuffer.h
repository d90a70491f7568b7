#pragma once
// Streams one serialised frame straight to a connection handler's onData,
// gathering small writes into pieces of at most 4096 octets and handing a
// larger run on without a copy. Lives on the stack of the connection's thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include "amqp/connectionhandler.h"
#include "amqp/outbuffer.h"

namespace AMQP
{

class Connection;

class PassthroughBuffer : public OutBuffer
{
public:
    // Serialises frame to handler->onData(connection, octets, count); the
    // last piece goes out at flush() or destruction. Neither pointer is owned.
    template <typename Handler, typename FrameType>
    PassthroughBuffer(Connection *connection, Handler *handler, const FrameType &frame)
        : _connection(connection), _handler(handler), _deliver(&deliver<Handler>),
          _deliverShared(&deliverShared<Handler>)
    {
        frame.fill(*this);
        if (frame.needsSeparator()) add(uint8_t(0xCE));
    }

    // Hands over what is still staged.
    ~PassthroughBuffer() override;

    PassthroughBuffer(const PassthroughBuffer &) = delete;
    PassthroughBuffer &operator=(const PassthroughBuffer &) = delete;

    void append(const char *data, size_t size) override;
    // A run above the stage's size goes to the handler's onSharedData with its owner.
    void appendShared(const char *data, size_t size, const std::shared_ptr<const void> &owner) override;

    // Hands the staged octets to the handler and empties the stage.
    void flush();

private:
    static constexpr size_t StageSize = 4096;

    // the handler's type is known where the frame is sent, not here
    template <typename Handler>
    static void deliver(void *handler, Connection *connection, const char *data, size_t size)
    {
        static_cast<Handler *>(handler)->onData(connection, data, size);
    }
    template <typename Handler>
    static void deliverShared(void *handler, Connection *connection, const char *data, size_t size,
                              const std::shared_ptr<const void> &owner)
    {
        if constexpr (std::is_base_of_v<ConnectionHandler, Handler>)
            static_cast<Handler *>(handler)->onSharedData(connection, data, size, owner);
        else
            static_cast<Handler *>(handler)->onData(connection, data, size);
    }

    char _stage[StageSize];
    size_t _staged = 0;
    Connection *_connection;
    void *_handler;
    void (*_deliver)(void *, Connection *, const char *, size_t);
    void (*_deliverShared)(void *, Connection *, const char *, size_t, const std::shared_ptr<const void> &);
};

} // namespace AMQP
