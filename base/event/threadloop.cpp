#include "base/event/threadloop.h"

#include <ev.h>

namespace Kestrow
{
namespace Event
{

ThreadLoop::ThreadLoop() : Loop(ev_loop_new(0)) {}

} // namespace Event
} // namespace Kestrow
