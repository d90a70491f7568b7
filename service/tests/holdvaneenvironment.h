// Takes every HOLDVANE_* variable out of the environment for one test, lets
// the test set its own, and puts the old ones back afterwards.
#pragma once

#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

extern char **environ;

class HoldvaneEnvironment
{
public:
    HoldvaneEnvironment()
    {
        for (char **entry = environ; *entry; ++entry)
        {
            std::string text = *entry;
            if (text.compare(0, 9, "HOLDVANE_") != 0) continue;
            auto equals = text.find('=');
            _saved.emplace_back(text.substr(0, equals), text.substr(equals + 1));
        }
        for (const auto &variable : _saved) unsetenv(variable.first.c_str());
    }

    ~HoldvaneEnvironment()
    {
        for (const auto &name : _set) unsetenv(name.c_str());
        for (const auto &variable : _saved) setenv(variable.first.c_str(), variable.second.c_str(), 1);
    }

    void set(const std::string &name, const std::string &value)
    {
        setenv(name.c_str(), value.c_str(), 1);
        _set.push_back(name);
    }

private:
    std::vector<std::pair<std::string, std::string>> _saved;
    std::vector<std::string> _set;
};
