// The string that Encodable::str fills, with the sink that writes into it. Used by one thread.
#pragma once

#include "base/filter/string.h"

#include <string>

namespace Kestrow
{
namespace Mime
{

class ToString
{
public:
    ToString() = default;
    ToString(const ToString &) = delete;
    ToString &operator=(const ToString &) = delete;
    virtual ~ToString() = default;

    // the sink over the string; owned by this object
    Kestrow::Filter::Result *result() { return &_sink; }

    const std::string &value() const { return _value; }

private:
    std::string _value;
    Kestrow::Filter::String _sink{&_value};
};

} // namespace Mime
} // namespace Kestrow
