#pragma once
// Publisher confirms on one channel: switches the channel to confirm mode,
// numbers every publish with the delivery tag the broker will acknowledge it
// under, and holds a requested close back until nothing is unconfirmed.
// Used on the thread that drives the connection.
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include "amqp/watchable.h"

namespace AMQP
{

class Channel;
class ChannelImpl;
class Deferred;
class DeferredConfirm;
class Envelope;
class Frame;

class Tagger : public Watchable
{
public:
    using ErrorCallback = std::function<void(const char *message)>;

    // Sends confirm.select and hooks the channel's error reporting (beside
    // the channel's own error callback, which stays the user's); throws
    // std::runtime_error "could not enable publisher confirms" when the
    // request could not be sent. The channel's implementation is shared: the
    // handle may go first.
    explicit Tagger(Channel &channel);
    Tagger(const Tagger &) = delete;
    Tagger &operator=(const Tagger &) = delete;
    // Takes its confirm callbacks and its error hook off the channel.
    ~Tagger() override;

    // Sends method, header and body frames; returns the publish's delivery
    // tag, or 0 when it failed (closing, channel not usable, frame refused).
    // Of flags only AMQP::mandatory and AMQP::immediate are read.
    uint64_t publish(std::string_view exchange, std::string_view routingKey, const Envelope &envelope, int flags = 0);

    // Closes the channel once nothing is unconfirmed; every call returns the
    // same result. Publishing fails from the first call on.
    Deferred &close();

    // The channel's errors, with the channel's texts, after every pending
    // publish has heard of them and before the channel's own error callback.
    // Called at once when the channel is no longer usable or a close was
    // requested.
    void onError(ErrorCallback &&callback);

    // Publishes not yet confirmed; none are counted here.
    virtual uint64_t unacknowledged() const { return 0; }

protected:
    // Hands one frame of the publish under tag to the channel; false when refused.
    virtual bool send(uint64_t tag, const Frame &frame);
    // The channel failed: tags start at 1 again.
    virtual void reportError(const char *message);
    // The broker's acknowledgements; these run the close once nothing is unconfirmed.
    virtual void onAck(uint64_t deliveryTag, bool multiple);
    virtual void onNack(uint64_t deliveryTag, bool multiple);

private:
    // Sends the channel's close, once, and passes its outcome to the close result.
    void closeChannel();

    std::shared_ptr<ChannelImpl> _implementation;
    DeferredConfirm *_confirm; // not owned: kept by the channel while it is the channel's confirm handler
    uint64_t _current = 1;
    std::shared_ptr<Deferred> _close;
    ErrorCallback _errorCallback;
    bool _closeSent = false; // the channel's close went out, or can no longer
};

} // namespace AMQP
