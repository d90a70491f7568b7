#include "httpd/mime/capabilities.h"

namespace Kestrow
{
namespace Mime
{

const Capabilities &Capabilities::standard()
{
    static const Capabilities capabilities(false, false, Kestrow::Filter::BufferSize(998, 78));
    return capabilities;
}

const Capabilities &Capabilities::utf8()
{
    static const Capabilities capabilities(true, false, Kestrow::Filter::BufferSize(998, 78));
    return capabilities;
}

} // namespace Mime
} // namespace Kestrow
