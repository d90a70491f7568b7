/*
 * Forwards zlib calls to a libz that is opened at run time. Each wrapper holds its binding in a
 * local static made from library() on the first call, then passes its arguments straight through;
 * the two init wrappers also add the version string and stream size that the zlib.h macros would
 * supply.
 */
#include "base/zlib/binding.h"

#include "base/dynamic/function.h"

namespace Kestrow
{
namespace Zlib
{

const char *const versions[] = {
    "libz.so", "libz.so.1", "libz.so.1.3", "libz.so.1.2.11", "libz.so.1.2.8", "libz.so.1.2.3.4", nullptr,
};

namespace
{

// the version the stream layout is checked against, and that layout's size
const char *const version = "1.2.13";
// zlib's init functions refuse a stream size other than their own, so a differing layout stops the
// build instead.
static_assert(sizeof(z_stream) == 112, "z_stream differs from the layout libz is called with");

} // namespace

const Dynamic::Library &library()
{
    static const Dynamic::Library library(versions);
    return library;
}

bool valid()
{
    return library().valid();
}

int macroInflateInit2(z_stream *stream, int windowBits)
{
    // decltype only reads the declaration in zlib.h, so it leaves no reference for the linker to
    // resolve.
    static const Dynamic::Function<decltype(::inflateInit2_)> function(library(), "inflateInit2_");
    return function(stream, windowBits, version, static_cast<int>(sizeof(z_stream)));
}

int macroDeflateInit2(z_stream *stream, int level, int method, int windowBits, int memLevel, int strategy)
{
    static const Dynamic::Function<decltype(::deflateInit2_)> function(library(), "deflateInit2_");
    return function(stream, level, method, windowBits, memLevel, strategy, version, static_cast<int>(sizeof(z_stream)));
}

int inflate(z_stream *stream, int flush)
{
    static const Dynamic::Function<decltype(::inflate)> function(library(), "inflate");
    return function(stream, flush);
}

int inflateEnd(z_stream *stream)
{
    static const Dynamic::Function<decltype(::inflateEnd)> function(library(), "inflateEnd");
    return function(stream);
}

int deflate(z_stream *stream, int flush)
{
    static const Dynamic::Function<decltype(::deflate)> function(library(), "deflate");
    return function(stream, flush);
}

int deflateEnd(z_stream *stream)
{
    static const Dynamic::Function<decltype(::deflateEnd)> function(library(), "deflateEnd");
    return function(stream);
}

} // namespace Zlib
} // namespace Kestrow
