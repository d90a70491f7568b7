// A process that has libssl loaded already (as one that links it, or a library of it, has): the
// loader takes it from the process, opens no file, and leaves its clean-up to its owner.
#include <gtest/gtest.h>

#include "tls/base64.h"
#include "tls/library.h"
#include "tls/openssl.h"
#include "tls/tests/preload.h"

namespace OpenSSL = Kestrow::OpenSSL;

namespace
{

void *const ssl = holdvane_tls_test::preload("libssl");

} // namespace

TEST(Loader, TakesTheLibsslOfTheProcess)
{
    ASSERT_NE(ssl, nullptr);
    const OpenSSL::Library &library = OpenSSL::library();
    ASSERT_TRUE(library.valid());
    EXPECT_FALSE(library.shared()->file());
    EXPECT_EQ(library.shared()->name(), nullptr);
    EXPECT_FALSE(library.openssl10());
    EXPECT_NE(OpenSSL::TLS_client_method(), nullptr);
    EXPECT_EQ(OpenSSL::Base64::encode("abc", 3, false), "YWJj");
}
