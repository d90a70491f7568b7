#pragma once
// One TLS context of the library in the process, owned; for one connection's handshake.
// Owner's thread only.
#include "amqp/tcp/openssl.h"

namespace AMQP
{

class SslContext
{
public:
    // Throws std::runtime_error "failed to construct ssl context" when the library makes none;
    // accepts writes repeated from a moved buffer.
    explicit SslContext(const ssl_method_st *method);
    virtual ~SslContext();

    SslContext(const SslContext &) = delete;
    SslContext &operator=(const SslContext &) = delete;

    operator ssl_ctx_st *() const { return _context; }

private:
    ssl_ctx_st *_context;
};

} // namespace AMQP
