// A process where no libmagic can be found (hidden.sh runs it with every libmagic of the system
// covered): cookies are made and find nothing.
#include "httpd/magic/cookie.h"

#include <gtest/gtest.h>

TEST(NoLibmagic, CookiesFindNothing)
{
    EXPECT_FALSE(Kestrow::Magic::library().library.valid());
    EXPECT_FALSE(Kestrow::Magic::library().open);
    Kestrow::Magic::Cookie cookie(Kestrow::Magic::mime);
    EXPECT_EQ(cookie.file("/etc/passwd"), nullptr);
    EXPECT_EQ(cookie.descriptor(0), nullptr);
    EXPECT_EQ(cookie.buffer("abc", 3), nullptr);
}
