// Fuzz target: a content-type header value as a client sends it: the type, the parameters with
// their quoted strings, comments and RFC 2231 sections and charsets, parsed loosely and strictly;
// whatever parses is looked up, and looked up again after a parameter is set.
#include "httpd/mime/contenttype.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace
{

void use(const Kestrow::Mime::ContentType &type)
{
    (void)type.type().main("text");
    (void)type.type().sub("plain");
    (void)type.type().equals("multipart/form-data");
    (void)type.defaultName();
    (void)type.params().get("charset");
    (void)type.params().get("boundary");
    for (const auto &param : type.params().list())
    {
        // the key is a view into the text, not terminated
        std::string name(param->key().name(), param->key().length());
        (void)type.params().get(name.c_str());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // a header value is a NUL-terminated text in the request head; the parser is given its size
    std::string text(reinterpret_cast<const char *>(data), size);
    for (bool strict : {false, true})
    {
        try
        {
            Kestrow::Mime::ContentType type(text.c_str(), text.size(), strict);
            use(type);
            type.params().set("charset", "utf-8");
            use(type);
        }
        catch (const std::runtime_error &)
        {}
    }
    return 0;
}
