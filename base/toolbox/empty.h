/**
 *  The one empty string that getters return a reference to when they have
 *  nothing to return. Immutable after start-up; any thread may read it.
 */
#pragma once

#include <string>

namespace Kestrow
{
namespace Toolbox
{

extern const std::string empty;

}
} // namespace Kestrow
