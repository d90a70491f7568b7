#pragma once
// The channel's receiver of returned messages: every message the broker hands
// back (a mandatory or immediate publish it could not route) is reported with
// the broker's reply code and text. Made by the channel's first recall() and
// kept for the channel's life; used on the thread that drives the connection.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include "amqp/deferredreceiver.h"

namespace AMQP
{

class BasicReturnFrame;

class DeferredRecall : public DeferredReceiver, public std::enable_shared_from_this<DeferredRecall>
{
public:
    // The message and its body are valid only during the call.
    using ReturnCallback = std::function<void(const Message &message, int16_t code, const std::string &text)>;
    using ReplyCallback = std::function<void(int16_t code, const std::string &text)>;
    using CompleteCallback = std::function<void()>;

    explicit DeferredRecall(ChannelImpl *channel) : DeferredReceiver(channel, false) {}

    // Only with this callback set is a Message built.
    DeferredRecall &onReturned(const ReturnCallback &callback)
    {
        _returnCallback = callback;
        return *this;
    }
    // The reply code and text, before anything else of the message.
    DeferredRecall &onReply(const ReplyCallback &callback)
    {
        _replyCallback = callback;
        return *this;
    }
    // After the last callback of each returned message.
    DeferredRecall &onComplete(const CompleteCallback &callback)
    {
        _completeCallback = callback;
        return *this;
    }

    DeferredRecall &onSuccess(const SuccessCallback &callback)
    {
        Deferred::onSuccess(callback);
        return *this;
    }
    DeferredRecall &onError(const ErrorCallback &callback)
    {
        Deferred::onError(callback);
        return *this;
    }
    DeferredRecall &onFinalize(const FinalizeCallback &callback)
    {
        Deferred::onFinalize(callback);
        return *this;
    }
    DeferredRecall &onBegin(const BeginCallback &callback)
    {
        DeferredReceiver::onBegin(callback);
        return *this;
    }
    DeferredRecall &onSize(const SizeCallback &callback)
    {
        DeferredReceiver::onSize(callback);
        return *this;
    }
    DeferredRecall &onHeaders(const HeadersCallback &callback)
    {
        DeferredReceiver::onHeaders(callback);
        return *this;
    }
    DeferredRecall &onData(const DataCallback &callback)
    {
        DeferredReceiver::onData(callback);
        return *this;
    }

    // basic.return: this object becomes the channel's current receiver.
    using DeferredReceiver::process;
    void process(const BasicReturnFrame &frame);

    std::shared_ptr<DeferredReceiver> lock() override { return shared_from_this(); }

protected:
    void complete() override;

private:
    int16_t _code = 0;
    std::string _text;
    ReturnCallback _returnCallback;
    ReplyCallback _replyCallback;
    CompleteCallback _completeCallback;
};

} // namespace AMQP
