/*
 * Checks the plumbing that the other filters build on: the append forms of Result, the String sink
 * and the pass-through Filter. A Recorder shows how calls are cut into pieces and which flag each
 * one carries, while a String shows only the joined bytes. Filters hold a pointer to the next
 * Result, so every test declares the sink first and destroys it last.
 */
#include "base/filter/filter.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "base/filter/string.h"
#include "base/filter/tests/recorder.h"

using Kestrow::Filter::Filter;
using Kestrow::Filter::Result;
using Kestrow::Filter::String;
using Kestrow::Filter::Testing::Recorder;
using Piece = std::pair<std::string, bool>;
using Pieces = std::vector<Piece>;

TEST(FilterResult, AppendForms)
{
    Recorder sink;
    // Calls through the base, so the short forms have to reach the Recorder's override by virtual
    // dispatch.
    Result &result = sink;
    EXPECT_EQ(result.append(std::string("ab")), 2u);
    EXPECT_EQ(result.append('c'), 1u);
    EXPECT_EQ(result.append("de", 2, true), 2u);
    EXPECT_EQ(result.flush(), 0u);
    // The forms without a flag pass false.
    EXPECT_EQ(sink.pieces, (Pieces{{"ab", false}, {"c", false}, {"de", true}}));
}

TEST(FilterResult, AppendStreamInBlocks)
{
    const std::string data(4096 * 2 + 100, 'x');
    std::istringstream stream(data);
    Recorder sink;
    EXPECT_EQ(static_cast<Result &>(sink).append(stream), data.size());
    ASSERT_EQ(sink.pieces.size(), 3u);
    EXPECT_EQ(sink.pieces[0], Piece(std::string(4096, 'x'), false));
    // The short final block is not marked last either: 8292 bytes arrive as 4096, 4096 and 100,
    // all with false.
    EXPECT_EQ(sink.pieces[2], Piece(std::string(100, 'x'), false));

    // a stream that is not good gives nothing
    std::istringstream failed("text");
    // The text is still unread, but the fail bit alone must keep append from taking it.
    failed.setstate(std::ios::failbit);
    EXPECT_EQ(static_cast<Result &>(sink).append(failed), 0u);
    EXPECT_EQ(sink.pieces.size(), 3u);
}

TEST(FilterResult, StringSinkCollects)
{
    std::string target = "pre:";
    String sink(&target);
    EXPECT_EQ(sink.append("a\0b", 3, false), 3u);
    EXPECT_EQ(sink.append("", 0, true), 0u);
    EXPECT_EQ(sink.append(std::string("cd")), 2u);
    EXPECT_EQ(sink.append('!'), 1u);
    // The length is given because the literal contains a zero byte: 4 bytes that were there
    // before, then 3, 0, 2 and 1 make 10.
    EXPECT_EQ(target, std::string("pre:a\0bcd!", 10));
}

TEST(FilterFilter, PassesOnUnchanged)
{
    Recorder sink;
    Filter filter(&sink);
    EXPECT_EQ(filter.append("one", 3, true), 3u);
    EXPECT_EQ(filter.process("two", false), 3u);
    EXPECT_EQ(filter.process("three", true), 5u);
    EXPECT_EQ(filter.process(std::string("four")), 4u);
    EXPECT_EQ(filter.append(std::string("five")), 4u);
    std::istringstream stream(std::string(5000, 'y'));
    EXPECT_EQ(filter.process(stream), 5000u);
    // Each call stays a piece of its own, with nothing merged; only the stream is cut, 5000 bytes
    // into 4096 and 904.
    EXPECT_EQ(sink.pieces, (Pieces{{"one", true},
                                   {"two", false},
                                   {"three", true},
                                   {"four", false},
                                   {"five", false},
                                   {std::string(4096, 'y'), false},
                                   {std::string(904, 'y'), false}}));
    filter.flush();
    EXPECT_EQ(sink.flushes, 1) << "a flush reaches the next Result";
}

TEST(FilterFilter, Chains)
{
    std::string target;
    String sink(&target);
    Filter inner(&sink);
    // outer writes to inner and inner to sink. Destruction runs the other way round, so neither
    // filter outlives the Result it points to.
    Filter outer(&inner);
    EXPECT_EQ(outer.process("through two", true), 11u);
    EXPECT_EQ(target, "through two");
}
