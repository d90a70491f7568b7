#pragma once
// The eight octets that open a connection: "AMQP", 0 and three version octets.
// It has no envelope and no end octet. Same thread as its connection.
#include <cstdint>
#include "amqp/frames/frame.h"

namespace AMQP
{

class ProtocolHeaderFrame : public Frame
{
public:
    ProtocolHeaderFrame(uint8_t major, uint8_t minor, uint8_t revision) : _version{major, minor, revision} {}

    uint64_t totalSize() const override { return 8; }
    bool needsSeparator() const override { return false; }
    bool partOfHandshake() const override { return true; }

    void fill(OutBuffer &buffer) const override;

private:
    char _protocol[4] = {'A', 'M', 'Q', 'P'};
    uint8_t _version[3];
};

} // namespace AMQP
