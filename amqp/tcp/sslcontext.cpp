/*
 * Creates a TLS context, sets its write mode and frees it with the owner.
 */
#include "amqp/tcp/sslcontext.h"
#include <stdexcept>

namespace AMQP
{

SslContext::SslContext(const ssl_method_st *method) : _context(OpenSSL::SSL_CTX_new(method))
{
    if (_context == nullptr) throw std::runtime_error("failed to construct ssl context");
    try
    {
        OpenSSL::SSL_CTX_ctrl(_context, OpenSSL::SSL_CTRL_MODE, OpenSSL::SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER, nullptr);
    }
    catch (...)
    {
        // The destructor does not run for an object whose constructor throws, so the context is
        // freed here.
        OpenSSL::SSL_CTX_free(_context);
        throw;
    }
}

SslContext::~SslContext()
{
    OpenSSL::SSL_CTX_free(_context);
}

} // namespace AMQP
