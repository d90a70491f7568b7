/*
 * Reads a file line by line, drops comments and blanks, and lets ConfigLine split the rest into a
 * map. Failures are thrown inside parse() and end in its catch, which stores the message for
 * error(). The entries gather in a local map and are swapped in last, so a failed parse keeps the
 * old ones.
 */
#include "base/toolbox/configfile.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "base/toolbox/configline.h"
#include "base/toolbox/empty.h"

namespace Kestrow
{
namespace Toolbox
{

ConfigFile::ConfigFile(const std::string &file)
{
    parse(file);
}

bool ConfigFile::parse(const std::string &file)
{
    try
    {
        std::ifstream in(file);
        if (!in.is_open()) throw std::runtime_error("File " + file + " could not be opened");

        std::map<std::string, std::string> values;
        std::string line, name, value;
        for (size_t number = 1; std::getline(in, line); ++number)
        {
            if (!line.empty() && (line[0] == ';' || line[0] == '#')) continue;
            // ConfigLine ends a name at a space, ':' or '=' but not at a tab, which would
            // otherwise join the name.
            std::replace(line.begin(), line.end(), '\t', ' ');
            // For a blank line the search gives npos, and npos + 1 is 0, so the whole line goes.
            line.erase(line.find_last_not_of(" \n\r\t") + 1);
            if (line.empty()) continue;
            if (!ConfigLine::match(line, name, value))
            {
                throw std::runtime_error("Error on line " + std::to_string(number) + " in " + file);
            }
            // A repeated name keeps its last value.
            values[name] = value;
        }

        // a directory opens but fails at the first read: that is no empty file
        if (in.bad()) throw std::runtime_error("File " + file + " could not be opened");

        _values.swap(values);
        _error.clear();
        return true;
    }
    catch (const std::exception &exception)
    {
        _error = exception.what();
        return false;
    }
}

const std::string &ConfigFile::get(const std::string &name) const
{
    auto iter = _values.find(name);
    return iter == _values.end() ? empty : iter->second;
}

} // namespace Toolbox
} // namespace Kestrow
