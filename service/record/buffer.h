#pragma once
#include <cstdint>
#include <list>
#include "service/record/storable.h"

namespace Kestrow
{
namespace Event
{
class Loop;
}
} // namespace Kestrow

/**
 * The postponed messages not yet stored, as records in arrival order, with
 * the rule that says when they must be flushed. Main thread only.
 */
class Buffer
{
public:
    /// Buffer on the loop (not owned) whose cached time is "now"; flushed after timeout seconds or at groupsize records.
    Buffer(const Kestrow::Event::Loop *loop, int64_t timeout, uint64_t groupsize)
        : _loop(loop), _timeout(timeout), _groupsize(groupsize)
    {}
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;
    virtual ~Buffer();

    /// Makes a record of message at the back of the buffer; returns it.
    LMDB::Storable &add(int64_t created, int64_t due, const AMQP::Message &message, uint64_t deliveryTag)
    {
        return _records.emplace_back(created, due, message, deliveryTag);
    }

    /// The records, front to back; the buffer owns them.
    std::list<LMDB::Storable> &records() { return _records; }
    const std::list<LMDB::Storable> &records() const { return _records; }

    size_t size() const { return _records.size(); }
    bool empty() const { return _records.empty(); }
    uint64_t groupsize() const { return _groupsize; }

    /// Destroys every record; their deliveries are neither acknowledged nor rejected here.
    void clear() { _records.clear(); }

    /// Seconds until the buffer should be flushed; 0 means now.
    int64_t timeout() const;

private:
    const Kestrow::Event::Loop *_loop;
    int64_t _timeout;
    std::list<LMDB::Storable> _records;
    uint64_t _groupsize;
};
