#pragma once
#include <cstdint>
#include "service/record/value.h"

namespace AMQP
{
class Message;
}

/**
 * One buffered message as a stored record (properties, body, routing key) with
 * its times and delivery tag. Owned by the main thread's buffer until stored.
 */
namespace LMDB
{

class Storable : public Value
{
public:
    /// Makes the record from message in one allocation of its exact size.
    Storable(int64_t created, int64_t due, const AMQP::Message &message, uint64_t deliveryTag);

    /// Takes the record bytes over; the source keeps no bytes.
    Storable(Storable &&that) noexcept;
    Storable(const Storable &) = delete;
    Storable &operator=(const Storable &) = delete;
    virtual ~Storable();

    int64_t created() const { return _created; }
    int64_t due() const { return _due; }
    uint64_t deliveryTag() const { return _deliveryTag; }

    /// Negative when a falls due before b, 0 in the same second, positive otherwise.
    static int compare(const Storable &a, const Storable &b);

private:
    int64_t _created;
    int64_t _due;
    uint64_t _deliveryTag;
};

} // namespace LMDB
