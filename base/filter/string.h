#pragma once
// The sink that collects a chain's output in a string the caller owns.
// Used by the chain's one thread.

#include <string>

#include "base/filter/result.h"

namespace Kestrow
{
namespace Filter
{

class String : public Result
{
public:
    // target is not owned and must outlive the sink
    explicit String(std::string *target) : _target(target) {}

    using Result::append;

    // appends the bytes; the last flag plays no part
    size_t append(const char *data, size_t size, bool last) override;

private:
    std::string *_target;
};

} // namespace Filter
} // namespace Kestrow
