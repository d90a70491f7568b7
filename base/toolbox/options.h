/**
 *  A store of long options filled from a configuration file, the
 *  environment and the command line; each source overrides what an earlier
 *  one set and records which options were given. Filled on the main thread
 *  before other threads exist, read-only afterwards.
 */
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace Kestrow
{
namespace Toolbox
{

class Options
{
public:
    /**
     *  Value options only; names is a list that ends with a null pointer.
     */
    explicit Options(const char *const *names);

    /**
     *  Value options and flag options, two null-terminated lists.
     */
    Options(const char *const *values, const char *const *flags);

    virtual ~Options() = default;

    /**
     *  Apply a configuration file. Every name in it must be an option, or
     *  nothing of the file is applied. False with error() set on failure.
     */
    bool parse(const std::string &file);

    /**
     *  Apply the environment: PREFIX_NAME with '-' as '_', upper case. A
     *  variable set to the empty text counts as given. Always true.
     */
    bool parseEnv(const std::string &prefix);

    /**
     *  Apply the command line (argv[0] is the program). Not thread-safe: it
     *  uses getopt's process-wide state and reorders argv while permuting.
     *  False with error() set when some argument was wrong; the correct ones
     *  are applied all the same.
     */
    bool parse(int argc, char *argv[]);

    /**
     *  Whether the command-line scan may collect non-options between options
     *  (true, the default) or stops at the first one.
     */
    void setPermute(bool permute) { _permute = permute; }

    /**
     *  Whether some source gave the option.
     */
    bool contains(const std::string &name) const { return _given.count(name) > 0; }

    /**
     *  The current text of a value option; an empty text for anything else.
     */
    const std::string &get(const std::string &name) const;

    /**
     *  The text of a value option that some source gave, else the fallback.
     */
    std::string get(const std::string &name, const std::string &fallback) const;

    /**
     *  The command-line arguments that are not options, in their order.
     */
    size_t argc() const { return _positional.size(); }
    const std::string &arg(size_t index) const;

    /**
     *  The text of the last error.
     */
    const std::string &error() const { return _error; }

private:
    std::set<std::string> _given;
    std::map<std::string, std::string> _values;
    std::map<std::string, bool> _flags;
    std::vector<std::string> _positional;
    bool _permute = true;
    std::string _error;
};

} // namespace Toolbox
} // namespace Kestrow
