#include "amqp/tagger.h"
#include <algorithm>
#include <stdexcept>
#include "amqp/channel.h"
#include "amqp/channelimpl.h"
#include "amqp/deferredconfirm.h"
#include "amqp/envelope.h"
#include "amqp/flags.h"
#include "amqp/frames/basicheaderframe.h"
#include "amqp/frames/basicpublishframe.h"
#include "amqp/frames/bodyframe.h"
#include "amqp/monitor.h"

namespace AMQP
{

Tagger::Tagger(Channel &channel) : _implementation(channel.implementation())
{
    DeferredConfirm &confirm = _implementation->confirmSelect();
    _confirm = &confirm;
    // through the virtual slots: a subclass gets the acknowledgements
    confirm.onAck([this](uint64_t tag, bool multiple) { onAck(tag, multiple); });
    confirm.onNack([this](uint64_t tag, bool multiple, bool) { onNack(tag, multiple); });
    if (!confirm)
    {
        confirm.onAck(nullptr);
        confirm.onNack(nullptr);
        throw std::runtime_error("could not enable publisher confirms");
    }
    // a hook of its own: the channel's error callback, set before or after,
    // stays in place and is called too
    _implementation->onConfirmError([this](const char *message) { reportError(message); });
}

Tagger::~Tagger()
{
    _implementation->onConfirmError(nullptr);
    // a later confirmSelect may have replaced the handler these callbacks were set on
    if (_implementation->confirm() == _confirm)
    {
        _confirm->onAck(nullptr);
        _confirm->onNack(nullptr);
    }
}

bool Tagger::send(uint64_t, const Frame &frame)
{
    return _implementation->send(frame);
}

uint64_t Tagger::publish(std::string_view exchange, std::string_view routingKey, const Envelope &envelope, int flags)
{
    // a closing channel drops what it is given: such a publish must not wait for a confirm
    if (_close || !_implementation->usable()) return 0;
    Monitor monitor(this);
    uint16_t id = _implementation->id();
    if (!send(_current, BasicPublishFrame(id, exchange, routingKey, flags & mandatory, flags & immediate))) return 0;
    if (!monitor.valid()) return 0;
    if (!send(_current, BasicHeaderFrame(id, envelope))) return 0;
    if (!monitor.valid() || !_implementation->usable()) return 0;

    uint32_t chunk = _implementation->maxPayload();
    if (chunk == 0 && envelope.bodySize() > 0) return 0;
    for (uint64_t offset = 0; offset < envelope.bodySize();)
    {
        uint32_t size = uint32_t(std::min<uint64_t>(chunk, envelope.bodySize() - offset));
        if (!send(_current, BodyFrame(id, envelope.body() + offset, size, envelope.owner()))) return 0;
        if (!monitor.valid()) return 0;
        offset += size;
    }
    return _current++;
}

Deferred &Tagger::close()
{
    if (_close) return *_close;
    _close = std::make_shared<Deferred>(!_implementation->usable());
    if (unacknowledged() == 0) closeChannel();
    return *_close;
}

void Tagger::closeChannel()
{
    if (_closeSent) return;
    _closeSent = true;
    // the channel's close result may outlive this object
    std::shared_ptr<Deferred> result = _close;
    Deferred &closing = _implementation->close();
    closing.onSuccess([result]() { result->reportSuccess(); });
    closing.onError([result](const char *message) { result->reportError(message); });
}

void Tagger::onError(ErrorCallback &&callback)
{
    _errorCallback = std::move(callback);
    if (!_errorCallback) return;
    ErrorCallback call = _errorCallback;
    if (!_implementation->usable())
        call("Channel is no longer usable");
    else if (_close)
        call("Wrapped channel is closing down");
}

void Tagger::reportError(const char *message)
{
    _current = 1;
    Monitor monitor(this);
    // a close that waited for confirmations will not be sent any more
    if (_close && !_closeSent)
    {
        _closeSent = true;
        std::shared_ptr<Deferred> result = _close;
        result->reportError(message);
        if (!monitor.valid()) return;
    }
    if (!_errorCallback) return;
    ErrorCallback call = _errorCallback;
    call(message);
}

void Tagger::onAck(uint64_t, bool)
{
    if (_close && unacknowledged() == 0) closeChannel();
}

void Tagger::onNack(uint64_t, bool)
{
    if (_close && unacknowledged() == 0) closeChannel();
}

} // namespace AMQP
