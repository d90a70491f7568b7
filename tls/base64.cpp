#include "tls/base64.h"

#include <climits>

#include "tls/openssl.h"

namespace Kestrow
{
namespace OpenSSL
{
namespace Base64
{

std::string encode(const void *data, size_t size, bool newlines)
{
    BIO *filter = BIO_new(BIO_f_base64());
    if (filter == nullptr) return {};
    if (!newlines) BIO_set_flags(filter, BIO_FLAGS_BASE64_NO_NL);
    BIO *memory = BIO_new(BIO_s_mem());
    if (memory == nullptr)
    {
        BIO_free(filter);
        return {};
    }
    BIO_push(filter, memory);

    auto release = [&] {
        BIO_free(memory);
        BIO_free(filter);
    };
    const char *bytes = static_cast<const char *>(data);
    size_t written = 0;
    while (written < size)
    {
        size_t rest = size - written;
        int result = BIO_write(filter, bytes + written, rest > size_t(INT_MAX) ? INT_MAX : int(rest));
        if (result > 0)
        {
            written += size_t(result);
            continue;
        }
        if (BIO_test_flags(filter, BIO_FLAGS_SHOULD_RETRY) != 0) continue;
        release();
        return {};
    }
    // the last group, with its closing "="
    BIO_ctrl(filter, BIO_CTRL_FLUSH, 0, nullptr);
    char *text = nullptr;
    long length = BIO_ctrl(memory, BIO_CTRL_INFO, 0, &text);
    std::string result = length > 0 && text != nullptr ? std::string(text, size_t(length)) : std::string();
    release();
    return result;
}

} // namespace Base64
} // namespace OpenSSL
} // namespace Kestrow
