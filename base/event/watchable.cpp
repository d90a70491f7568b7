#include "base/event/watchable.h"

#include <algorithm>

namespace Kestrow
{
namespace Event
{

Watchable::~Watchable()
{
    // taken out first, so that nothing a party does can change the list being walked
    std::vector<Parent *> parents;
    parents.swap(_parents);
    for (Parent *parent : parents) parent->invalidate();
}

void Watchable::remove(Parent *parent)
{
    _parents.erase(std::remove(_parents.begin(), _parents.end(), parent), _parents.end());
}

} // namespace Event
} // namespace Kestrow
