#include "base/event/mainloop.h"

#include <ev.h>

namespace Kestrow
{
namespace Event
{

MainLoop::MainLoop() : Loop(ev_default_loop(0)) {}

MainLoop *MainLoop::instance()
{
    // kept until the process ends: watchers of static objects may still refer to it
    static MainLoop *const loop = new MainLoop();
    return loop;
}

} // namespace Event
} // namespace Kestrow
