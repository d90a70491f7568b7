#include "amqp/channelimpl.h"
#include <algorithm>
#include <initializer_list>
#include "amqp/connection.h"
#include "amqp/connectionimpl.h"
#include "amqp/deferredcancel.h"
#include "amqp/deferredconfirm.h"
#include "amqp/deferreddelete.h"
#include "amqp/deferredqueue.h"
#include "amqp/envelope.h"
#include "amqp/flags.h"
#include "amqp/frames/allframes.h"

namespace AMQP
{

namespace
{

const char *exchangeTypeText(ExchangeType type)
{
    switch (type)
    {
    case fanout: return "fanout";
    case direct: return "direct";
    case topic: return "topic";
    case headers: return "headers";
    case consistent_hash: return "x-consistent-hash";
    case message_deduplication: return "x-message-deduplication";
    }
    return "";
}

} // namespace

ChannelImpl::ChannelImpl() = default;

ChannelImpl::~ChannelImpl()
{
    if (_connection) _connection->remove(this);
    // one at a time: a long chain must not unwind recursively
    while (_oldest) pop();
}

bool ChannelImpl::attach(Connection *connection)
{
    _connection = &connection->_implementation;
    _id = _connection->add(shared_from_this());
    if (_id == 0)
    {
        _connection = nullptr;
        _state = State::Closed;
        return false;
    }
    _state = State::Connected;
    if (send(ChannelOpenFrame(_id))) return true;
    // a channel that never opened does not keep its id
    _connection->remove(this);
    _connection = nullptr;
    _state = State::Closed;
    return false;
}

uint32_t ChannelImpl::maxPayload() const
{
    return _connection ? _connection->maxPayload() : 0;
}

void ChannelImpl::onError(const ErrorCallback &callback)
{
    _errorCallback = callback;
    if (!usable() && callback) reportUnusable(callback);
}

void ChannelImpl::onConfirmError(const ErrorCallback &callback)
{
    _confirmErrorCallback = callback;
    if (!usable() && callback) reportUnusable(callback);
}

void ChannelImpl::reportUnusable(const ErrorCallback &callback) const
{
    if (_state == State::Closing)
        callback("Channel is closing down");
    else if (!_connection)
        callback("Channel is not linked to a connection");
    else if (_connection->ready())
        callback("Channel is in an error state, but the connection is valid");
    else if (_connection->closing())
        callback("Channel is in an error state, the AMQP connection is closing down");
    else if (_connection->closed())
        callback("Channel is in an error state, the AMQP connection has been closed");
    else
        callback("Channel is in error state, something went wrong with the AMQP connection");
}

template <typename Result>
Result &ChannelImpl::make(const Frame &frame, bool noReply)
{
    auto result = std::make_shared<Result>(!send(frame));
    if (noReply) result->expectNoReply();
    push(result);
    return *result;
}

Deferred &ChannelImpl::pause()
{
    return make<Deferred>(ChannelFlowFrame(_id, false));
}

Deferred &ChannelImpl::resume()
{
    return make<Deferred>(ChannelFlowFrame(_id, true));
}

DeferredConfirm &ChannelImpl::confirmSelect()
{
    DeferredConfirm &result = make<DeferredConfirm>(ConfirmSelectFrame(_id, false));
    _confirm = std::static_pointer_cast<DeferredConfirm>(_newest);
    return result;
}

Deferred &ChannelImpl::startTransaction()
{
    return make<Deferred>(TransactionSelectFrame(_id));
}

Deferred &ChannelImpl::commitTransaction()
{
    return make<Deferred>(TransactionCommitFrame(_id));
}

Deferred &ChannelImpl::rollbackTransaction()
{
    return make<Deferred>(TransactionRollbackFrame(_id));
}

Deferred &ChannelImpl::declareExchange(std::string_view name, ExchangeType type, int flags, const Table &arguments)
{
    bool noWait = flags & nowait;
    return make<Deferred>(ExchangeDeclareFrame(_id, name, exchangeTypeText(type), flags & passive, flags & durable,
                                               flags & autodelete, flags & internal, noWait, arguments),
                          noWait);
}

Deferred &ChannelImpl::bindExchange(std::string_view source, std::string_view target, std::string_view routingKey,
                                    const Table &arguments)
{
    return make<Deferred>(ExchangeBindFrame(_id, target, source, routingKey, false, arguments));
}

Deferred &ChannelImpl::unbindExchange(std::string_view source, std::string_view target, std::string_view routingKey,
                                      const Table &arguments)
{
    return make<Deferred>(ExchangeUnbindFrame(_id, target, source, routingKey, false, arguments));
}

Deferred &ChannelImpl::removeExchange(std::string_view name, int flags)
{
    return make<Deferred>(ExchangeDeleteFrame(_id, name, flags & ifunused, false));
}

DeferredQueue &ChannelImpl::declareQueue(std::string_view name, int flags, const Table &arguments)
{
    return make<DeferredQueue>(QueueDeclareFrame(_id, name, flags & passive, flags & durable, flags & exclusive,
                                                 flags & autodelete, false, arguments));
}

Deferred &ChannelImpl::bindQueue(std::string_view exchange, std::string_view queue, std::string_view routingKey,
                                 const Table &arguments)
{
    return make<Deferred>(QueueBindFrame(_id, queue, exchange, routingKey, false, arguments));
}

Deferred &ChannelImpl::unbindQueue(std::string_view exchange, std::string_view queue, std::string_view routingKey,
                                   const Table &arguments)
{
    return make<Deferred>(QueueUnbindFrame(_id, queue, exchange, routingKey, arguments));
}

DeferredDelete &ChannelImpl::purgeQueue(std::string_view name)
{
    return make<DeferredDelete>(QueuePurgeFrame(_id, name, false));
}

DeferredDelete &ChannelImpl::removeQueue(std::string_view name, int flags)
{
    return make<DeferredDelete>(QueueDeleteFrame(_id, name, flags & ifunused, flags & ifempty, false));
}

Deferred &ChannelImpl::setQos(uint16_t prefetchCount, bool global)
{
    return make<Deferred>(BasicQosFrame(_id, int16_t(prefetchCount), global));
}

DeferredCancel &ChannelImpl::cancel(std::string_view tag)
{
    auto result = std::make_shared<DeferredCancel>(this, !send(BasicCancelFrame(_id, tag, false)));
    push(result);
    return *result;
}

Deferred &ChannelImpl::recover(int flags)
{
    return make<Deferred>(BasicRecoverFrame(_id, flags & requeue));
}

Deferred &ChannelImpl::close()
{
    if (!usable())
    {
        // nothing is sent: neither a second close nor one on a dead channel
        auto result = std::make_shared<Deferred>(true);
        push(result);
        return *result;
    }
    Deferred &result = push(ChannelCloseFrame(_id, 0, "", 0, 0));
    if (result) _state = State::Closing;
    return result;
}

bool ChannelImpl::publish(std::string_view exchange, std::string_view routingKey, const Envelope &envelope, int flags)
{
    // the closing state drops frames: a dropped publish must not count as sent
    if (_state == State::Closing) return false;
    Monitor monitor(this);
    if (!send(BasicPublishFrame(_id, exchange, routingKey, flags & mandatory, flags & immediate))) return false;
    if (!monitor.valid()) return false;
    if (!send(BasicHeaderFrame(_id, envelope))) return false;
    if (envelope.bodySize() == 0) return true;
    if (!monitor.valid() || !_connection) return false;

    uint32_t chunk = maxPayload();
    if (chunk == 0) return false;
    for (uint64_t offset = 0; offset < envelope.bodySize();)
    {
        uint32_t size = uint32_t(std::min<uint64_t>(chunk, envelope.bodySize() - offset));
        if (!send(BodyFrame(_id, envelope.body() + offset, size, envelope.owner()))) return false;
        if (!monitor.valid()) return false;
        offset += size;
    }
    return true;
}

bool ChannelImpl::ack(uint64_t deliveryTag, int flags)
{
    if (_state == State::Closing) return false;
    return send(BasicAckFrame(_id, deliveryTag, flags & multiple));
}

bool ChannelImpl::reject(uint64_t deliveryTag, int flags)
{
    if (_state == State::Closing) return false;
    if (flags & multiple) return send(BasicNackFrame(_id, deliveryTag, true, flags & requeue));
    return send(BasicRejectFrame(_id, int64_t(deliveryTag), flags & requeue));
}

bool ChannelImpl::send(const Frame &frame)
{
    if (_state == State::Closed || !_connection) return false;
    if (_state == State::Closing) return true;
    if (waiting())
    {
        // refused now rather than reported as sent and lost when it is flushed
        if (!_connection->usable()) return false;
        uint32_t max = _connection->maxFrame();
        if (max != 0 && frame.totalSize() > max) return false;
        _queue.emplace_back(frame);
        return true;
    }
    if (!_connection->send(frame)) return false;
    _synchronous = frame.synchronous();
    return true;
}

bool ChannelImpl::send(CopiedBuffer &&buffer)
{
    if (_state == State::Closed || _state == State::Closing || !_connection) return false;
    if (waiting())
    {
        if (!_connection->usable()) return false;
        _queue.push_back(std::move(buffer));
        return true;
    }
    bool synchronous = buffer.synchronous();
    if (!_connection->send(std::move(buffer))) return false;
    _synchronous = synchronous;
    return true;
}

bool ChannelImpl::flush()
{
    _synchronous = false;
    Monitor monitor(this);
    while (_connection && _state != State::Closed && !_synchronous && !_queue.empty())
    {
        CopiedBuffer buffer = std::move(_queue.front());
        _queue.pop_front();
        bool synchronous = buffer.synchronous();
        if (!_connection->send(std::move(buffer))) return false;
        if (!monitor.valid()) return true;
        _synchronous = synchronous;
    }
    return true;
}

Deferred &ChannelImpl::push(const std::shared_ptr<Deferred> &result)
{
    if (!_oldest) _oldest = result;
    if (_newest) _newest->add(result);
    _newest = result;
    return *result;
}

Deferred &ChannelImpl::push(const Frame &frame)
{
    return push(std::make_shared<Deferred>(!send(frame)));
}

std::shared_ptr<Deferred> ChannelImpl::pop()
{
    std::shared_ptr<Deferred> held = std::move(_oldest);
    _oldest = held->next();
    held->unchain();
    if (!_oldest) _newest.reset();
    return held;
}

bool ChannelImpl::settleUnanswered(const Monitor &monitor)
{
    while (_oldest && !_oldest->awaitsReply())
    {
        {
            std::shared_ptr<Deferred> held = pop();
            // a later reply shows that the broker took a no-wait request
            if (*held) held->reportSuccess();
        }
        if (!monitor.valid()) return false;
    }
    return true;
}

void ChannelImpl::reportReady()
{
    if (_state == State::Connected) _state = State::Ready;
    Monitor monitor(this);
    flush();
    if (!monitor.valid() || !_readyCallback) return;
    ReadyCallback callback = _readyCallback;
    callback();
}

bool ChannelImpl::reportClosed()
{
    _state = State::Closed;
    Monitor monitor(this);
    bool result = reportSuccess();
    if (!monitor.valid()) return false;
    reportError("Channel has been closed", false);
    return result;
}

void ChannelImpl::reportError(const char *message, bool notify)
{
    _state = State::Closed;
    _synchronous = false;
    std::deque<CopiedBuffer> dropped = std::move(_queue);
    _queue.clear();

    Monitor monitor(this);
    // the first result that could still fail is the one the error is about
    bool told = false;
    while (_oldest)
    {
        {
            std::shared_ptr<Deferred> held = pop();
            bool live = bool(*held);
            held->reportError(live && !told ? message : "Channel is in error state");
            told = told || live;
        }
        if (!monitor.valid()) return;
    }
    // the confirm publisher first: its pending publishes are lost before the
    // user hears of the error
    for (const ErrorCallback *stored : {&_confirmErrorCallback, &_errorCallback})
    {
        if (!notify || !*stored) continue;
        ErrorCallback callback = *stored;
        callback(message);
        if (!monitor.valid()) return;
    }
    if (!_connection) return;
    // leaving the table may release the last other reference
    std::shared_ptr<ChannelImpl> self = shared_from_this();
    _connection->remove(this);
    _connection = nullptr;
}

DeferredConsumer *ChannelImpl::consumer(const std::string &tag) const
{
    auto found = _consumers.find(tag);
    return found == _consumers.end() ? nullptr : found->second.get();
}

void ChannelImpl::install(const std::string &tag, const std::shared_ptr<DeferredConsumer> &consumer)
{
    _consumers[tag] = consumer;
}

void ChannelImpl::uninstall(const std::string &tag)
{
    _consumers.erase(tag);
}

} // namespace AMQP
