#include "base/dynamic/function.h"

#include <gtest/gtest.h>

#include <memory>

#include "base/dynamic/optionalfunction.h"
#include "base/dynamic/tests/testlibraries.h"

using Kestrow::Dynamic::Function;
using Kestrow::Dynamic::Library;
using Kestrow::Dynamic::OptionalFunction;

namespace
{

const char *const beta[] = {BETA_LIBRARY, nullptr};

// the way every user holds a binding: a static inside the one caller
int callLate()
{
    static Library process;
    static Function<int()> late(process, "kestrow_test_late");
    return late();
}

} // namespace

TEST(DynamicFunction, CallsWithTheDeclaredSignature)
{
    Library library(beta);
    Function<int(int)> required(library, "kestrow_test_beta");
    OptionalFunction<int(int)> optional(library, "kestrow_test_beta");
    ASSERT_TRUE(optional);
    EXPECT_EQ(required(14), 42);
    EXPECT_EQ(optional(-2), -6);
}

TEST(DynamicFunction, MissingSymbol)
{
    Library library(beta);
    OptionalFunction<int(int)> optional(library, "kestrow_test_absent");
    EXPECT_FALSE(optional);
    EXPECT_THROW(optional(1), std::bad_function_call);
    try
    {
        Function<int(int)> required(library, "kestrow_test_absent");
        FAIL() << "bound a missing symbol";
    }
    catch (const std::runtime_error &error)
    {
        // the loader's own text follows and names the symbol again
        std::string message = error.what();
        std::string prefix = "Method kestrow_test_absent not found ";
        EXPECT_EQ(message.substr(0, prefix.size()), prefix);
        EXPECT_NE(message.find("kestrow_test_absent", prefix.size()), std::string::npos) << message;
    }
    EXPECT_EQ(library.shared().use_count(), 2) << "the failed binding released the handle (one copy is the optional's)";
}

TEST(DynamicFunction, BindingKeepsLibraryLoaded)
{
    auto library = std::make_unique<Library>(beta);
    auto triple = std::make_unique<Function<int(int)>>(*library, "kestrow_test_beta");
    library.reset();
    EXPECT_TRUE(loaded(BETA_LIBRARY));
    EXPECT_EQ((*triple)(5), 15);
    triple.reset();
    EXPECT_FALSE(loaded(BETA_LIBRARY)) << "closed with its last binding";
}

TEST(DynamicFunction, StaticBindingRetriesUntilFound)
{
    // the static binding lives on; a repeated run in one process finds it bound
    if (loaded(LATE_LIBRARY)) GTEST_SKIP() << "bound by an earlier run in this process";
    EXPECT_THROW(callLate(), std::runtime_error);
    EXPECT_THROW(callLate(), std::runtime_error) << "tried again at the next call";

    // once the symbol is among the process's, the next call binds; the
    // library stays loaded, since the static binding now points into it
    ASSERT_NE(dlopen(LATE_LIBRARY, RTLD_NOW | RTLD_GLOBAL), nullptr) << dlerror();
    EXPECT_EQ(callLate(), 42);
    EXPECT_EQ(callLate(), 42);
}
