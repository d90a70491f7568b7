#pragma once
// One AMQP channel on a connection: sends the frames of every channel
// operation, keeps the results in request order and completes the oldest one
// with each reply, and holds back later frames while a synchronous request is
// outstanding. Shared by the user's Channel handle and the connection's
// channel table. Used on the thread that drives the connection.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include "amqp/copiedbuffer.h"
#include "amqp/deferred.h"
#include "amqp/exchangetype.h"
#include "amqp/monitor.h"
#include "amqp/table.h"
#include "amqp/watchable.h"

namespace AMQP
{

class Connection;
class ConnectionImpl;
class DeferredCancel;
class DeferredConfirm;
class DeferredConsumer;
class DeferredDelete;
class DeferredGet;
class DeferredQueue;
class DeferredRecall;
class DeferredReceiver;
class Envelope;
class Frame;

class ChannelImpl : public Watchable, public std::enable_shared_from_this<ChannelImpl>
{
public:
    using ReadyCallback = std::function<void()>;
    using ErrorCallback = std::function<void(const char *message)>;

    // Closed, attached to no connection.
    ChannelImpl();
    ChannelImpl(const ChannelImpl &) = delete;
    ChannelImpl &operator=(const ChannelImpl &) = delete;
    ~ChannelImpl() override;

    // Takes an id in the connection's table and sends channel.open; false
    // (and closed) when no id is free or the frame was refused. The object
    // must be held by a shared pointer.
    bool attach(Connection *connection);
    // Forgets the connection, which is going away.
    void detach() { _connection = nullptr; }

    // channel.open sent (connected) or open-ok received (ready).
    bool usable() const { return _state == State::Connected || _state == State::Ready; }
    bool ready() const { return _state == State::Ready; }
    bool closing() const { return _state == State::Closing; }
    bool closed() const { return _state == State::Closed; }
    // A synchronous request is outstanding, or frames wait behind one.
    bool waiting() const { return _synchronous || !_queue.empty(); }
    uint16_t id() const { return _id; }
    // The connection's maximum frame size minus 8; 0 without a connection.
    uint32_t maxPayload() const;

    void onReady(const ReadyCallback &callback) { _readyCallback = callback; }
    // On a channel that is no longer usable, callback is called at once with
    // the reason.
    void onError(const ErrorCallback &callback);
    const ErrorCallback &onError() const { return _errorCallback; }
    // The confirm publisher's hook on the channel's errors (AMQP::Tagger):
    // called before the error callback, which setting one leaves in place, and
    // reported at once like it.
    void onConfirmError(const ErrorCallback &callback);

    // The operations. Each returns its result, failed when the frame could
    // not be sent; the channel keeps the result until it is completed.
    Deferred &pause();
    Deferred &resume();
    DeferredConfirm &confirmSelect();
    Deferred &startTransaction();
    Deferred &commitTransaction();
    Deferred &rollbackTransaction();
    // With nowait the broker sends no reply: the result succeeds when a later
    // reply on the channel shows the broker took it.
    Deferred &declareExchange(std::string_view name, ExchangeType type = fanout, int flags = 0,
                              const Table &arguments = Table());
    Deferred &bindExchange(std::string_view source, std::string_view target, std::string_view routingKey,
                           const Table &arguments = Table());
    Deferred &unbindExchange(std::string_view source, std::string_view target, std::string_view routingKey,
                             const Table &arguments = Table());
    Deferred &removeExchange(std::string_view name, int flags = 0);
    DeferredQueue &declareQueue(std::string_view name, int flags = 0, const Table &arguments = Table());
    Deferred &bindQueue(std::string_view exchange, std::string_view queue, std::string_view routingKey,
                        const Table &arguments = Table());
    Deferred &unbindQueue(std::string_view exchange, std::string_view queue, std::string_view routingKey,
                          const Table &arguments = Table());
    DeferredDelete &purgeQueue(std::string_view name);
    DeferredDelete &removeQueue(std::string_view name, int flags = 0);
    Deferred &setQos(uint16_t prefetchCount, bool global = false);
    // Made with the receivers, beside their classes.
    DeferredConsumer &consume(std::string_view queue, std::string_view tag = {}, int flags = 0,
                              const Table &arguments = Table());
    DeferredGet &get(std::string_view queue, int flags = 0);
    DeferredRecall &recall();
    DeferredCancel &cancel(std::string_view tag);
    Deferred &recover(int flags = 0);
    // The result succeeds on close-ok; on a channel that is not usable it has failed.
    Deferred &close();

