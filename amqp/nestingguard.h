#pragma once
// Counts how deep tables and arrays are nested while one thread decodes them,
// so that a hostile message cannot exhaust the stack with nesting.
// Each thread has its own count; lives on the stack for one nested decode.
#include <cstddef>

namespace AMQP
{

class NestingGuard
{
public:
    // Tables and arrays inside one another that a decoder accepts.
    static constexpr size_t Limit = 128;

    // Throws ProtocolException "field nesting too deep" past Limit.
    NestingGuard();
    ~NestingGuard();

    NestingGuard(const NestingGuard &) = delete;
    NestingGuard &operator=(const NestingGuard &) = delete;
};

} // namespace AMQP
