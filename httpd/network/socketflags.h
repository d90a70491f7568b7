// The file status flags of a descriptor (F_GETFL). TempSocketFlags puts the flags found at its
// construction back when it is destroyed.
#pragma once

#include <fcntl.h>

namespace Kestrow
{
namespace Network
{

class SocketFlags
{
public:
    // reads the flags; flags() is negative when that failed
    explicit SocketFlags(int fd) : _fd(fd), _flags(fcntl(fd, F_GETFL)) {}

    int fd() const { return _fd; }
    int flags() const { return _flags; }

    // sets or clears flag bits; false (and the descriptor forgotten) when that fails
    bool set(int bits, bool on)
    {
        int flags = on ? (_flags | bits) : (_flags & ~bits);
        if (flags == _flags) return true;
        if (_fd < 0 || fcntl(_fd, F_SETFL, flags) != 0)
        {
            _fd = -1;
            return false;
        }
        _flags = flags;
        return true;
    }

protected:
    int _fd;
    int _flags;
};

class TempSocketFlags : public SocketFlags
{
public:
    explicit TempSocketFlags(int fd) : SocketFlags(fd), _saved(_flags) {}
    TempSocketFlags(const TempSocketFlags &) = delete;
    TempSocketFlags &operator=(const TempSocketFlags &) = delete;

    virtual ~TempSocketFlags()
    {
        if (_fd != -1 && _flags != _saved) fcntl(_fd, F_SETFL, _saved);
    }

private:
    int _saved;
};

} // namespace Network
} // namespace Kestrow
