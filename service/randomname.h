#pragma once
// A name made of a prefix and eight random lower-case letters, for a temporary exchange.
#include <string>

class RandomName
{
public:
    explicit RandomName(const std::string &prefix);
    virtual ~RandomName() = default;

    const std::string &text() const { return _text; }
    operator const std::string &() const { return _text; }

private:
    std::string _text;
};
