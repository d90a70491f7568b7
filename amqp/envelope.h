#pragma once
// Message properties plus a body to publish. The body is not owned: the
// caller keeps its octets alive while the envelope is used, or hands in a
// shared owner of them, which lets the transport send a large body from
// where it lies after the publish has returned. One thread.
#include <cstdint>
#include <memory>
#include <utility>
#include "amqp/metadata.h"

namespace AMQP
{

class Envelope : public MetaData
{
public:
    // No property present; body refers to the caller's octets.
    Envelope(const char *body, uint64_t bodySize) : _body(body), _bodySize(bodySize) {}
    // The same, with owner keeping the body's octets alive and unchanged for as long as it is held.
    Envelope(const char *body, uint64_t bodySize, std::shared_ptr<const void> owner)
        : _body(body), _bodySize(bodySize), _owner(std::move(owner))
    {}
    // Copies the properties and the body pointer and size, not the octets.
    Envelope(const Envelope &other) = default;
    Envelope &operator=(const Envelope &other) = default;

    const char *body() const { return _body; }
    uint64_t bodySize() const { return _bodySize; }
    // The body's shared owner; empty when the caller keeps the body alive itself.
    const std::shared_ptr<const void> &owner() const { return _owner; }

protected:
    const char *_body;
    uint64_t _bodySize;
    std::shared_ptr<const void> _owner;
};

} // namespace AMQP
