/*
 * Works out how many seconds the buffer may still wait: the smaller of the time left to the front
 * record and the time left to the earliest due one.
 */
#include "service/record/buffer.h"
#include <algorithm>
#include <ev.h>
#include "base/event/loop.h"

Buffer::~Buffer() = default;

int64_t Buffer::timeout() const
{
    if (_records.empty()) return 0;

    ev_tstamp now = ev_now(_loop->loop());
    int64_t age = static_cast<int64_t>(now - _records.front().created());
    if (age >= _timeout) return 0;

    auto next =
        std::min_element(_records.begin(), _records.end(), [](const LMDB::Storable &a, const LMDB::Storable &b) {
            return LMDB::Storable::compare(a, b) < 0;
        });
    if (now >= static_cast<ev_tstamp>(next->due())) return 0;

    // Timeout 60, front record aged 10, earliest due in 7 seconds: min(7, 50) gives 7.
    return std::min(next->due() - static_cast<int64_t>(now), _timeout - age);
}
