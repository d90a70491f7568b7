#pragma once
#include <atomic>
#include <cstdint>
#include <ctime>

// The one clock that decides whether a record is due: the system's real-time clock, read
// exactly. time() reads a copy that the kernel refreshes once a tick, which still shows the
// previous second for a few milliseconds after a new one has begun: a pass run just after the
// second begins would then leave that second's records for the next pass. Any thread.
namespace Clock
{

// Nanoseconds added to every reading: 0 but in tests, which step this process's clock with it
// as an NTP step or a manual date steps the system's.
inline std::atomic<int64_t> shift{0};

// Nanoseconds since the epoch.
inline int64_t nanoseconds()
{
    timespec spec;
    clock_gettime(CLOCK_REALTIME, &spec);
    return static_cast<int64_t>(spec.tv_sec) * 1000000000 + spec.tv_nsec + shift.load(std::memory_order_relaxed);
}

// Seconds since the epoch, with their fraction.
inline double now()
{
    return static_cast<double>(nanoseconds()) * 1e-9;
}

// The epoch second that has begun: records due at it or before are due.
inline int64_t seconds()
{
    int64_t nanoseconds = Clock::nanoseconds();
    int64_t seconds = nanoseconds / 1000000000;
    return nanoseconds % 1000000000 < 0 ? seconds - 1 : seconds;
}

} // namespace Clock
