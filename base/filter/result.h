#pragma once
// A sink for bytes at the end of (or inside) a filter chain. A chain is used
// by one thread.

#include <cstddef>
#include <istream>
#include <string>

namespace Kestrow
{
namespace Filter
{

class Result
{
public:
    virtual ~Result() = default;

    // takes bytes; last marks the last piece; returns the bytes taken
    virtual size_t append(const char *data, size_t size, bool last) = 0;

    // the string's bytes, not the last piece
    virtual size_t append(const std::string &data) { return append(data.data(), data.size(), false); }

    // the stream's bytes in blocks of up to 4096, until its state is no
    // longer good; 0 for a stream that is not good at the start
    virtual size_t append(std::istream &stream);

    // one byte, not the last piece
    virtual size_t append(char byte) { return append(&byte, 1, false); }

    // hands on what is held back; returns the bytes written
    virtual size_t flush() { return 0; }
};

} // namespace Filter
} // namespace Kestrow
