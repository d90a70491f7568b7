/*
 * Plays the broker towards a client connection in tests and reads back what the client wrote.
 * Octets for the client go through feed into the connection's parser. What the connection hands to
 * onData gathers in written, while the other callbacks log a text in events; a hook, where one is
 * set, runs after that. frames and take decode written on demand, first the protocol header and
 * then frame by frame, and go on from where the last decoding stopped.
 */
#include "amqp/tests/support/scriptedbroker.h"
#include <cctype>
#include <map>
#include <stdexcept>
#include "amqp/copiedbuffer.h"
#include "amqp/frames/allframes.h"
#include "amqp/frames/receivedframe.h"
#include "amqp/reducedbuffer.h"
#include "amqp/stringfield.h"
#include "amqp/tests/stringbuffer.h"

namespace AMQP
{
namespace Test
{

namespace
{

using Factory = std::shared_ptr<ExtFrame> (*)(ReceivedFrame &);

// The frame's constructor reads its arguments from where received stands, so the class and method
// ids must have been read before.
template <typename FrameType>
std::shared_ptr<ExtFrame> make(ReceivedFrame &received)
{
    return std::make_shared<FrameType>(received);
}

// Packs both ids into one map key: class 60 and method 40 give 60 * 65536 + 40 = 3932200. The
// class is widened first, since a uint16_t promoted to int could be shifted into the sign bit.
constexpr uint32_t key(uint16_t klass, uint16_t method)
{
    return uint32_t(klass) << 16 | method;
}

// Every method a client may write, and the ones both sides write.
const std::map<uint32_t, Factory> &methods()
{
    static const std::map<uint32_t, Factory> table = {
        {key(10, 11), &make<ConnectionStartOKFrame>}, {key(10, 21), &make<ConnectionSecureOKFrame>},
        {key(10, 31), &make<ConnectionTuneOKFrame>},  {key(10, 40), &make<ConnectionOpenFrame>},
        {key(10, 50), &make<ConnectionCloseFrame>},   {key(10, 51), &make<ConnectionCloseOKFrame>},
        {key(20, 10), &make<ChannelOpenFrame>},       {key(20, 20), &make<ChannelFlowFrame>},
        {key(20, 40), &make<ChannelCloseFrame>},      {key(20, 41), &make<ChannelCloseOKFrame>},
        {key(40, 10), &make<ExchangeDeclareFrame>},   {key(40, 20), &make<ExchangeDeleteFrame>},
        {key(40, 30), &make<ExchangeBindFrame>},      {key(40, 40), &make<ExchangeUnbindFrame>},
        {key(50, 10), &make<QueueDeclareFrame>},      {key(50, 20), &make<QueueBindFrame>},
        {key(50, 30), &make<QueuePurgeFrame>},        {key(50, 40), &make<QueueDeleteFrame>},
        {key(50, 50), &make<QueueUnbindFrame>},       {key(60, 10), &make<BasicQosFrame>},
        {key(60, 20), &make<BasicConsumeFrame>},      {key(60, 30), &make<BasicCancelFrame>},
        {key(60, 40), &make<BasicPublishFrame>},      {key(60, 70), &make<BasicGetFrame>},
        {key(60, 80), &make<BasicAckFrame>},          {key(60, 90), &make<BasicRejectFrame>},
        {key(60, 110), &make<BasicRecoverFrame>},     {key(60, 120), &make<BasicNackFrame>},
        {key(85, 10), &make<ConfirmSelectFrame>},     {key(90, 10), &make<TransactionSelectFrame>},
        {key(90, 20), &make<TransactionCommitFrame>}, {key(90, 30), &make<TransactionRollbackFrame>},
    };
    return table;
}

} // namespace

// Gathers all digits before pairing them, so spaces and newlines may stand anywhere: "01 0000"
// gives three octets. Another character or an odd number of digits throws std::invalid_argument.
std::string hex(const std::string &text)
{
    std::string octets, digits;
    for (char c : text)
    {
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits.push_back(c);
        else if (c != ' ' && c != '\n')
            throw std::invalid_argument("not hex: " + text);
    }
    if (digits.size() % 2) throw std::invalid_argument("odd hex: " + text);
    for (size_t i = 0; i < digits.size(); i += 2) octets.push_back(char(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return octets;
}

std::string ScriptedBroker::encode(const Frame &frame)
{
    CopiedBuffer buffer(frame);
    return std::string(buffer.data(), buffer.size());
}

std::string ScriptedBroker::encode(const std::vector<const Frame *> &frames)
{
    std::string octets;
    for (const Frame *frame : frames) octets += encode(*frame);
    return octets;
}

// Starts at _decoded and returns at an incomplete frame, which a later call tries again when more
// has been written.
void ScriptedBroker::decode()
{
    if (_decoded == 0)
    {
        if (written.size() < 8) return;
        if (written.compare(0, 8, std::string("AMQP\0\0\x09\x01", 8)) != 0)
        {
            throw std::logic_error("the client did not open with the protocol header");
        }
        _decoded = 8;
    }
    while (_decoded < written.size())
    {
        StringBuffer rest(written.substr(_decoded));
        ReceivedFrame received(rest, 0);
        if (!received.complete()) return;
        WrittenFrame frame;
        frame.octets = written.substr(_decoded, received.totalSize());
        frame.type = received.type();
        frame.channel = received.channel();
        // Skips the seven header octets and leaves off the end octet. No frame object is made for
        // a body, type 3, so its content is read from here.
        frame.payload = frame.octets.substr(7, received.payloadSize());
        if (frame.type == 1)
        {
            frame.classID = received.nextUint16();
            frame.methodID = received.nextUint16();
            auto found = methods().find(key(frame.classID, frame.methodID));
            if (found == methods().end())
            {
                throw std::logic_error("the client wrote method " + std::to_string(frame.classID) + "." +
                                       std::to_string(frame.methodID));
            }
            frame.frame = found->second(received);
        }
        else if (frame.type == 2)
        {
            frame.classID = received.nextUint16();
            frame.frame = std::make_shared<BasicHeaderFrame>(received);
        }
        else if (frame.type == 8)
        {
            frame.frame = std::make_shared<HeartbeatFrame>(received);
        }
        else if (frame.type != 3)
        {
            throw std::logic_error("the client wrote frame type " + std::to_string(frame.type));
        }
        // Moves on only once the frame is decoded, so one that throws is met again by the next
        // call.
        _decoded += received.totalSize();
        _frames.push_back(std::move(frame));
    }
}

const std::vector<WrittenFrame> &ScriptedBroker::frames()
{
    decode();
    return _frames;
}

// Returns copies of the frames that no earlier take has returned; frames does not move _taken. If
// three frames were taken and one more is written, the next take returns just that one.
std::vector<WrittenFrame> ScriptedBroker::take()
{
    decode();
    std::vector<WrittenFrame> fresh(_frames.begin() + long(_taken), _frames.end());
    _taken = _frames.size();
    return fresh;
}

// Octets that parse does not consume stay in _held and go in front of the next feed, so a frame
// may be fed in pieces. The connection is not touched after parse.
uint64_t ScriptedBroker::feed(Connection &connection, const std::string &octets)
{
    _held += octets;
    // the transport's copy: parse may destroy the connection and this broker's hooks may run
    StringBuffer buffer(_held);
    uint64_t consumed = connection.parse(buffer);
    _held.erase(0, consumed);
    return consumed;
}

// _decoded and _taken are positions in written and _frames and must go back to 0 with them. What
// the client writes next must then open with the protocol header again. The hooks and heartbeat
// are kept.
void ScriptedBroker::reset()
{
    written.clear();
    writes = 0;
    events.clear();
    _frames.clear();
    _decoded = 0;
    _taken = 0;
    _held.clear();
}

// Feeds the broker's three frames in order without looking at the client's answers, which gather
// in written for the test to examine.
void ScriptedBroker::handshake(Connection &connection, uint16_t channelMax, uint32_t frameMax, uint16_t interval)
{
    Table server;
    server.set("product", LongString("scripted"));
    feed(connection, ConnectionStartFrame(0, 9, server, "PLAIN AMQPLAIN", "en_US"));
    feed(connection, ConnectionTuneFrame(channelMax, frameMax, interval));
    feed(connection, ConnectionOpenOKFrame());
}

void ScriptedBroker::openOk(Connection &connection, uint16_t channel)
{
    feed(connection, ChannelOpenOKFrame(channel));
}

void ScriptedBroker::onProperties(Connection *connection, const Table &server, Table &client)
{
    events.push_back("properties");
    if (properties) properties(server, client);
    if (whenProperties) whenProperties(connection);
}

// heartbeat is read after the hook has run, so whenNegotiate can still change the answer.
uint16_t ScriptedBroker::onNegotiate(Connection *connection, uint16_t interval)
{
    events.push_back("negotiate:" + std::to_string(interval));
    if (whenNegotiate) whenNegotiate(connection);
    return heartbeat;
}

// Appends before the hook runs, so that the hook can already decode these octets. writes counts
// calls, not frames.
void ScriptedBroker::onData(Connection *connection, const char *buffer, size_t size)
{
    written.append(buffer, size);
    ++writes;
    if (whenData) whenData(connection);
}

void ScriptedBroker::onHeartbeat(Connection *connection)
{
    events.push_back("heartbeat");
    if (whenHeartbeat) whenHeartbeat(connection);
}

void ScriptedBroker::onError(Connection *connection, const char *message)
{
    events.push_back(std::string("error:") + message);
    if (whenError) whenError(connection, message);
}

void ScriptedBroker::onReady(Connection *connection)
{
    events.push_back("ready");
    if (whenReady) whenReady(connection);
}

// The event is logged before the hook runs, so it stands ahead of events the hook itself causes,
// and the connection is not used after the hook.
void ScriptedBroker::onClosed(Connection *connection)
{
    events.push_back("closed");
    if (whenClosed) whenClosed(connection);
}

void ScriptedBroker::onBlocked(Connection *connection, const char *reason)
{
    events.push_back(std::string("blocked:") + reason);
    if (whenBlocked) whenBlocked(connection);
}

void ScriptedBroker::onUnblocked(Connection *)
{
    events.push_back("unblocked");
}

} // namespace Test
} // namespace AMQP
