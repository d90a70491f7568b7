#pragma once
// A sink that keeps every piece it is given with its last flag.

#include <string>
#include <utility>
#include <vector>

#include "base/filter/result.h"

namespace Kestrow
{
namespace Filter
{
namespace Testing
{

class Recorder : public Result
{
public:
    using Result::append;
    size_t append(const char *data, size_t size, bool last) override
    {
        pieces.emplace_back(std::string(data, size), last);
        return size;
    }

    size_t flush() override
    {
        ++flushes;
        return 0;
    }

    // everything given, joined
    std::string joined() const
    {
        std::string result;
        for (const auto &piece : pieces) result += piece.first;
        return result;
    }

    std::vector<std::pair<std::string, bool>> pieces;
    int flushes = 0;
};

} // namespace Testing
} // namespace Filter
} // namespace Kestrow
