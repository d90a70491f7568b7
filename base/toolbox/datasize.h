/**
 *  A byte count read from a size text such as "10GB" (units kb, mb, gb and
 *  tb, 1024-based, in any case). A plain value; one thread at a time.
 */
#pragma once

#include <cstdint>
#include <string>

namespace Kestrow
{
namespace Toolbox
{

class DataSize
{
public:
    /**
     *  Read the text; text without a number gives 0, never an error.
     */
    explicit DataSize(const std::string &text);
    explicit DataSize(const char *text) : DataSize(std::string(text)) {}

    uint64_t value() const { return _bytes; }
    operator uint64_t() const { return _bytes; }

    /**
     *  The count in the largest unit that leaves more than 1 ("1536" is
     *  "1KB"); the precision does not change the text.
     */
    std::string humanReadable(int precision = 0) const;

private:
    uint64_t _bytes;
};

} // namespace Toolbox
} // namespace Kestrow
