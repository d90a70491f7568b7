// An owned libev loop, handed around as a Loop pointer; users run it with ev_run on loop().
// Used only by the thread that runs it.
#pragma once

struct ev_loop;

namespace Kestrow
{
namespace Event
{

class Loop
{
public:
    Loop(const Loop &) = delete;
    Loop &operator=(const Loop &) = delete;

    // destroys the libev loop; every watcher on it must be stopped before
    virtual ~Loop();

    // the libev handle, for ev_run, ev_break, ev_now and the watcher constructors; owned by the Loop
    struct ev_loop *loop() const { return _loop; }

protected:
    // takes ownership of the handle (may be null)
    explicit Loop(struct ev_loop *loop) : _loop(loop) {}

private:
    struct ev_loop *_loop;
};

} // namespace Event
} // namespace Kestrow
