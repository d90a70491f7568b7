#include "base/toolbox/configline.h"

namespace Kestrow
{
namespace Toolbox
{

namespace
{

// what \s means in the "C" locale
bool space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

bool ConfigLine::match(const std::string &line, std::string &name, std::string &value)
{
    // Every quantifier of the pattern is greedy and each part can only give
    // back characters that the next part would have to take as well, so the
    // first match a backtracking engine finds is this single left-to-right pass.
    size_t end = line.size();
    size_t pos = 0;
    while (pos < end && space(line[pos])) ++pos;
    size_t nameStart = pos;
    while (pos < end && line[pos] != ' ' && line[pos] != ':' && line[pos] != '=') ++pos;
    size_t nameEnd = pos;
    while (pos < end && space(line[pos])) ++pos;
    if (pos == end || (line[pos] != ':' && line[pos] != '=')) return false;
    ++pos;
    while (pos < end && space(line[pos])) ++pos;

    // '.' of the pattern matches anything but a line terminator
    if (line.find_first_of("\r\n", pos) != std::string::npos) return false;

    name.assign(line, nameStart, nameEnd - nameStart);
    value.assign(line, pos, std::string::npos);
    return true;
}

} // namespace Toolbox
} // namespace Kestrow
