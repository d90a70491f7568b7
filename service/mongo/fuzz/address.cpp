// Fuzz target: the MongoDB storage value as the options give it: it splits into its three parts
// or is refused with a runtime error, and the parts are taken from the text as they stand.
#include "service/mongo/address.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    try
    {
        Mongo::Address address(text);
        if (text.compare(0, address.uri().size(), address.uri()) != 0) abort();
        if (address.database().find('?') != std::string::npos) abort();
        if (text.size() < address.uri().size() + 1 + address.collection().size()) abort();
    }
    catch (const std::runtime_error &)
    {}
    return 0;
}
