#pragma once
// zlib, opened at run time and never linked: a missing libz stops nothing
// until a function is used. Each function binds on its first call (under the
// guard of static initialisation) and is kept, so any thread may call them.
// Only the types and constants of <zlib.h> are used.

#include <zlib.h>

#include "base/dynamic/library.h"

namespace Kestrow
{
namespace Zlib
{

// the file names tried in order, null-terminated
extern const char *const versions[];

// the process-wide library, opened on first use
const Dynamic::Library &library();

// true when libz was found
bool valid();

// zlib's inflateInit2 and deflateInit2 (which are macros in <zlib.h>)
int macroInflateInit2(z_stream *stream, int windowBits);
int macroDeflateInit2(z_stream *stream, int level, int method, int windowBits, int memLevel, int strategy);

// each throws std::runtime_error "Method <name> not found ..." while the
// symbol cannot be bound, and tries again at the next call
int inflate(z_stream *stream, int flush);
int inflateEnd(z_stream *stream);
int deflate(z_stream *stream, int flush);
int deflateEnd(z_stream *stream);

} // namespace Zlib
} // namespace Kestrow
