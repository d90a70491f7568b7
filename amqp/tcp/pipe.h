#pragma once
// One pipe made close-on-exec: the resolver's worker thread writes a byte into it to wake the
// loop that owns the connection. notify() may be called from any thread; the rest from the owner.
namespace AMQP
{

class Pipe
{
public:
    // Throws std::runtime_error with the system's error text when no pipe can be made.
    Pipe();
    virtual ~Pipe();

    Pipe(const Pipe &) = delete;
    Pipe &operator=(const Pipe &) = delete;

    // The read end, watched by the owning loop.
    int in() const { return _fds[0]; }

    // Writes one zero byte to the write end; false when that byte was not written.
    bool notify();

private:
    int _fds[2];
};

} // namespace AMQP
