#pragma once
// Test data: bytes compressed through the run-time zlib binding itself, and
// a gzip stream of "hello" as the gzip tool writes it.

#include <stdexcept>
#include <string>

#include "base/zlib/binding.h"

namespace Kestrow
{
namespace Zlib
{
namespace Samples
{

// window bits 31 gives the gzip format, -15 raw deflate data
inline std::string compress(const std::string &data, int windowBits)
{
    z_stream stream{};
    if (Zlib::macroDeflateInit2(&stream, 9, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    std::string result(data.size() + data.size() / 8 + 1024, '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    stream.avail_in = data.size();
    stream.next_out = reinterpret_cast<Bytef *>(&result[0]);
    stream.avail_out = result.size();
    int rc = Zlib::deflate(&stream, Z_FINISH);
    result.resize(result.size() - stream.avail_out);
    Zlib::deflateEnd(&stream);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
    return result;
}

inline std::string gzip(const std::string &data)
{
    return compress(data, 31);
}
inline std::string deflateRaw(const std::string &data)
{
    return compress(data, -15);
}

// printf hello | gzip -n -9
inline std::string helloFromTool()
{
    static const unsigned char bytes[] = {
        0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0xcb, 0x48, 0xcd,
        0xc9, 0xc9, 0x07, 0x00, 0x86, 0xa6, 0x10, 0x36, 0x05, 0x00, 0x00, 0x00,
    };
    return std::string(reinterpret_cast<const char *>(bytes), sizeof(bytes));
}

// text that compresses well but is not one repeated byte
inline std::string sample(size_t size)
{
    std::string result;
    result.reserve(size);
    for (size_t i = 0; result.size() < size; ++i) result += "line " + std::to_string(i % 977) + " of the sample\n";
    result.resize(size);
    return result;
}

} // namespace Samples
} // namespace Zlib
} // namespace Kestrow
