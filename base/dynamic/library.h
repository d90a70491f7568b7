#pragma once
// A shared library opened at run time: the running process itself, the first
// loadable file of a list, or the process when it already exports a probe
// symbol. Made once and then only read, so any thread may bind through it.

#include <memory>

#include "base/dynamic/handle.h"

namespace Kestrow
{
namespace Dynamic
{

class Library
{
public:
    // the running process itself
    Library();

    // the first file of a null-terminated list of names that opens; the list
    // and its texts are not copied and must outlive the library; when none
    // opens the library is not valid (and an empty list leaves it without
    // any handle)
    explicit Library(const char *const *names);

    // the running process when it already exports the probe symbol (or when
    // the list is empty), otherwise as the list constructor
    Library(const char *probe, const char *const *names);

    virtual ~Library() = default;

    // true when a library or the process was opened
    bool valid() const { return _handle && _handle->handle(); }

    // the raw dlopen handle, null when nothing was opened
    void *handle() const { return _handle ? _handle->handle() : nullptr; }

    // the shared handle that bindings keep, empty for an empty list
    const std::shared_ptr<Handle> &shared() const { return _handle; }

private:
    void open(const char *const *names);

    std::shared_ptr<Handle> _handle;
};

} // namespace Dynamic
} // namespace Kestrow
