#include "base/toolbox/threadproperties.h"

#include <pthread.h>

#include "base/dynamic/function.h"
#include "base/dynamic/library.h"

namespace Kestrow
{
namespace Toolbox
{

namespace
{

// the process's own symbols, opened once and kept until exit
const Dynamic::Library &library()
{
    static const Dynamic::Library library;
    return library;
}

// bound on the first call; a binding that threw is tried again next time
int setname(pthread_t thread, const char *name)
{
    static const Dynamic::Function<int(pthread_t, const char *)> function(library(), "pthread_setname_np");
    return function(thread, name);
}

} // namespace

bool ThreadProperties::setName(const char *name)
{
    // a thread object without a thread has no handle worth passing on
    if (name == nullptr || !_thread->joinable()) return false;
    try
    {
        return setname(_thread->native_handle(), name) == 0;
    }
    catch (...)
    {
        return false;
    }
}

} // namespace Toolbox
} // namespace Kestrow
