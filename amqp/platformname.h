#pragma once
// The operating system, node name, release and version, joined by blanks, for
// the client properties; the empty text when uname fails. Any thread.
#include <string>

namespace AMQP
{

class PlatformName
{
public:
    PlatformName();
    virtual ~PlatformName() = default;

    operator const char *() const { return _name.c_str(); }

private:
    std::string _name;
};

} // namespace AMQP
