#include "base/filter/gunzip.h"

#include <climits>
#include <cstring>
#include <stdexcept>

#include "base/zlib/binding.h"

namespace Kestrow
{
namespace Filter
{

namespace
{

// 15 bits of window; negative for raw deflate data, plus 16 for gzip only
int windowBits(bool raw)
{
    return raw ? -15 : 31;
}

const size_t blockSize = 4096;

} // namespace

Gunzip::Gunzip(bool raw, Result *next) : Filter(next)
{
    std::memset(&_stream, 0, sizeof(_stream));
    int rc = Zlib::macroInflateInit2(&_stream, windowBits(raw));
    if (rc != Z_OK) throw std::runtime_error(_stream.msg ? _stream.msg : "gunzip error");
    _ready = true;
}

Gunzip::~Gunzip()
{
    // a destructor must not throw
    try
    {
        flush();
        if (_ready) Zlib::inflateEnd(&_stream);
    }
    catch (...)
    {}
}

bool Gunzip::reset(bool raw)
{
    if (_ready) Zlib::inflateEnd(&_stream);
    std::memset(&_stream, 0, sizeof(_stream));
    _ended = false;
    _error.clear();
    _ready = Zlib::macroInflateInit2(&_stream, windowBits(raw)) == Z_OK;
    if (!_ready) fail(_stream.msg ? _stream.msg : "gunzip error");
    return _ready;
}

void Gunzip::fail(const char *reason)
{
    if (_error.empty()) _error = reason;
}

bool Gunzip::step(int flush, size_t &total)
{
    char block[blockSize];
    _stream.next_out = reinterpret_cast<Bytef *>(block);
    _stream.avail_out = sizeof(block);
    int rc = Zlib::inflate(&_stream, flush);
    size_t produced = sizeof(block) - _stream.avail_out;

    // what came out before damaged input was found is sound and kept
    if (produced > 0) total += _next->append(block, produced, false);

    switch (rc)
    {
    case Z_OK:
        // a full block may leave more output inside the stream: go on
        return true;
    case Z_STREAM_END: _ended = true; return false;
    case Z_BUF_ERROR:
        // no progress possible: everything given is used and nothing is held
        return false;
    case Z_NEED_DICT: fail("gunzip error"); return false;
    default: fail(_stream.msg ? _stream.msg : "gunzip error"); return false;
    }
}

size_t Gunzip::process(const char *data, size_t size, bool last)
{
    if (size == 0 && !last) return 0;
    size_t total = 0;
    while (_ready && !_ended && _error.empty() && size > 0)
    {
        // zlib counts its input in 32 bits
        uInt piece = size > UINT_MAX ? UINT_MAX : static_cast<uInt>(size);
        _stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
        _stream.avail_in = piece;

        // keep going while input remains or a block came back full, so that
        // nothing inflated is held back until a flush
        while (step(Z_NO_FLUSH, total) && (_stream.avail_in > 0 || _stream.avail_out == 0))
        {}

        // the caller's bytes are not ours to keep pointing at
        _stream.next_in = nullptr;
        _stream.avail_in = 0;
        data += piece;
        size -= piece;
    }
    if (last && !_ended) fail("unexpected end of compressed data");
    return total;
}

size_t Gunzip::flush()
{
    size_t total = 0;
    if (!_ready || _ended || !_error.empty()) return total;
    while (step(Z_SYNC_FLUSH, total) && _stream.avail_out == 0)
    {}
    return total;
}

} // namespace Filter
} // namespace Kestrow
