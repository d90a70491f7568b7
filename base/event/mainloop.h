// The process-wide libev default loop, which also delivers the process's signals.
// Run by the main thread; the first instance() call must come before other threads call it.
#pragma once

#include "base/event/loop.h"

namespace Kestrow
{
namespace Event
{

class MainLoop : public Loop
{
public:
    // the one main loop, made on the first call and never destroyed
    static MainLoop *instance();

private:
    MainLoop();
    ~MainLoop() override = default;
};

} // namespace Event
} // namespace Kestrow
