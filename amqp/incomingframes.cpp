/*
 * Acts on the frames a broker sends: each overload turns one decoded frame into calls on the
 * connection or on the channel it names. The handshake runs through three of them: start is
 * answered with start-ok, tune with tune-ok and open, and open-ok makes the connection ready.
 * Replies to channel operations complete a pending result. The returned bool travels back through
 * ReceivedFrame::process; false covers a reply for an unknown channel and a handshake that was
 * stopped.
 */
#include "amqp/incomingframes.h"
#include "amqp/channelimpl.h"
#include "amqp/connectionimpl.h"
#include "amqp/deferredconfirm.h"
#include "amqp/frames/allframes.h"
#include "amqp/monitor.h"
#include "amqp/platformname.h"
#include "amqp/programname.h"
#include "amqp/stringfield.h"

namespace AMQP
{

namespace
{

// Fills in the keys the handler left out. Nothing here may carry the login.
void addDefaults(Table &properties)
{
    ProgramName program;
    // A key already present is left alone, so what the handler set wins over the default.
    auto fill = [&](const char *key, const Field &value) {
        if (!properties.contains(key)) properties.set(key, value);
    };
    fill("version", LongString("Tarnlink 4.3.27"));
    fill("copyright", LongString("Copyright 2026 the Tarnlink developers"));
    fill("information", LongString("https://tarnlink.invalid/"));
    // This table counts as one key: if the handler set its own capabilities, none of these three
    // entries is merged in.
    Table capabilities;
    capabilities.set("authentication_failure_close", BooleanSet(true));
    capabilities.set("consumer_cancel_notify", BooleanSet(true));
    capabilities.set("connection.blocked", BooleanSet(true));
    fill("capabilities", capabilities);
    fill("product", LongString(static_cast<const char *>(program)));
    fill("connection_name", LongString(static_cast<const char *>(program)));
    fill("platform", LongString(static_cast<const char *>(PlatformName())));
}

} // namespace

// The shared pointer keeps the channel object alive while a report runs on it. It can be empty, so
// test it before use.
std::shared_ptr<ChannelImpl> IncomingFrames::channel(uint16_t id) const
{
    return _connection->channel(id);
}

bool IncomingFrames::onFrame(const ConnectionStartFrame &frame)
{
    Table properties;
    // Runs before addDefaults so that the handler's keys are in place first; false ends the
    // handshake here, with no start-ok sent.
    if (!_connection->setProtocolOk(frame.properties(), properties)) return false;
    addDefaults(properties);
    return _connection->send(ConnectionStartOKFrame(properties, "PLAIN", _connection->login().saslPlain(), "en_US"));
}

// Channel and frame limits go back exactly as offered, while the heartbeat is what setHeartbeat
// returns: if it answers 30 to an offered 60, tune-ok carries 30. Open follows at once, since
// tune-ok has no reply to wait for.
bool IncomingFrames::onFrame(const ConnectionTuneFrame &frame)
{
    _connection->setCapacity(frame.channelMax(), frame.frameMax());
    // Has to exist before the calls it watches; after each of them valid() decides whether
    // _connection may still be touched.
    Monitor monitor(_connection);
    uint16_t interval = _connection->setHeartbeat(frame.heartbeat());
    if (!monitor.valid()) return false;
    _connection->send(ConnectionTuneOKFrame(frame.channelMax(), frame.frameMax(), interval));
    if (!monitor.valid()) return false;
    return _connection->send(ConnectionOpenFrame(_connection->vhost()));
}

bool IncomingFrames::onFrame(const ConnectionOpenOKFrame &)
{
    _connection->setReady();
    return true;
}

// Close-ok goes out before the error is reported. The result is true even when the monitor is no
// longer valid, so it does not tell the caller that the connection still exists.
bool IncomingFrames::onFrame(const ConnectionCloseFrame &frame)
{
    Monitor monitor(_connection);
    _connection->send(ConnectionCloseOKFrame());
    if (monitor.valid()) _connection->reportError(frame.text().c_str());
    return true;
}

bool IncomingFrames::onFrame(const ConnectionCloseOKFrame &)
{
    _connection->reportClosed();
    return true;
}

bool IncomingFrames::onFrame(const ConnectionBlockFrame &frame)
{
    _connection->reportBlocked(frame.reason().c_str());
    return true;
}

bool IncomingFrames::onFrame(const ConnectionUnblockFrame &)
{
    _connection->reportUnblocked();
    return true;
}

bool IncomingFrames::onFrame(const HeartbeatFrame &)
{
    _connection->reportHeartbeat();
    return true;
}

bool IncomingFrames::onFrame(const ChannelOpenOKFrame &frame)
{
    auto target = channel(frame.channel());
    if (!target) return false;
    target->reportReady();
    return true;
}

bool IncomingFrames::onFrame(const ChannelCloseFrame &frame)
{
    // held before the close-ok goes out: the answer is due even for an unknown number
    auto target = channel(frame.channel());
    Monitor monitor(_connection);
    _connection->send(ChannelCloseOKFrame(frame.channel()));
    // An unknown channel is no failure here, unlike in the replies below: the close-ok has been
    // sent and there is no channel to inform.
    if (!monitor.valid() || !target) return true;
    target->reportError(frame.text().c_str(), true);
    return true;
}

bool IncomingFrames::onFrame(const ChannelCloseOKFrame &frame)
{
    auto target = channel(frame.channel());
    return target && target->reportClosed();
}

namespace
{

// The replies that complete the oldest pending result without values.
template <typename Target>
bool succeed(const Target &target)
{
    // An empty target gives false without a call; otherwise the channel's own answer is passed on.
    return target && target->reportSuccess();
}

} // namespace

bool IncomingFrames::onFrame(const ChannelFlowOKFrame &frame)
{
    return succeed(channel(frame.channel()));
}
bool IncomingFrames::onFrame(const ExchangeDeclareOKFrame &frame)
{
    return succeed(channel(frame.channel()));
}
bool IncomingFrames::onFrame(const ExchangeDeleteOKFrame &frame)
{
    return succeed(channel(frame.channel()));
}
bool IncomingFrames::onFrame(const ExchangeBindOKFrame &frame)
{
    return succeed(channel(frame.channel()));
}
bool IncomingFrames::onFrame(const ExchangeUnbindOKFrame &frame)
{
    return succeed(channel(frame.channel()));
}
bool IncomingFrames::onFrame(const QueueBindOKFrame &frame)
{
    return succeed(channel(frame.channel()));
}
bool IncomingFrames::onFrame(const QueueUnbindOKFrame &frame)
{
    return succeed(channel(frame.channel()));
}
bool IncomingFrames::onFrame(const BasicQosOKFrame &frame)
{
    return succeed(channel(frame.channel()));
}
// An empty queue is a normal outcome: the get completes without a message instead of failing.
bool IncomingFrames::onFrame(const BasicGetEmptyFrame &frame)
{
    return succeed(channel(frame.channel()));
}
bool IncomingFrames::onFrame(const BasicRecoverOKFrame &frame)
{
    return succeed(channel(frame.channel()));
}
bool IncomingFrames::onFrame(const ConfirmSelectOKFrame &frame)
{
    return succeed(channel(frame.channel()));
}
bool IncomingFrames::onFrame(const TransactionSelectOKFrame &frame)
{
    return succeed(channel(frame.channel()));
}
bool IncomingFrames::onFrame(const TransactionCommitOKFrame &frame)
{
    return succeed(channel(frame.channel()));
}
bool IncomingFrames::onFrame(const TransactionRollbackOKFrame &frame)
{
    return succeed(channel(frame.channel()));
}

// The name is taken from the reply because the broker picks one when the request named none.
bool IncomingFrames::onFrame(const QueueDeclareOKFrame &frame)
{
    auto target = channel(frame.channel());
    return target && target->reportSuccess(frame.name(), frame.messageCount(), frame.consumerCount());
}

bool IncomingFrames::onFrame(const QueuePurgeOKFrame &frame)
{
    auto target = channel(frame.channel());
    return target && target->reportSuccess(frame.messageCount());
}

bool IncomingFrames::onFrame(const QueueDeleteOKFrame &frame)
{
    auto target = channel(frame.channel());
    return target && target->reportSuccess(frame.messageCount());
}

bool IncomingFrames::onFrame(const BasicConsumeOKFrame &frame)
{
    auto target = channel(frame.channel());
    return target && target->reportSuccess(frame.consumerTag());
}

bool IncomingFrames::onFrame(const BasicCancelOKFrame &frame)
{
    auto target = channel(frame.channel());
    return target && target->reportSuccess(frame.consumerTag());
}

// From the broker an ack settles published messages, not deliveries. The result is false when the
// channel is unknown or gives no confirm object. target stays held until process returns, since
// confirm was obtained from it.
bool IncomingFrames::onFrame(const BasicAckFrame &frame)
{
    auto target = channel(frame.channel());
    DeferredConfirm *confirm = target ? target->confirm() : nullptr;
    if (!confirm) return false;
    confirm->process(frame);
    return true;
}

// Takes the same path as an ack; the frame's type is what tells process that the messages were
// refused.
bool IncomingFrames::onFrame(const BasicNackFrame &frame)
{
    auto target = channel(frame.channel());
    DeferredConfirm *confirm = target ? target->confirm() : nullptr;
    if (!confirm) return false;
    confirm->process(frame);
    return true;
}

} // namespace AMQP
