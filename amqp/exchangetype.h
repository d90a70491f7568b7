#pragma once
// The kinds of exchange that Channel::declareExchange can declare. Any thread.

namespace AMQP
{

enum ExchangeType
{
    fanout = 0,
    direct = 1,
    topic = 2,
    headers = 3,
    consistent_hash = 4,
    message_deduplication = 5,
};

} // namespace AMQP