    // Method, content header and body frames cut at the frame maximum; no
    // result. False when a frame was refused, or the channel is closing.
    bool publish(std::string_view exchange, std::string_view routingKey, const Envelope &envelope, int flags = 0);
    // basic.ack; reject sends basic.nack with AMQP::multiple, else basic.reject.
    // False when refused, or the channel is closing.
    bool ack(uint64_t deliveryTag, int flags = 0);
    bool reject(uint64_t deliveryTag, int flags = 0);

    // Writes a frame, or queues it behind a synchronous request. False when
    // closed, detached or refused; in the closing state frames are dropped
    // and true is returned.
    bool send(const Frame &frame);
    bool send(CopiedBuffer &&buffer);
    // Writes the queued frames up to and including the next synchronous one.
    bool flush();

    // Appends a result to the chain; push of a frame sends it with a plain result.
    Deferred &push(const std::shared_ptr<Deferred> &result);
    Deferred &push(const Frame &frame);

    // Reports of the incoming frames.
    void reportReady();
    template <typename... Values>
    bool reportSuccess(Values &&...values);
    bool reportClosed();
    // Closes the channel and fails every pending result: the oldest that had
    // not failed already with message, the others with "Channel is in error
    // state"; with notify the channel's error callback gets message too.
    // Leaves the connection.
    void reportError(const char *message, bool notify);
    // The broker cancelled the consumer of tag.
    void reportCancelled(const std::string &tag);

    // Receivers and the confirm handler.
    DeferredConsumer *consumer(const std::string &tag) const;
    void install(const std::string &tag, const std::shared_ptr<DeferredConsumer> &consumer);
    void uninstall(const std::string &tag);
    void install(const std::shared_ptr<DeferredReceiver> &receiver) { _receiver = receiver; }
    DeferredReceiver *receiver() const { return _receiver.get(); }
    DeferredRecall *recalls() const { return _recall.get(); }
    DeferredConfirm *confirm() const { return _confirm.get(); }

private:
    enum class State
    {
        Connected,
        Ready,
        Closing,
        Closed
    };

    // Calls callback with the reason the channel is no longer usable.
    void reportUnusable(const ErrorCallback &callback) const;
    // Takes the oldest result out of the chain.
    std::shared_ptr<Deferred> pop();
    // Passes by the results at the front that no reply answers; false when
    // a callback destroyed the channel.
    bool settleUnanswered(const Monitor &monitor);
    template <typename Result>
    Result &make(const Frame &frame, bool noReply = false);

    ConnectionImpl *_connection = nullptr; // not owned; null when detached
    ReadyCallback _readyCallback;
    ErrorCallback _errorCallback;
    ErrorCallback _confirmErrorCallback;
    std::shared_ptr<DeferredRecall> _recall;
    std::shared_ptr<DeferredConfirm> _confirm;
    std::map<std::string, std::shared_ptr<DeferredConsumer>> _consumers;
    std::shared_ptr<Deferred> _oldest;
    std::shared_ptr<Deferred> _newest;
    uint16_t _id = 0;
    State _state = State::Closed;
    std::deque<CopiedBuffer> _queue; // frames waiting for a reply, with their synchronous flag
    bool _synchronous = false;
    std::shared_ptr<DeferredReceiver> _receiver;
};

template <typename... Values>
bool ChannelImpl::reportSuccess(Values &&...values)
{
    if (!_oldest) return true;
    Monitor monitor(this);
    // the frames this reply lets through go out before any callback runs
    flush();
    if (!monitor.valid()) return false;
    if (!settleUnanswered(monitor)) return false;
    if (!_oldest) return true;
    {
        std::shared_ptr<Deferred> held = pop();
        held->reportSuccess(std::forward<Values>(values)...);
    }
    return monitor.valid();
}

} // namespace AMQP
