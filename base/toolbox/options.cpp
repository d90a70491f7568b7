/*
 * Fills a fixed set of named options from a configuration file, environment variables or the
 * command line. The constructors declare the names in _values and _flags, and the sources then
 * write into these maps, so a later call overrides the values of an earlier one. _given records
 * which names a source has set, which is how the get() with a fallback tells an empty value from
 * an absent one.
 */
#include "base/toolbox/options.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>

#include "base/toolbox/configfile.h"
#include "base/toolbox/empty.h"
#include "base/toolbox/getopt.h"

namespace Kestrow
{
namespace Toolbox
{

namespace
{

// Upper-cases the joined name and turns dashes into underscores: prefix "my-app" and name
// "log-level" give "MY_APP_LOG_LEVEL".
std::string variable(const std::string &prefix, const std::string &name)
{
    std::string result;
    result.reserve(prefix.size() + name.size() + 1);
    for (char c : prefix + "_" + name)
    {
        result.push_back(c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    return result;
}

// The comparison is exact, so any other text enables a flag, even an empty one or "False".
bool enables(const std::string &text)
{
    return text != "0" && text != "false";
}

} // namespace

Options::Options(const char *const *names) : Options(names, nullptr) {}

Options::Options(const char *const *values, const char *const *flags)
{
    // Indexing alone creates the entry with an empty value; each list ends at a null pointer.
    for (auto name = values; name && *name; ++name) _values[*name];
    for (auto name = flags; name && *name; ++name) _flags[*name] = false;
}

bool Options::parse(const std::string &file)
{
    try
    {
        ConfigFile config;
        if (!config.parse(file))
        {
            _error = config.error();
            return false;
        }

        // All names are checked before any option is written, so an unsupported one leaves the
        // options as they were.
        for (const auto &entry : config.values())
        {
            if (_values.count(entry.first) || _flags.count(entry.first)) continue;
            _error = "Unsupported option " + entry.first + " in " + file;
            return false;
        }

        for (auto &value : _values)
        {
            if (!config.exists(value.first)) continue;
            value.second = config.get(value.first);
            _given.insert(value.first);
        }
        for (auto &flag : _flags)
        {
            // A disabling text is skipped, not stored: a flag that an earlier source turned on
            // stays on.
            if (!config.exists(flag.first) || !enables(config.get(flag.first))) continue;
            flag.second = true;
            _given.insert(flag.first);
        }

        _error.clear();
        return true;
    }
    catch (const std::exception &exception)
    {
        _error = exception.what();
        return false;
    }
}

bool Options::parseEnv(const std::string &prefix)
{
    for (auto &value : _values)
    {
        const char *text = std::getenv(variable(prefix, value.first).c_str());
        // An unset variable keeps the value from an earlier source, while an empty one overwrites
        // it.
        if (text == nullptr) continue;
        value.second = text;
        _given.insert(value.first);
    }
    for (auto &flag : _flags)
    {
        const char *text = std::getenv(variable(prefix, flag.first).c_str());
        if (text == nullptr || !enables(text)) continue;
        flag.second = true;
        _given.insert(flag.first);
    }
    return true;
}

bool Options::parse(int argc, char *argv[])
{
    std::vector<std::string> values, flags;
    for (const auto &value : _values) values.push_back(value.first);
    for (const auto &flag : _flags) flags.push_back(flag.first);
    GetOpt table(values, flags);

    // optind 0 makes glibc forget the state of an earlier scan (its
    // permutation bounds and the position inside an argument); a leading
    // ':' makes a missing value come back apart from an unknown option
    opterr = 0;
    optind = 0;
    // The leading '+' ends the scan at the first argument that is no option; without it glibc
    // moves such arguments to the end.
    const char *optstring = _permute ? ":" : "+:";

    _error.clear();
    bool result = true;
    // An error does not stop the scan: later options still take effect, and _error keeps the last
    // message.
    while (true)
    {
        int index = -1;
        int code = getopt_long_only(argc, argv, optstring, table.options(), &index);
        if (code == -1) break;
        if (code == ':')
        {
            _error = "Value missing for option";
            result = false;
        }
        else if (code != 0 || index < 0)
        {
            _error = "Unrecognized option";
            result = false;
        }
        else if (static_cast<size_t>(index) < values.size())
        {
            _values[values[index]] = optarg ? optarg : "";
            _given.insert(values[index]);
        }
        else
        {
            // Flags follow the values in the table: with 3 values, index 4 is flags[1].
            const auto &name = flags[index - values.size()];
            _flags[name] = true;
            _given.insert(name);
        }
    }

    // What the scan left over is appended, so a second parse adds to the earlier arguments;
    // starting at 1 or later skips the program name.
    for (int i = std::max(optind, 1); i < argc; ++i) _positional.emplace_back(argv[i]);
    return result;
}

const std::string &Options::get(const std::string &name) const
{
    auto iter = _values.find(name);
    return iter == _values.end() ? empty : iter->second;
}

std::string Options::get(const std::string &name, const std::string &fallback) const
{
    // A value given as empty text is returned as such, while a flag's name, absent from _values,
    // gets the fallback below.
    if (!_given.count(name)) return fallback;
    auto iter = _values.find(name);
    return iter == _values.end() ? fallback : iter->second;
}

const std::string &Options::arg(size_t index) const
{
    return index < _positional.size() ? _positional[index] : empty;
}

} // namespace Toolbox
} // namespace Kestrow
