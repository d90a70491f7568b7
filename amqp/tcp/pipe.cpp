/*
 * Owns both ends of a pipe until destruction; notify repeats its one-byte write when a signal
 * interrupts it and reports other failures as false.
 */
#include "amqp/tcp/pipe.h"
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace AMQP
{

Pipe::Pipe()
{
    if (pipe2(_fds, O_CLOEXEC) != 0) throw std::runtime_error(strerror(errno));
}

Pipe::~Pipe()
{
    close(_fds[0]);
    close(_fds[1]);
}

bool Pipe::notify()
{
    char byte = 0;
    ssize_t result;
    do {
        result = write(_fds[1], &byte, 1);
    } while (result < 0 && errno == EINTR);
    return result == 1;
}

} // namespace AMQP
