#pragma once
// A common base for filters of other libraries that keep two buffers; it
// holds nothing itself.

namespace Kestrow
{
namespace Filter
{

class TwoBufs
{
public:
    virtual ~TwoBufs() = default;
};

} // namespace Filter
} // namespace Kestrow
