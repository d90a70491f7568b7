// A content transfer encoding, known to the writers by its type number only.
#pragma once

namespace Kestrow
{
namespace Mime
{

class ContentTransferEncoding
{
public:
    explicit ContentTransferEncoding(int type) : _type(type) {}
    virtual ~ContentTransferEncoding() = default;

    int type() const { return _type; }

private:
    int _type;
};

} // namespace Mime
} // namespace Kestrow
