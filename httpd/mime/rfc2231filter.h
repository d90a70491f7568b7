// The hex encoder of RFC 2231 extended values: besides the bytes that are not printable ASCII it
// encodes the blank and *'%()<>@,;:\/[]?= and the double quote. Used by the chain's one thread.
#pragma once

#include "base/filter/hexencode.h"

namespace Kestrow
{
namespace Filter
{

class Rfc2231 : public HexEncode
{
public:
    explicit Rfc2231(Result *next) : HexEncode(next, " *'%()<>@,;:\\/[]?=\"") {}
};

} // namespace Filter
} // namespace Kestrow
