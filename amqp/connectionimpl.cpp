/*
 * Turns input bytes into frames that act on this object through IncomingFrames, and outgoing
 * frames into handler calls. The state moves from Protocol through Handshake to Connected as
 * setProtocolOk and setReady are called; until then frames outside the handshake wait in _queue. A
 * requested close goes out from whichever of close, setReady and parse first finds the connection
 * connected with no channel waiting. Handler and channel callbacks may destroy this object, so a
 * Monitor is tested before members are used after them.
 */
#include "amqp/connectionimpl.h"
#include <vector>
#include "amqp/channelimpl.h"
#include "amqp/connectionhandler.h"
#include "amqp/frames/connectioncloseframe.h"
#include "amqp/frames/heartbeatframe.h"
#include "amqp/frames/protocolheaderframe.h"
#include "amqp/frames/receivedframe.h"
#include "amqp/incomingframes.h"
#include "amqp/monitor.h"
#include "amqp/passthroughbuffer.h"
#include "amqp/protocolexception.h"
#include "amqp/reducedbuffer.h"

namespace AMQP
{

ConnectionImpl::ConnectionImpl(Connection *parent, ConnectionHandler *handler, const Login &login,
                               const std::string &vhost)
    : _parent(parent), _handler(handler), _login(login), _vhost(vhost)
{
    send(ProtocolHeaderFrame(0, 9, 1));
}

ConnectionImpl::~ConnectionImpl()
{
    close();
    for (auto &entry : _channels) entry.second->detach();
    _channels.clear();
}

uint64_t ConnectionImpl::parse(const Buffer &buffer)
{
    if (_state == State::Closed) return 0;
    uint64_t processed = 0;
    Monitor monitor(this);
    try
    {
        // a connection failed by a callback reads no further frame of the same input
        while (processed < buffer.size() && monitor.valid() && _state != State::Closed)
        {
            ReducedBuffer rest(buffer, processed);
            ReceivedFrame frame(rest, _maxFrame);
            if (!frame.complete())
            {
                // Counted from the first unconsumed byte, which the caller must present again.
                // Seven octets make a frame header; one announcing 100 payload octets raises this
                // to 108.
                _expected = frame.header() ? frame.totalSize() : 7;
                return processed;
            }
            IncomingFrames handling(this);
            frame.process(&handling);
            // the declared size, whatever the argument reader consumed
            processed += frame.totalSize();
        }
    }
    catch (const ProtocolException &error)
    {
        if (monitor.valid() && _state != State::Closed) reportError(error.what());
        return processed;
    }
    if (!monitor.valid()) return processed;
    _expected = 7;
    // The replies just handled may have released the last waiting channel, so a close that had to
    // wait can go out now.
    if (_closeRequested && _state == State::Connected && !waitingChannels()) sendClose();
    return processed;
}

uint16_t ConnectionImpl::add(const std::shared_ptr<ChannelImpl> &channel)
{
    if (_maxChannels != 0 && _channels.size() >= _maxChannels) return 0;
    // Ids run from 1 to 65535; refusing a full table also guarantees that the search below ends.
    if (_channels.size() >= 65535) return 0;
    // The search resumes after the last id given out, so a freed id is not reused at once. After
    // 65535 the counter wraps to 0, which is skipped, and continues at 1.
    uint16_t id = _nextChannel;
    while (id == 0 || _channels.count(id) > 0) ++id;
    _channels[id] = channel;
    _nextChannel = uint16_t(id + 1);
    return id;
}

void ConnectionImpl::remove(const ChannelImpl *channel)
{
    uint16_t id = channel->id();
    if (id == 0) return;
    auto found = _channels.find(id);
    // the id may already serve a newer channel
    if (found != _channels.end() && found->second.get() == channel) _channels.erase(found);
}

std::shared_ptr<ChannelImpl> ConnectionImpl::channel(int id) const
{
    // Tested before the narrowing cast, which would turn 65537 into channel 1.
    if (id <= 0 || id > 65535) return nullptr;
    auto found = _channels.find(uint16_t(id));
    if (found == _channels.end()) return nullptr;
    return found->second;
}

bool ConnectionImpl::send(const Frame &frame)
{
    if (_state == State::Closing || _state == State::Closed) return false;
    if (_closeRequested && !frame.partOfShutdown() && !frame.partOfHandshake()) return false;
    if (_maxFrame != 0 && frame.totalSize() > _maxFrame) return false;
    // Even when connected, a frame joins a queue that is not yet empty, or it would overtake older
    // frames while setReady is writing them.
    if ((_state == State::Connected && _queue.empty()) || frame.partOfHandshake())
    {
        PassthroughBuffer buffer(_parent, _handler, frame);
        return true;
    }
    _queue.emplace_back(frame);
    return true;
}

bool ConnectionImpl::send(CopiedBuffer &&buffer)
{
    // Unlike new frames, these still pass after a close was requested: the channels must drain
    // before connection.close can follow.
    if (_state != State::Connected) return false;
    if (_queue.empty())
        _handler->onData(_parent, buffer.data(), buffer.size());
    else
        _queue.push_back(std::move(buffer));
    return true;
}

bool ConnectionImpl::waiting() const
{
    if (_state == State::Protocol || _state == State::Handshake || _state == State::Closing) return true;
    return waitingChannels();
}

bool ConnectionImpl::waitingChannels() const
{
    for (auto &entry : _channels)
    {
        if (entry.second->waiting()) return true;
    }
    return false;
}

bool ConnectionImpl::close()
{
    if (_closeRequested || _state == State::Closed) return false;
    _closeRequested = true;

    Monitor monitor(this);
    std::vector<std::shared_ptr<ChannelImpl>> channels;
    // A copy, because callbacks run by the channels may change the table during the loop.
    for (auto &entry : _channels) channels.push_back(entry.second);
    // their close frames are refused now: the broker closes them with the connection
    for (auto &channel : channels)
    {
        channel->close();
        if (!monitor.valid()) return true;
    }
    if (_state == State::Connected && !waitingChannels()) sendClose();
    return true;
}

bool ConnectionImpl::sendClose()
{
    Monitor monitor(this);
    send(ConnectionCloseFrame(0, "shutdown", 0, 0));
    if (!monitor.valid()) return false;
    // Set only after sending, since send refuses every frame in the Closing state.
    _state = State::Closing;
    return true;
}

bool ConnectionImpl::heartbeat()
{
    return send(HeartbeatFrame());
}

bool ConnectionImpl::fail(const char *message)
{
    if (_state == State::Closed) return false;
    // Set before the callbacks run, so that they find the connection closed and a parse in
    // progress stops.
    _state = State::Closed;
    failChannels(message);
    return true;
}

void ConnectionImpl::reportError(const char *message)
{
    if (!failChannels(message)) return;
    _handler->onError(_parent, message);
}

bool ConnectionImpl::failChannels(const char *message)
{
    Monitor monitor(this);
    // Only the channels there now: each is told once, and the loop ends even
    // when a channel stays in the table or a callback opens a new one.
    std::vector<std::shared_ptr<ChannelImpl>> channels;
    for (auto &entry : _channels) channels.push_back(entry.second);
    for (auto &channel : channels)
    {
        // An earlier callback may have removed this channel, and its id may belong to another one
        // by now.
        if (this->channel(channel->id()) != channel) continue;
        channel->reportError(message, true);
        // a destroyed connection has detached every channel of its table
        if (!monitor.valid()) return false;
        if (this->channel(channel->id()) == channel)
        {
            remove(channel.get());
            channel->detach();
        }
    }
    return true;
}

bool ConnectionImpl::setProtocolOk(const Table &server, Table &client)
{
    Monitor monitor(this);
    _handler->onProperties(_parent, server, client);
    if (!monitor.valid()) return false;
    // The callback may have failed the connection; a Closed state must not be overwritten.
    if (_state == State::Protocol) _state = State::Handshake;
    return true;
}

void ConnectionImpl::setCapacity(uint16_t channels, uint32_t frameMax)
{
    _maxChannels = channels;
    _maxFrame = frameMax;
}

uint16_t ConnectionImpl::setHeartbeat(uint16_t interval)
{
    return _handler->onNegotiate(_parent, interval);
}

void ConnectionImpl::setReady()
{
    // Set before onReady so the callback can already send; its frames line up behind any queued
    // earlier.
    _state = State::Connected;
    Monitor monitor(this);
    _handler->onReady(_parent);
    if (!monitor.valid()) return;
    while (!_queue.empty())
    {
        const CopiedBuffer &front = _queue.front();
        _handler->onData(_parent, front.data(), front.size());
        if (!monitor.valid()) return;
        // Removed only after the write, because the handler was reading from this buffer's
        // storage.
        _queue.pop_front();
    }
    // A close requested during the handshake was held back until here, behind the queued frames.
    if (_closeRequested && _state == State::Connected && !waiting()) sendClose();
}

void ConnectionImpl::reportBlocked(const char *reason)
{
    _handler->onBlocked(_parent, reason);
}

void ConnectionImpl::reportUnblocked()
{
    _handler->onUnblocked(_parent);
}

void ConnectionImpl::reportClosed()
{
    _state = State::Closed;
    _handler->onClosed(_parent);
}

void ConnectionImpl::reportHeartbeat()
{
    _handler->onHeartbeat(_parent);
}

} // namespace AMQP
