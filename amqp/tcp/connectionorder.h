#pragma once
// The order in which the addresses a host name resolves to are tried, chosen by the address
// option "connectionOrder". A plain copyable value; any thread.
namespace AMQP
{

class ConnectionOrder
{
public:
    enum Order
    {
        standard,
        random,
        ascending,
        descending
    };

    // "random", "ascending"/"asc", "descending"/"desc" (case-sensitive); null or any other text
    // keeps the resolver's own order.
    explicit ConnectionOrder(const char *text);
    virtual ~ConnectionOrder() = default;

    ConnectionOrder(const ConnectionOrder &) = default;
    ConnectionOrder &operator=(const ConnectionOrder &) = default;

    Order order() const { return _order; }

private:
    Order _order = standard;
};

} // namespace AMQP
