#include "base/event/loop.h"

#include <ev.h>

namespace Kestrow
{
namespace Event
{

Loop::~Loop()
{
    if (_loop != nullptr) ev_loop_destroy(_loop);
}

} // namespace Event
} // namespace Kestrow
