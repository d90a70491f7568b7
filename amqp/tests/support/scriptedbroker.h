#pragma once
// An in-memory broker for tests of the connection engine: it is the
// connection's handler, keeps every byte the client writes and reads them
// back as frames with the frame classes, and feeds the connection frames
// built with the frame classes or written by hand, as a transport would.
// Hooks let a test act (destroy the connection, say) inside each callback.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "amqp/connection.h"
#include "amqp/connectionhandler.h"
#include "amqp/frames/extframe.h"
#include "amqp/frames/frame.h"
#include "amqp/table.h"

namespace AMQP
{
namespace Test
{

// One frame the client wrote.
struct WrittenFrame
{
    std::string octets; // as written, envelope and end octet included
    uint8_t type = 0;
    uint16_t channel = 0;
    uint16_t classID = 0; // method frames only
    uint16_t methodID = 0;
    std::string payload;             // the octets between the envelope header and the end octet
    std::shared_ptr<ExtFrame> frame; // decoded; a body frame refers to payload

    bool is(uint16_t klass, uint16_t method) const { return type == 1 && classID == klass && methodID == method; }

    // The decoded frame; throws std::bad_cast for another class.
    template <typename FrameType>
    const FrameType &as() const
    {
        return dynamic_cast<const FrameType &>(*frame);
    }
};

class ScriptedBroker : public ConnectionHandler
{
public:
    // Every byte handed to onData, in order, and the number of onData calls.
    std::string written;
    size_t writes = 0;
    // The events of the other callbacks, as "ready", "closed", "error:TEXT",
    // "blocked:REASON", "unblocked", "heartbeat", "properties", "negotiate:N".
    std::vector<std::string> events;

    // What the test's client properties hook and heartbeat answer are.
    std::function<void(const Table &server, Table &client)> properties;
    uint16_t heartbeat = 0;

    // Run after the event is recorded; the connection may be destroyed in them.
    std::function<void(Connection *)> whenReady;
    std::function<void(Connection *, const char *)> whenError;
    std::function<void(Connection *)> whenClosed;
    std::function<void(Connection *)> whenProperties;
    std::function<void(Connection *)> whenNegotiate;
    std::function<void(Connection *)> whenBlocked;
    std::function<void(Connection *)> whenHeartbeat;
    // Run after the bytes are kept; only the drain of the queued frames
    // allows the connection to be destroyed here.
    std::function<void(Connection *)> whenData;

    // The frames written since the last call (the protocol header is skipped
    // and checked); throws std::logic_error on octets that are no frame.
    std::vector<WrittenFrame> take();
    // Every frame written so far.
    const std::vector<WrittenFrame> &frames();

    // The octets a frame writes.
    static std::string encode(const Frame &frame);
    static std::string encode(const std::vector<const Frame *> &frames);

    // Hands octets to parse as a transport does: what was not consumed is
    // kept and offered again with the next octets. Returns the octets parse
    // consumed in this call. The connection is not touched after parse.
    uint64_t feed(Connection &connection, const std::string &octets);
    uint64_t feed(Connection &connection, const Frame &frame) { return feed(connection, encode(frame)); }
    // Octets held back since the last parse.
    const std::string &held() const { return _held; }

    // Forgets everything written, held and recorded, for a new connection.
    void reset();

    // The broker's side of the handshake: start, tune with these limits,
    // open-ok. The frames the client wrote stay in the log.
    void handshake(Connection &connection, uint16_t channelMax = 0, uint32_t frameMax = 131072, uint16_t heartbeat = 0);
    // Opens a channel the broker side: open-ok for the given id.
    void openOk(Connection &connection, uint16_t channel);

    // ConnectionHandler.
    void onProperties(Connection *connection, const Table &server, Table &client) override;
    uint16_t onNegotiate(Connection *connection, uint16_t interval) override;
    void onData(Connection *connection, const char *buffer, size_t size) override;
    void onHeartbeat(Connection *connection) override;
    void onError(Connection *connection, const char *message) override;
    void onReady(Connection *connection) override;
    void onClosed(Connection *connection) override;
    void onBlocked(Connection *connection, const char *reason) override;
    void onUnblocked(Connection *connection) override;

private:
    void decode();

    std::vector<WrittenFrame> _frames;
    size_t _decoded = 0; // octets of written read back
    size_t _taken = 0;   // frames handed out by take
    std::string _held;
};

// The octets of a hexadecimal text; blanks are skipped.
std::string hex(const std::string &text);

} // namespace Test
} // namespace AMQP
