// A private libev loop for one worker thread. Its owner may start watchers on it before the
// worker runs it; from then on only the worker thread touches it.
#pragma once

#include "base/event/loop.h"

namespace Kestrow
{
namespace Event
{

class ThreadLoop : public Loop
{
public:
    // a new loop on the backend that libev picks
    ThreadLoop();
};

} // namespace Event
} // namespace Kestrow
