/**
 *  Splits one configuration line into its name and its value, accepting
 *  exactly the lines of the form  \s*([^ :=]*)\s*[:=]\s*(.*)  (full match).
 *  Written by hand because a backtracking regex engine recurses per
 *  character and overflows the stack on long lines. Stateless; any thread.
 */
#pragma once

#include <string>

namespace Kestrow
{
namespace Toolbox
{

class ConfigLine
{
public:
    /**
     *  Match a whole line. On success fills name and value and returns true;
     *  on failure returns false and leaves both untouched.
     */
    static bool match(const std::string &line, std::string &name, std::string &value);
};

} // namespace Toolbox
} // namespace Kestrow
