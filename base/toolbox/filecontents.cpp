#include "base/toolbox/filecontents.h"

#include <fstream>

namespace Kestrow
{
namespace Toolbox
{

FileContents::FileContents(const std::string &file)
{
    // istream::read turns a failing read (a directory, say) into badbit
    // instead of letting the buffer's exception out
    std::ifstream in(file, std::ios::binary);
    char chunk[65536];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) _data.append(chunk, in.gcount());
}

} // namespace Toolbox
} // namespace Kestrow
