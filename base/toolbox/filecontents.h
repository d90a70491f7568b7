/**
 *  The whole content of one file, read when the object is made. A plain
 *  value; one thread at a time.
 */
#pragma once

#include <string>

namespace Kestrow
{
namespace Toolbox
{

class FileContents
{
public:
    /**
     *  Read all of the file; a file that cannot be read gives what was read
     *  of it, which may be nothing.
     */
    explicit FileContents(const std::string &file);
    virtual ~FileContents() = default;

    const std::string &str() const { return _data; }
    const char *data() const { return _data.data(); }
    size_t size() const { return _data.size(); }

private:
    std::string _data;
};

} // namespace Toolbox
} // namespace Kestrow
