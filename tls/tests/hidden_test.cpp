// A process where no libssl can be found (hidden.sh runs it with every libssl of the system
// covered): the toolkit still starts, and each use fails with the missing-method error.
#include <gtest/gtest.h>
#include <string>

#include "tls/base64.h"
#include "tls/library.h"
#include "tls/openssl.h"
#include "tls/sslcontext.h"

namespace OpenSSL = Kestrow::OpenSSL;

TEST(NoLibssl, EveryUseFailsWithTheMissingMethod)
{
    EXPECT_FALSE(OpenSSL::valid());
    EXPECT_EQ(OpenSSL::handle(), nullptr);
    EXPECT_FALSE(OpenSSL::supportsDane());
    // the first failure carries the loader's text of the last name tried
    try
    {
        OpenSSL::TLS_client_method();
        FAIL() << "bound a function without a library";
    }
    catch (const std::runtime_error &error)
    {
        std::string message = error.what();
        EXPECT_EQ(message.rfind("Method TLS_client_method not found ", 0), 0u) << message;
        EXPECT_NE(message.find("libssl.so.1.0.0"), std::string::npos) << message;
    }
    EXPECT_THROW(OpenSSL::SslContext context(true), std::runtime_error);
    EXPECT_THROW(OpenSSL::Base64::encode("abc", 3, false), std::runtime_error);
    // optional functions take their fallback
    EXPECT_EQ(OpenSSL::SSL_CTX_set_security_level(nullptr, 0), -1);
    EXPECT_EQ(OpenSSL::SSL_CTX_get_ciphers(nullptr), nullptr);
}
