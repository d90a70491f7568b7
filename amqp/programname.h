#pragma once
// The path of the running program, for the client properties: the target of
// /proc/self/exe, or the empty text when it cannot be read. Any thread.

namespace AMQP
{

class ProgramName
{
public:
    ProgramName();
    virtual ~ProgramName() = default;

    // NUL-terminated, at most 4095 bytes of the path.
    operator const char *() const { return _valid ? _path : ""; }

private:
    char _path[4096];
    bool _valid = false;
};

} // namespace AMQP
