#pragma once
// One handle returned by dlopen, closed when its last holder lets go.
// Any thread may use it; its holders share it through a std::shared_ptr.

namespace Kestrow
{
namespace Dynamic
{

class Handle
{
public:
    // the flags of every dlopen made here: resolve everything at once, and
    // let the opened library prefer its own symbols (sanitizer builds drop
    // the deep binding, which AddressSanitizer refuses)
    static const int flags;

    // the running process itself
    Handle();

    // the shared library in the named file; the name is not copied and must
    // outlive the handle; handle() is null when the file does not open
    explicit Handle(const char *name);

    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    virtual ~Handle();

    // the raw dlopen handle, null when the open failed
    void *handle() const { return _handle; }

    // true when opened from a file, false for the running process
    bool file() const { return _file; }

    // the file name it was opened from, null for the running process
    const char *name() const { return _name; }

    // the address of a symbol, null when the handle or the symbol is absent
    void *symbol(const char *name) const;

private:
    void *_handle;
    bool _file;
    const char *_name;
};

} // namespace Dynamic
} // namespace Kestrow
