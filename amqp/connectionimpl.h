#pragma once
// The protocol state machine of one AMQP connection, independent of any
// socket: writes the protocol header, answers the broker's handshake, keeps
// the table of open channels, decides for each outgoing frame whether it goes
// out at once, waits until the connection is ready or is refused, and closes
// in order. Bytes leave through the handler's onData and arrive through
// parse. Owned by an AMQP::Connection; used on the thread that drives it.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include "amqp/copiedbuffer.h"
#include "amqp/login.h"
#include "amqp/watchable.h"

namespace AMQP
{

class Buffer;
class ChannelImpl;
class Connection;
class ConnectionHandler;
class Frame;
class Table;

class ConnectionImpl : public Watchable
{
public:
    // Sends the protocol header to handler at once. parent and handler are
    // not owned and must outlive this object.
    ConnectionImpl(Connection *parent, ConnectionHandler *handler, const Login &login, const std::string &vhost);
    ConnectionImpl(const ConnectionImpl &) = delete;
    ConnectionImpl &operator=(const ConnectionImpl &) = delete;

    // Closes (which may still write a connection.close through onData) and
    // cuts the channels still held elsewhere loose from the connection.
    ~ConnectionImpl() override;

    // Handles every complete frame at the start of buffer and returns the
    // bytes consumed. A malformed frame is reported through onError and ends
    // the call; exceptions from user callbacks pass through.
    uint64_t parse(const Buffer &buffer);

    // Bytes the next parse needs at least: the whole frame once its header is
    // known (more than 32 bits when the broker sets no frame maximum).
    uint64_t expected() const { return _expected; }

    // Channel table. add returns the new id, 0 when every id is taken or the
    // broker's channel maximum is reached.
    uint16_t add(const std::shared_ptr<ChannelImpl> &channel);
    void remove(const ChannelImpl *channel);
    std::shared_ptr<ChannelImpl> channel(int id) const;

    // Writes or queues a frame; false when it may not be sent (closing or
    // closed, a close requested and the frame not part of the handshake or
    // the close, or larger than the frame maximum). Nothing is reported.
    bool send(const Frame &frame);

    // A frame a channel held back; false unless connected.
    bool send(CopiedBuffer &&buffer);

    bool ready() const { return _state == State::Connected; }
    bool closing() const { return _state == State::Closing; }
    bool closed() const { return _state == State::Closed; }
    // Still opening or open, and no close requested.
    bool usable() const { return !_closeRequested && _state <= State::Connected; }
    // The handshake or the close is under way, or a channel waits for a reply.
    bool waiting() const;
    bool waitingChannels() const;

    // Negotiated maximum frame size, 0 for none.
    uint32_t maxFrame() const { return _maxFrame; }
    // The largest payload of one frame: unbounded for no maximum, and none at all for a
    // maximum below the frame's own 8 octets (so nothing can be published there).
    uint32_t maxPayload() const
    {
        if (_maxFrame == 0) return UINT32_MAX;
        return _maxFrame < 8 ? 0 : _maxFrame - 8;
    }

    const Login &login() const { return _login; }
    const std::string &vhost() const { return _vhost; }

    // Requests the close: channels are closed with the connection, and the
    // connection.close goes out once no channel waits for a reply. False when
    // already requested or closed.
    bool close();
    bool sendClose();
    bool heartbeat();

    // The transport failed: state closed, every channel fails with message
    // (its error callback included). False when already closed. Does not call
    // the handler's onError: the caller does.
    bool fail(const char *message);

    // A protocol error or the broker's close: every channel fails with
    // message, then the handler's onError. The state is left as it is.
    void reportError(const char *message);

    // Called by the incoming frames.
    bool setProtocolOk(const Table &server, Table &client);
    void setCapacity(uint16_t channels, uint32_t frameMax);
    uint16_t setHeartbeat(uint16_t interval);
    void setReady();
    void reportBlocked(const char *reason);
    void reportUnblocked();
    void reportClosed();
    void reportHeartbeat();

private:
    enum class State
    {
        Protocol,
        Handshake,
        Connected,
        Closing,
        Closed
    };

    // Fails every channel that is in the table now; false when a callback
    // destroyed the connection.
    bool failChannels(const char *message);

    Connection *_parent;         // not owned: the handle that owns this
    ConnectionHandler *_handler; // not owned
    State _state = State::Protocol;
    bool _closeRequested = false;
    std::map<uint16_t, std::shared_ptr<ChannelImpl>> _channels;
    uint16_t _nextChannel = 1;
    uint16_t _maxChannels = 0;
    uint32_t _maxFrame = 4096;
    uint64_t _expected = 7;
    Login _login;
    std::string _vhost;
    std::deque<CopiedBuffer> _queue; // frames written before the connection was ready
};

} // namespace AMQP
