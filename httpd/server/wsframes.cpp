/*
 * Reads and writes binary frame heads and builds the two handshake lines. Parsing copies the first
 * bytes and takes nothing from the input, so a caller with an incomplete head simply builds a new
 * Fragment when more has come. Both directions share one length rule: up to 125 in the second byte
 * itself, otherwise 126 or 127 there and the length in the next 2 or 8 bytes, high byte first.
 */
#include "httpd/server/wsframes.h"

#include "httpd/network/buffer.h"
#include "httpd/server/header.h"
#include "tls/base64.h"
#include "tls/openssl.h"

#include <cstring>

namespace Kestrow
{
namespace Httpd
{
namespace WS
{

Fragment::Fragment(const Kestrow::Network::Buffer &input)
{
    // The longest head: 2 bytes, 8 of extended length and 4 of masking key.
    unsigned char bytes[14];
    size_t got = input.copyto(reinterpret_cast<char *>(bytes), 0, sizeof bytes);
    if (got < 2) return;
    _final = bytes[0] & 0x80;
    _opcode = bytes[0] & 0x0f;
    _masked = bytes[1] & 0x80;
    uint8_t length = bytes[1] & 0x7f;
    size_t extended = length == 126 ? 2 : length == 127 ? 8 : 0;

    // refused from the first two bytes already: clients must mask, control frames are small
    if (!_masked || (_opcode >= Close && (!_final || length > 125)))
    {
        // Reported as complete although length and head size stay 0: the caller tests head() first
        // and would otherwise wait instead of refusing.
        _head = true;
        _refused = protocolError;
        return;
    }
    if (got < 2 + extended) return;
    _length = length;
    if (extended > 0)
    {
        _length = 0;
        for (size_t i = 0; i < extended; ++i) _length = (_length << 8) | bytes[2 + i];
    }
    _head = true;
    // The last 4 are the key, which may not have arrived yet; total() includes it, so waiting for
    // the whole frame covers it.
    _headSize = 2 + extended + 4;
    // a length with its top bit set, or above the limit, is never buffered
    if (_length > messageLimit) _refused = tooBig;
}

Command::Command(uint8_t opcode, uint64_t size, bool final)
{
    _bytes[0] = static_cast<unsigned char>(opcode | (final ? 0x80 : 0));
    if (size < 126)
    {
        _bytes[1] = static_cast<unsigned char>(size);
        _size = 2;
        return;
    }
    size_t extended = size < 65536 ? 2 : 8;
    _bytes[1] = extended == 2 ? 126 : 127;
    // A size of 300 (0x012c) gives 126, 01, 2c; 65536 no longer fits two bytes and takes eight.
    for (size_t i = 0; i < extended; ++i) _bytes[2 + i] = static_cast<unsigned char>(size >> (8 * (extended - 1 - i)));
    _size = 2 + extended;
}

std::string Confirmation::accept(const char *key)
{
    std::string text = std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[20];
    Kestrow::OpenSSL::SHA1(reinterpret_cast<const unsigned char *>(text.data()), text.size(), digest);
    return Kestrow::OpenSSL::Base64::encode(digest, sizeof digest, false);
}

Confirmation::Confirmation(const Header &header)
{
    const char *key = header.get("sec-websocket-key");
    if (key == nullptr) return;
    _text = "Sec-WebSocket-Accept: " + accept(key) + "\r\n";
}

Protocol::Protocol(const Header &header)
{
    const char *protocol = header.get("sec-websocket-protocol");
    if (protocol == nullptr) return;
    _text = std::string("Sec-WebSocket-Protocol: ") + protocol + "\r\n";
}

} // namespace WS
} // namespace Httpd
} // namespace Kestrow
