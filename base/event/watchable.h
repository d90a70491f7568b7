// Base of objects that a Monitor can watch: on destruction it tells every monitor still on it.
// Not thread-safe: guards only against destruction during a call on the same thread.
#pragma once

#include <vector>

namespace Kestrow
{
namespace Event
{

class Monitor;

class Watchable
{
public:
    // a party that wants to hear of the object's destruction
    class Parent
    {
    public:
        virtual void invalidate() = 0;

    protected:
        ~Parent() = default;
    };

    Watchable() = default;

    // a copy is a new object: the monitors stay with the original
    Watchable(const Watchable &) {}
    Watchable &operator=(const Watchable &) { return *this; }

    // invalidates every registered party, in the order in which they registered
    virtual ~Watchable();

private:
    friend class Monitor;

    void add(Parent *parent) { _parents.push_back(parent); }
    void remove(Parent *parent);

    std::vector<Parent *> _parents;
};

} // namespace Event
} // namespace Kestrow
