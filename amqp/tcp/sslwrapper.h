#pragma once
// One TLS connection object of the library, owned; move-only, a moved-from wrapper holds none.
// Owner's thread only.
#include <stdexcept>
#include <utility>
#include "amqp/tcp/openssl.h"

namespace AMQP
{

class SslWrapper
{
public:
    // Throws std::runtime_error "failed to construct ssl structure" when the library makes none.
    explicit SslWrapper(ssl_ctx_st *context) : _ssl(OpenSSL::SSL_new(context))
    {
        if (_ssl == nullptr) throw std::runtime_error("failed to construct ssl structure");
    }
    SslWrapper(SslWrapper &&other) noexcept : _ssl(std::exchange(other._ssl, nullptr)) {}
    SslWrapper &operator=(SslWrapper &&other) noexcept
    {
        std::swap(_ssl, other._ssl);
        return *this;
    }
    SslWrapper(const SslWrapper &) = delete;
    SslWrapper &operator=(const SslWrapper &) = delete;

    virtual ~SslWrapper()
    {
        if (_ssl != nullptr) OpenSSL::SSL_free(_ssl);
    }

    operator ssl_st *() const { return _ssl; }

private:
    ssl_st *_ssl;
};

} // namespace AMQP
