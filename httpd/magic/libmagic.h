// libmagic, opened at run time: the library and optional bindings of the six functions used. A
// missing library or function is no error; it leaves the bindings absent. Any thread.
#pragma once

#include "base/dynamic/library.h"
#include "base/dynamic/optionalfunction.h"

#include <cstddef>

namespace Kestrow
{
namespace Magic
{

// libmagic's handle, opaque here
struct magic_set;
using magic_t = magic_set *;

// the file names tried in order, ending with a null entry
extern const char *const versions[];

class LibMagic
{
public:
    LibMagic();
    virtual ~LibMagic() = default;

    Kestrow::Dynamic::Library library;
    Kestrow::Dynamic::OptionalFunction<magic_t(int)> open;
    Kestrow::Dynamic::OptionalFunction<void(magic_t)> close;
    Kestrow::Dynamic::OptionalFunction<const char *(magic_t, int)> descriptor;
    Kestrow::Dynamic::OptionalFunction<const char *(magic_t, const char *)> file;
    Kestrow::Dynamic::OptionalFunction<const char *(magic_t, const void *, size_t)> buffer;
    Kestrow::Dynamic::OptionalFunction<int(magic_t, const char *)> load;
};

// the one LibMagic, made on first use and destroyed at process exit
const LibMagic &library();

} // namespace Magic
} // namespace Kestrow
