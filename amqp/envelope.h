#pragma once
// Message properties plus a body to publish. The body is not owned: the
// caller keeps its octets alive while the envelope is used. One thread.
#include <cstdint>
#include "amqp/metadata.h"

namespace AMQP
{

class Envelope : public MetaData
{
public:
    // No property present; body refers to the caller's octets.
    Envelope(const char *body, uint64_t bodySize) : _body(body), _bodySize(bodySize) {}
    // Copies the properties and the body pointer and size, not the octets.
    Envelope(const Envelope &other) = default;
    Envelope &operator=(const Envelope &other) = default;

    const char *body() const { return _body; }
    uint64_t bodySize() const { return _bodySize; }

protected:
    const char *_body;
    uint64_t _bodySize;
};

} // namespace AMQP
