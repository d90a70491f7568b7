// The interface through which a SignalWatcher reports a signal, on the main loop's thread.
#pragma once

#include "base/event/handler.h"

namespace Kestrow
{
namespace Event
{

class SignalHandler : public Handler
{
public:
    // the signal arrived
    virtual void onSignal(int signum) = 0;

protected:
    ~SignalHandler() = default;
};

} // namespace Event
} // namespace Kestrow
