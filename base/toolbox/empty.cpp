/*
 * Defines the shared empty string; the header's extern gives it external linkage.
 */
#include "base/toolbox/empty.h"

namespace Kestrow
{
namespace Toolbox
{

const std::string empty;

}
} // namespace Kestrow
