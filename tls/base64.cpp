#include "tls/base64.h"

#include <climits>

#include "tls/bio.h"
#include "tls/openssl.h"

namespace Kestrow
{
namespace OpenSSL
{
namespace Base64
{

std::string encode(const void *data, size_t size, bool newlines)
{
    // owned from the moment they exist, so that a forwarder that throws frees them too; the
    // memory BIO goes first, then the filter
    Bio filter(BIO_new(BIO_f_base64()));
    if (filter.get() == nullptr) return {};
    if (!newlines) BIO_set_flags(filter.get(), BIO_FLAGS_BASE64_NO_NL);
    Bio memory(BIO_new(BIO_s_mem()));
    if (memory.get() == nullptr) return {};
    BIO_push(filter.get(), memory.get());

    const char *bytes = static_cast<const char *>(data);
    size_t written = 0;
    while (written < size)
    {
        size_t rest = size - written;
        int result = BIO_write(filter.get(), bytes + written, rest > size_t(INT_MAX) ? INT_MAX : int(rest));
        if (result > 0)
        {
            written += size_t(result);
            continue;
        }
        if (BIO_test_flags(filter.get(), BIO_FLAGS_SHOULD_RETRY) != 0) continue;
        return {};
    }
    // the last group, with its closing "="
    BIO_ctrl(filter.get(), BIO_CTRL_FLUSH, 0, nullptr);
    char *text = nullptr;
    long length = BIO_ctrl(memory.get(), BIO_CTRL_INFO, 0, &text);
    return length > 0 && text != nullptr ? std::string(text, size_t(length)) : std::string();
}

} // namespace Base64
} // namespace OpenSSL
} // namespace Kestrow
