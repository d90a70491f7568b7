/**
 *  Reads a configuration file of "name: value" or "name = value" lines into
 *  a map from name to value. Knows nothing of options: any name is taken.
 *  One thread at a time.
 */
#pragma once

#include <map>
#include <string>

namespace Kestrow
{
namespace Toolbox
{

class ConfigFile
{
public:
    ConfigFile() = default;

    /**
     *  Construct and parse the file at once; test error() for the outcome.
     */
    explicit ConfigFile(const std::string &file);

    ConfigFile(const ConfigFile &that) = default;
    ConfigFile &operator=(const ConfigFile &that) = default;
    virtual ~ConfigFile() = default;

    /**
     *  Read the file. On success the map is replaced by the file's entries
     *  and true is returned; on failure the map is left as it was, error()
     *  says why and false is returned. Never throws.
     */
    bool parse(const std::string &file);

    /**
     *  The message of the last failed parse, empty after a successful one.
     */
    const std::string &error() const { return _error; }

    /**
     *  All entries, in name order.
     */
    const std::map<std::string, std::string> &values() const { return _values; }

    bool exists(const std::string &name) const { return _values.count(name) > 0; }

    /**
     *  The value of a name, or a reference to an empty string when absent.
     */
    const std::string &get(const std::string &name) const;
    const std::string &operator[](const std::string &name) const { return get(name); }

private:
    std::map<std::string, std::string> _values;
    std::string _error;
};

} // namespace Toolbox
} // namespace Kestrow
