#include "base/dynamic/library.h"

namespace Kestrow
{
namespace Dynamic
{

Library::Library() : _handle(std::make_shared<Handle>()) {}

Library::Library(const char *const *names)
{
    open(names);
}

Library::Library(const char *probe, const char *const *names) : _handle(std::make_shared<Handle>())
{
    // already loaded into the process: bind among its symbols
    if (probe != nullptr && _handle->symbol(probe) != nullptr) return;
    if (names == nullptr || names[0] == nullptr) return;
    open(names);
}

void Library::open(const char *const *names)
{
    // a failed candidate is replaced (and released) by the next one; the
    // loader's error text of the last failure stays pending for the bindings
    for (; names != nullptr && *names != nullptr; ++names)
    {
        _handle = std::make_shared<Handle>(*names);
        if (_handle->handle()) return;
    }
}

} // namespace Dynamic
} // namespace Kestrow
