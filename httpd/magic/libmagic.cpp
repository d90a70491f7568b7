/*
 * Finds libmagic and binds its functions by name, once per process, behind library().
 */
#include "httpd/magic/libmagic.h"

namespace Kestrow
{
namespace Magic
{

const char *const versions[] = {"libmagic.so", "libmagic.so.1", "libmagic.so.1.0", "libmagic.so.1.0.0", nullptr};

// The library is declared first in the class and so is opened before the bindings that look into
// it.
LibMagic::LibMagic()
    : library(versions), open(library, "magic_open"), close(library, "magic_close"),
      descriptor(library, "magic_descriptor"), file(library, "magic_file"), buffer(library, "magic_buffer"),
      load(library, "magic_load")
{}

const LibMagic &library()
{
    static const LibMagic magic;
    return magic;
}

} // namespace Magic
} // namespace Kestrow
