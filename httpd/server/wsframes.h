// The pieces of WebSocket framing (RFC 6455): the head of a received frame, the head of an
// outgoing frame, and the handshake's accept and protocol lines. Used by one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Kestrow
{
namespace Network
{
class Buffer;
} // namespace Network

namespace Httpd
{

class Header;

namespace WS
{

enum Opcode : uint8_t
{
    Continuation = 0,
    Text = 1,
    Data = 2,
    Close = 8,
    Ping = 9,
    Pong = 10,
};

// the largest frame payload and the largest reassembled message taken from a peer
const uint64_t messageLimit = 16 * 1024 * 1024;

// close codes for refused frames
const uint16_t protocolError = 1002;
const uint16_t tooBig = 1009;
const uint16_t internalError = 1011;

// one received frame, read from the head bytes at the start of the input; the frame is judged as
// soon as its head is there, before its payload has arrived
class Fragment
{
public:
    explicit Fragment(const Kestrow::Network::Buffer &input);
    virtual ~Fragment() = default;

    // the head is complete (else wait for more input)
    bool head() const { return _head; }

    // the close code that refuses the frame, or 0
    uint16_t refused() const { return _refused; }

    bool final() const { return _final; }
    uint8_t opcode() const { return _opcode; }
    bool masked() const { return _masked; }
    uint64_t length() const { return _length; }

    // bytes of the head with the masking key, and of the whole frame
    size_t headSize() const { return _headSize; }
    uint64_t total() const { return _headSize + _length; }

private:
    bool _head = false;
    uint16_t _refused = 0;
    bool _final = false;
    uint8_t _opcode = 0;
    bool _masked = false;
    uint64_t _length = 0;
    size_t _headSize = 0;
};

// the head of an outgoing, unmasked frame: up to 10 bytes
class Command
{
public:
    Command(uint8_t opcode, uint64_t size, bool final);
    virtual ~Command() = default;

    const char *data() const { return reinterpret_cast<const char *>(_bytes); }
    size_t size() const { return _size; }

private:
    unsigned char _bytes[10];
    size_t _size = 0;
};

// "Sec-WebSocket-Accept: " with the accept value of the request's key, or nothing without a key;
// throws the OpenSSL toolkit's std::runtime_error when OpenSSL is missing
class Confirmation
{
public:
    explicit Confirmation(const Header &header);
    virtual ~Confirmation() = default;

    // the accept value of a key: the Base64 text of the SHA-1 digest of the key and the GUID
    static std::string accept(const char *key);

    const std::string &text() const { return _text; }

private:
    std::string _text;
};

// "Sec-WebSocket-Protocol: " with the request's value, or nothing without one
class Protocol
{
public:
    explicit Protocol(const Header &header);
    virtual ~Protocol() = default;

    const std::string &text() const { return _text; }

private:
    std::string _text;
};

} // namespace WS
} // namespace Httpd
} // namespace Kestrow
