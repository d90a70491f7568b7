/*
 * Builds the getopt_long_only table from copied names.
 */
#include "base/toolbox/getopt.h"

namespace Kestrow
{
namespace Toolbox
{

GetOpt::GetOpt(const std::vector<std::string> &values, const std::vector<std::string> &flags)
{
    _names.reserve(values.size() + flags.size());
    _names.insert(_names.end(), values.begin(), values.end());
    _names.insert(_names.end(), flags.begin(), flags.end());

    // Pointers are taken only now that _names is complete: growing it later could move the strings
    // and leave the records dangling.
    _options.reserve(_names.size() + 1);
    for (size_t i = 0; i < _names.size(); ++i)
    {
        int argument = i < values.size() ? required_argument : no_argument;
        _options.push_back({_names[i].c_str(), argument, nullptr, 0});
    }
    _options.push_back({nullptr, 0, nullptr, 0});
}

} // namespace Toolbox
} // namespace Kestrow
