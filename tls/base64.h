#pragma once
// Base64 (RFC 4648, standard alphabet, "=" padding) through OpenSSL's base64 filter. Any thread.
#include <string>

namespace Kestrow
{
namespace OpenSSL
{
namespace Base64
{

// The Base64 text of size bytes (size below 2^31): one line, or with newlines lines of 64
// characters each ended by a line feed. The empty string when OpenSSL refuses a write; throws
// the missing-method std::runtime_error without OpenSSL.
std::string encode(const void *data, size_t size, bool newlines);

} // namespace Base64
} // namespace OpenSSL
} // namespace Kestrow
