// The empty base of every event handler interface.
#pragma once

namespace Kestrow
{
namespace Event
{

class Handler
{
protected:
    // handlers are never deleted through this base
    ~Handler() = default;
};

} // namespace Event
} // namespace Kestrow
