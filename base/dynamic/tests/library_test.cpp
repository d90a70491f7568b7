/*
 * Checks which handle a Library ends up with: the process, the first file that opens, a failed one
 * or none at all. The process and the alpha library both define kestrow_test_answer, returning 1
 * and 2, so calling it through a binding reveals where the symbol was found. Libraries are local
 * to each test and release their files at its end, which the checks that a file is not loaded rely
 * on.
 */
#include "base/dynamic/library.h"

#include <gtest/gtest.h>

#include "base/dynamic/function.h"
#include "base/dynamic/tests/testlibraries.h"

using Kestrow::Dynamic::Function;
using Kestrow::Dynamic::Library;
using Kestrow::Dynamic::OptionalFunction;

TEST(DynamicLibrary, ProcessItself)
{
    Library library;
    ASSERT_TRUE(library.valid());
    EXPECT_FALSE(library.shared()->file());
    EXPECT_EQ(library.shared()->name(), nullptr);
    Function<int()> probe(library, "kestrow_test_probe");
    EXPECT_EQ(probe(), 7);
}

TEST(DynamicLibrary, OpensFirstLoadableName)
{
    static const char *const names[] = {MISSING_LIBRARY, ALPHA_LIBRARY, BETA_LIBRARY, nullptr};
    Library library(names);
    ASSERT_TRUE(library.valid());
    EXPECT_TRUE(library.shared()->file());
    EXPECT_STREQ(library.shared()->name(), ALPHA_LIBRARY);
    // Counted before the first binding is made, since a Function keeps its own copy of the shared
    // handle and would raise this to 2.
    EXPECT_EQ(library.shared().use_count(), 1) << "the failed candidate is released";
    EXPECT_EQ(library.handle(), library.shared()->handle());
    EXPECT_TRUE(loaded(ALPHA_LIBRARY));
    EXPECT_FALSE(loaded(BETA_LIBRARY)) << "the search stops at the first that opens";
    Function<int()> answer(library, "kestrow_test_answer");
    EXPECT_EQ(answer(), 2);
}

TEST(DynamicLibrary, ProbeFoundInProcessOpensNoFile)
{
    static const char *const names[] = {ALPHA_LIBRARY, nullptr};
    Library library("kestrow_test_probe", names);
    ASSERT_TRUE(library.valid());
    EXPECT_FALSE(library.shared()->file());
    EXPECT_FALSE(loaded(ALPHA_LIBRARY));
    // the process's own symbol, not the one of the listed file
    Function<int()> answer(library, "kestrow_test_answer");
    EXPECT_EQ(answer(), 1);
    EXPECT_EQ(kestrow_test_probe(), 7);
}

TEST(DynamicLibrary, ProbeMissing)
{
    static const char *const empty[] = {nullptr};
    static const char *const names[] = {MISSING_LIBRARY, ALPHA_LIBRARY, nullptr};
    struct Case
    {
        const char *const *names;
        bool file;
        int answer;
    };
    // Both rows use a probe that the process lacks, so only the list decides the outcome.
    const Case cases[] = {
        {empty, false, 1}, // stays on the process
        {names, true, 2},  // goes on to the list
    };
    for (const Case &c : cases)
    {
        Library library("kestrow_test_no_such_probe", c.names);
        ASSERT_TRUE(library.valid());
        EXPECT_EQ(library.shared()->file(), c.file);
        Function<int()> answer(library, "kestrow_test_answer");
        EXPECT_EQ(answer(), c.answer);
    }
}

TEST(DynamicLibrary, NoNameOpens)
{
    // The added suffix makes the two names differ, so the checks below can tell the last failure
    // from the first.
    static const char *const names[] = {MISSING_LIBRARY, MISSING_LIBRARY ".2", nullptr};
    Library library(names);
    EXPECT_FALSE(library.valid());
    EXPECT_EQ(library.handle(), nullptr);
    // The handle object exists although its dlopen failed, unlike with an empty list, so name()
    // can still be asked.
    ASSERT_TRUE(library.shared());
    EXPECT_STREQ(library.shared()->name(), MISSING_LIBRARY ".2") << "holds the last name tried";

    // the first required binding carries the last open failure, the next one nothing
    try
    {
        // The lookup skips dlsym for a null handle, so the text of the failed dlopen is still
        // pending when Function reads it through dlerror.
        Function<int()> first(library, "kestrow_test_answer");
        FAIL() << "bound a function of a library that did not open";
    }
    catch (const std::runtime_error &error)
    {
        std::string message = error.what();
        std::string prefix = "Method kestrow_test_answer not found ";
        EXPECT_EQ(message.substr(0, prefix.size()), prefix);
        EXPECT_NE(message.find("libkestrow_dynamic_missing.so.2", prefix.size()), std::string::npos) << message;
    }
    try
    {
        // The first binding's dlerror call cleared the text, so the message now ends right after
        // "not found" and its space.
        Function<int()> second(library, "kestrow_test_alpha");
        FAIL() << "bound a function of a library that did not open";
    }
    catch (const std::runtime_error &error)
    {
        EXPECT_STREQ(error.what(), "Method kestrow_test_alpha not found ");
    }
    OptionalFunction<int()> optional(library, "kestrow_test_answer");
    EXPECT_FALSE(optional);
}

TEST(DynamicLibrary, EmptyListHasNoHandle)
{
    static const char *const names[] = {nullptr};
    // With no name to try, the loop in open never runs and the shared pointer stays empty.
    Library library(names);
    EXPECT_FALSE(library.valid());
    EXPECT_EQ(library.handle(), nullptr);
    EXPECT_FALSE(library.shared());
    OptionalFunction<int()> optional(library, "kestrow_test_probe");
    EXPECT_FALSE(optional);
    EXPECT_THROW(optional(), std::bad_function_call);
    try
    {
        Function<int()> required(library, "kestrow_test_probe");
        FAIL() << "bound a function of a library without a handle";
    }
    catch (const std::runtime_error &error)
    {
        // Only the start is compared, because no loader call is made here and dlerror may still
        // hold text from earlier in the process.
        EXPECT_EQ(std::string(error.what()).rfind("Method kestrow_test_probe not found ", 0), 0u) << error.what();
    }
}

TEST(DynamicLibrary, OpenedLibraryPrefersItsOwnSymbols)
{
    static const char *const names[] = {ALPHA_LIBRARY, nullptr};
    Library library(names);
    Function<int()> alpha(library, "kestrow_test_alpha");
#ifdef KESTROW_DYNAMIC_NO_DEEPBIND
    // without deep binding the process's definition wins
    EXPECT_EQ(alpha(), 1);
#else
    // kestrow_test_alpha calls kestrow_test_answer by name; deep binding resolves that to the
    // library's own definition, giving 2, not the process's 1.
    EXPECT_EQ(alpha(), 2);
#endif
}
