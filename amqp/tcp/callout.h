#pragma once
// A call out of a TLS state into its connection, and through it into the user's callbacks. What
// the call throws comes out wrapped, so that the state's own catch (meant for failures of the
// TLS library) lets it pass unchanged instead of turning it into a connection error: the call
// may have destroyed the state, and whoever runs the event loop gets the exception, as over a
// plain socket. Owner's thread only.
#include <exception>

namespace AMQP
{

// What a call out threw; the state rethrows the error itself.
struct Escaped
{
    std::exception_ptr error;
};

// Returns what call returns; throws Escaped with whatever call throws.
template <typename Call>
decltype(auto) callOut(Call &&call)
{
    try
    {
        return call();
    }
    catch (...)
    {
        throw Escaped{std::current_exception()};
    }
}

} // namespace AMQP
