#pragma once
// Owns one OpenSSL stream object (BIO) and frees it when destroyed. Owner's thread only.
#include "tls/openssl.h"

namespace Kestrow
{
namespace OpenSSL
{

class Bio
{
public:
    // takes bio over (may be null)
    explicit Bio(BIO *bio) : _bio(bio) {}
    virtual ~Bio()
    {
        if (_bio != nullptr) BIO_free(_bio);
    }

    Bio(const Bio &) = delete;
    Bio &operator=(const Bio &) = delete;

    BIO *get() const { return _bio; }

private:
    BIO *_bio;
};

} // namespace OpenSSL
} // namespace Kestrow
