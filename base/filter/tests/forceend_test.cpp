/*
 * Drives ForceEnd with outputs cut into pieces and compares what reaches the sink with the output
 * completed by whatever part of the terminator it lacks. One test uses results written out by
 * hand; the next computes them with a plain suffix search over many cuts. A last test looks at the
 * separate pieces and their flags. The sinks are declared outside the filter's scope, so they can
 * be read once the filter is gone.
 */
#include "base/filter/forceend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/filter/string.h"
#include "base/filter/tests/recorder.h"

using Kestrow::Filter::ForceEnd;
using Kestrow::Filter::String;
using Kestrow::Filter::Testing::Recorder;

namespace
{

// writes the pieces through a ForceEnd and returns what came out
std::string forced(const std::string &terminator, const std::vector<std::string> &pieces)
{
    std::string target;
    String sink(&target);
    {
        // No piece is marked last and nothing is flushed, so the rest of the terminator can only
        // come from the filter's destructor, which runs before target is returned.
        ForceEnd filter(&sink, terminator.data(), terminator.size());
        for (const std::string &piece : pieces) filter.process(piece.data(), piece.size(), false);
    }
    return target;
}

// what must come out: the output, plus the part of the terminator it does not end with
std::string expected(const std::string &output, const std::string &terminator)
{
    // Tries the longest overlap first, so the fewest bytes are added. Output "ababa" with
    // terminator "abab" fails at k = 4 ("baba"), matches at k = 3 ("aba") and gains only "b".
    for (size_t k = std::min(output.size(), terminator.size()); k > 0; --k)
    {
        if (output.compare(output.size() - k, k, terminator, 0, k) == 0) return output + terminator.substr(k);
    }
    return output + terminator;
}

} // namespace

TEST(FilterForceEnd, EndsWithTheTerminator)
{
    struct Case
    {
        std::vector<std::string> pieces;
        std::string output;
    };
    // A terminator spread over two pieces counts as present, even with an empty piece between
    // them; one followed by more text does not.
    const Case cases[] = {
        {{"text"}, "text\r\n"},
        {{"text\r\n"}, "text\r\n"},
        {{"text\r", "\n"}, "text\r\n"},
        {{"text\r", "", "\n"}, "text\r\n"},
        {{}, "\r\n"},
        {{"text\r\n", "more"}, "text\r\nmore\r\n"},
        {{"\r", "\r"}, "\r\r\n"},
        {{"\n"}, "\n\r\n"},
    };
    for (const Case &c : cases) EXPECT_EQ(forced("\r\n", c.pieces), c.output);
}

TEST(FilterForceEnd, AnySplitOfAnyOutput)
{
    // terminators that overlap themselves are the hard ones
    const std::string terminators[] = {"\r\n", "abab", "aaa", "abcab", "x", ""};
    const std::string outputs[] = {"",       "a",        "ab", "aba",  "abab",  "ababa",
                                   "xabcab", "abcabcab", "aa", "aaaa", "b\r\n", "\r\n\r"};
    for (const std::string &terminator : terminators)
    {
        for (const std::string &output : outputs)
        {
            // every way to cut the output in up to three pieces
            for (size_t i = 0; i <= output.size(); ++i)
            {
                // j starts at i, so pieces may be empty. Eight bytes give 45 cuts, an empty output
                // just one with three empty pieces.
                for (size_t j = i; j <= output.size(); ++j)
                {
                    std::vector<std::string> pieces = {output.substr(0, i), output.substr(i, j - i), output.substr(j)};
                    EXPECT_EQ(forced(terminator, pieces), expected(output, terminator))
                        << "terminator '" << terminator << "' output '" << output << "' cut at " << i << "," << j;
                }
            }
        }
    }
}

TEST(FilterForceEnd, PassesFlagAndEndsWithLastPiece)
{
    Recorder sink;
    {
        ForceEnd filter(&sink, "\r\n", 2);
        // The count covers the caller's five bytes; the "\n" follows only on destruction.
        EXPECT_EQ(filter.process("line\r", true), 5u);
    }
    using Pieces = std::vector<std::pair<std::string, bool>>;
    EXPECT_EQ(sink.pieces, (Pieces{{"line\r", true}, {"\n", true}}));
}
