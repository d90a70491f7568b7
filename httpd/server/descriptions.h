// The reason phrases of HTTP status codes.
#pragma once

#include <map>

namespace Kestrow
{
namespace Httpd
{

class Descriptions
{
public:
    Descriptions();
    virtual ~Descriptions() = default;

    // the phrase of a code, "Unknown" for a code not in the table
    const char *get(int code) const;

    // the one table, made on first use
    static const Descriptions &instance();

private:
    std::map<int, const char *> _phrases;
};

} // namespace Httpd
} // namespace Kestrow
