#pragma once
// One serialised frame held on the heap, for frames that must wait in an
// output queue. Moveable, not copyable; used by the connection's thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include "amqp/outbuffer.h"

namespace AMQP
{

class CopiedBuffer : public OutBuffer
{
public:
    // Serialises frame (anything with totalSize(), fill(OutBuffer&),
    // needsSeparator() and synchronous()) into exactly totalSize() octets.
    template <typename FrameType>
    explicit CopiedBuffer(const FrameType &frame)
        : _capacity(frame.totalSize()), _storage(new char[_capacity]), _synchronous(frame.synchronous())
    {
        frame.fill(*this);
        if (frame.needsSeparator()) add(uint8_t(0xCE));
    }

    // Takes the storage over; the source is left empty.
    CopiedBuffer(CopiedBuffer &&other) noexcept;
    CopiedBuffer &operator=(CopiedBuffer &&other) noexcept;
    CopiedBuffer(const CopiedBuffer &) = delete;
    CopiedBuffer &operator=(const CopiedBuffer &) = delete;

    void append(const char *data, size_t size) override;

    const char *data() const { return _storage.get(); }
    size_t size() const { return _size; }
    bool synchronous() const { return _synchronous; }

private:
    size_t _capacity;
    std::unique_ptr<char[]> _storage;
    size_t _size = 0;
    bool _synchronous;
};

} // namespace AMQP
