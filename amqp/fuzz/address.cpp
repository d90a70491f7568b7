// Fuzz target: a broker address as the options give it. Whatever the text, it parses or is
// refused with the scheme message, and every part of a parsed address can be read.
#include "amqp/address.h"
#include "amqp/login.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // the parser is given a NUL-terminated text, as the service passes a string
    std::string text(reinterpret_cast<const char *>(data), size);
    try
    {
        AMQP::Address address(text.c_str(), text.size());
        if (address.secure() != (text.compare(0, 8, "amqps://") == 0)) abort();
        (void)address.login().saslPlain();
        (void)address.hostname().size();
        (void)address.port();
        if (address.vhost().empty()) abort();
        (void)address.option("connectTimeout", 5);
        (void)address.option("connectionOrder");
    }
    catch (const std::runtime_error &)
    {
        if (text.compare(0, 7, "amqp://") == 0 || text.compare(0, 8, "amqps://") == 0) abort();
    }
    return 0;
}
