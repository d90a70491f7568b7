#pragma once
#include <cstdint>
#include <ctime>

/**
 * The one clock that decides whether a record is due: the system's real-time clock, read
 * exactly. time() reads a copy that the kernel refreshes once a tick, which still shows the
 * previous second for a few milliseconds after a new one has begun: a pass run just after the
 * second begins would then leave that second's records for the next pass. Any thread.
 */
namespace Clock
{

/// Seconds since the epoch, with their fraction.
inline double now()
{
    timespec spec;
    clock_gettime(CLOCK_REALTIME, &spec);
    return static_cast<double>(spec.tv_sec) + static_cast<double>(spec.tv_nsec) * 1e-9;
}

/// The epoch second that has begun: records due at it or before are due.
inline int64_t seconds()
{
    timespec spec;
    clock_gettime(CLOCK_REALTIME, &spec);
    return static_cast<int64_t>(spec.tv_sec);
}

} // namespace Clock
