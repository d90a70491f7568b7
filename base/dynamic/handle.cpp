/*
 * Wraps dlopen, dlsym and dlclose, where a failed open leaves a null handle that lookups and the
 * destructor skip.
 */
#include "base/dynamic/handle.h"

#include <dlfcn.h>

namespace Kestrow
{
namespace Dynamic
{

#ifdef KESTROW_DYNAMIC_NO_DEEPBIND
const int Handle::flags = RTLD_NOW;
#else
const int Handle::flags = RTLD_NOW | RTLD_DEEPBIND;
#endif

Handle::Handle() : _handle(dlopen(nullptr, flags)), _file(false), _name(nullptr) {}

Handle::Handle(const char *name) : _handle(dlopen(name, flags)), _file(true), _name(name) {}

Handle::~Handle()
{
    if (_handle) dlclose(_handle);
}

void *Handle::symbol(const char *name) const
{
    // On glibc a null handle means RTLD_DEFAULT, so without this check dlsym would search the
    // whole process.
    return _handle ? dlsym(_handle, name) : nullptr;
}

} // namespace Dynamic
} // namespace Kestrow
