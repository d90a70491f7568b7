/*
 * Resolves the path once, at construction, into a fixed array.
 */
#include "amqp/programname.h"
#include <unistd.h>

namespace AMQP
{

ProgramName::ProgramName()
{
    // readlink writes no terminator, so one byte stays free.
    ssize_t size = readlink("/proc/self/exe", _path, sizeof _path - 1);
    _valid = size >= 0;
    _path[_valid ? size : 0] = '\0';
}

} // namespace AMQP
