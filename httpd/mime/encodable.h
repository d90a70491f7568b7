// Base of every MIME value that the writing side can put into a header.
#pragma once

namespace Kestrow
{
namespace Mime
{

class Encodable
{
public:
    virtual ~Encodable() = default;
};

// a whole header field value, such as a content type
class HeaderField : public Encodable
{};

} // namespace Mime
} // namespace Kestrow
