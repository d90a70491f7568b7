// Frame classes: the octets they write against python3-pika's, and a round
// trip of every class through writer and reader.
#include <endian.h>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <gtest/gtest.h>
#include "amqp/frames/allframes.h"
#include "amqp/tests/framecases.h"
#include "amqp/tests/stringbuffer.h"

namespace AMQP
{
namespace Test
{
namespace
{

// The loop variable is unsigned so that octets from 0x80 up give an index of 0 to 15: 0xCE gives
// 12 and 14, hence "ce". With a signed char the shift would give a negative index.
std::string hex(const std::string &octets)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : octets)
    {
        text.push_back(digits[c >> 4]);
        text.push_back(digits[c & 15]);
    }
    return text;
}

// Takes two digits at a time, so a single digit left at the end is dropped. std::stoi throws
// std::invalid_argument if a pair doesn't start with a number.
std::string unhex(const std::string &text)
{
    std::string octets;
    for (size_t i = 0; i + 1 < text.size(); i += 2) octets.push_back(char(std::stoi(text.substr(i, 2), nullptr, 16)));
    return octets;
}

// name -> octets, from the file that vectors/make_method_vectors.py writes
const std::map<std::string, std::string> &methodVectors()
{
    // Runs once, at the first call, and later calls share the map. A file that can't be opened
    // raises no error here but leaves the map empty, which is why the test below asserts that it
    // isn't.
    static const std::map<std::string, std::string> vectors = [] {
        std::map<std::string, std::string> result;
        std::ifstream file(std::string(TEST_DATA_DIR) + "/vectors/method_vectors.txt");
        // Names and octets are read as alternating words, so a name without octets would shift
        // every pair after it. If a name occurs twice, the last one counts.
        std::string name, text;
        while (file >> name >> text) result[name] = unhex(text);
        return result;
    }();
    return vectors;
}

// The size follows one octet of type and two of channel, so octets must hold at least 7. The field
// starts at offset 3, which isn't aligned for a uint32_t, hence the memcpy. It's in network order:
// 00 00 00 1a gives 26.
uint32_t payloadSizeField(const std::string &octets)
{
    uint32_t size;
    std::memcpy(&size, octets.data() + 3, sizeof size);
    return be32toh(size);
}

// Checks coverage both ways: each case needs a vector, and each vector needs a case, so neither
// list can grow without the other.
TEST(FrameVectors, EveryCaseWritesWhatPikaWrites)
{
    const auto &vectors = methodVectors();
    ASSERT_FALSE(vectors.empty()) << "vectors/method_vectors.txt not read";
    // The protocol header counts as covered from the start because it has its own test below and
    // isn't in the case list.
    std::set<std::string> covered{"protocol-header"};
    for (const FrameCase &c : frameCases())
    {
        SCOPED_TRACE(c.name);
        auto found = vectors.find(c.name);
        // Must be an assertion that ends the test, since found is dereferenced below.
        ASSERT_NE(found, vectors.end());
        covered.insert(c.name);
        EXPECT_EQ(hex(serialise(*c.build())), hex(found->second));
        // the reader takes pika's octets to a frame that writes them again
        EXPECT_EQ(hex(c.reread(found->second)), hex(found->second));
    }
    for (const auto &vector : vectors) EXPECT_TRUE(covered.count(vector.first)) << "no case for " << vector.first;
}

TEST(FrameVectors, ProtocolHeader)
{
    ProtocolHeaderFrame frame(0, 9, 1);
    EXPECT_EQ(serialise(frame), methodVectors().at("protocol-header"));
    // The length is given because the literal contains zero octets. Without it the string would
    // end after "AMQP".
    EXPECT_EQ(serialise(frame), std::string("AMQP\x00\x00\x09\x01", 8));
    EXPECT_EQ(frame.totalSize(), 8u);
    EXPECT_FALSE(frame.needsSeparator());
    EXPECT_TRUE(frame.partOfHandshake());
    EXPECT_FALSE(frame.partOfShutdown());
}

TEST(FrameRoundTrip, EveryFrameClass)
{
    for (const FrameCase &c : frameCases())
    {
        SCOPED_TRACE(c.name);
        auto frame = c.build();
        // The reference cast throws std::bad_cast if a case builds a frame that isn't an ExtFrame.
        const auto &ext = dynamic_cast<const ExtFrame &>(*frame);
        std::string octets = serialise(*frame);

        // the size is known before writing and the envelope tells it
        ASSERT_EQ(octets.size(), frame->totalSize());
        // The 8 octets are the 7 of type, channel and size plus the end octet. The payload size is
        // widened first so that the sum can't wrap at 32 bits.
        EXPECT_EQ(uint64_t(ext.payloadSize()) + 8, frame->totalSize());
        EXPECT_EQ(payloadSizeField(octets), ext.payloadSize());
        EXPECT_EQ(uint8_t(octets[0]), ext.type());
        // The cast matters where char is signed: there the octet 0xCE reads as -50 and would not
        // equal 206.
        EXPECT_EQ(uint8_t(octets.back()), 0xCE);

        EXPECT_TRUE(frame->needsSeparator());
        EXPECT_EQ(frame->synchronous(), c.flags.synchronous);
        EXPECT_EQ(frame->partOfHandshake(), c.flags.handshake);
        EXPECT_EQ(frame->partOfShutdown(), c.flags.shutdown);

        EXPECT_EQ(hex(c.reread(octets)), hex(octets));
    }
}

// Sums are written as fixed part plus text. A method payload starts with 4 octets of class and
// method id. Publish adds a reserved short, two length octets and one octet of flags, which makes
// 9, then "ex" and "key.1", 16 in all. A content header has 2 + 2 + 8 octets of class, weight and
// body size, then 2 of flags.
TEST(FrameRoundTrip, KnownPayloadSizes)
{
    struct Case
    {
        const char *what;
        std::function<uint32_t()> payloadSize;
        uint32_t expected;
    } cases[] = {
        {"publish", [] { return BasicPublishFrame(1, "ex", "key.1", false, false).payloadSize(); }, 9 + 2 + 5},
        {"ack", [] { return BasicAckFrame(1, 5, true).payloadSize(); }, 13},
        {"nack", [] { return BasicNackFrame(1, 5, true, true).payloadSize(); }, 13},
        {"reject", [] { return BasicRejectFrame(1, -5, true).payloadSize(); }, 13},
        {"channel open", [] { return ChannelOpenFrame(1).payloadSize(); }, 5},
        {"channel close", [] { return ChannelCloseFrame(1, 200, "bye", 0, 0).payloadSize(); }, 11 + 3},
        {"connection close", [] { return ConnectionCloseFrame(0, "shutdown", 0, 0).payloadSize(); }, 11 + 8},
        {"header", [] { return BasicHeaderFrame(1, MetaData(), 5).payloadSize(); }, 12 + 2},
        {"heartbeat", [] { return HeartbeatFrame().payloadSize(); }, 0},
    };
    for (const auto &c : cases) EXPECT_EQ(c.payloadSize(), c.expected) << c.what;
}

// Negative arguments keep their two's complement bits and read back unsigned: -2 becomes 2^64 - 2,
// and the 16-bit -32768 becomes 32768.
TEST(FrameRoundTrip, SignedArgumentsAreWrittenAsTheirBits)
{
    EXPECT_EQ(BasicRejectFrame(1, -2, false).deliveryTag(), 0xFFFFFFFFFFFFFFFEu);
    EXPECT_EQ(BasicQosFrame(1, -32768, false).prefetchCount(), 0x8000);
}

// A short string has one octet for its length, so 255 is its limit. The size calculation and the
// writer must cut at the same place, or totalSize would differ from what is written.
TEST(FrameRoundTrip, ShortStringsLongerThan255AreCutConsistently)
{
    std::string longName(300, 'q');
    QueueDeclareFrame frame(1, longName, false, true, false, false, false, Table());
    std::string octets = serialise(frame);
    ASSERT_EQ(octets.size(), frame.totalSize());

    StringBuffer buffer(octets);
    ReceivedFrame received(buffer, 0);
    auto read = readFrame<QueueDeclareFrame>(received);
    EXPECT_EQ(read.name(), longName.substr(0, 255));
    // The flags come after the name, so a correct value here shows that the reader found the end
    // of the cut name.
    EXPECT_TRUE(read.durable());
}

TEST(FrameRoundTrip, EnvelopeGivesHeaderItsPropertiesAndBodySize)
{
    // The array has an eleventh octet, the terminating zero, which the explicit size of 10 leaves
    // out.
    const char body[] = "0123456789";
    Envelope envelope(body, 10);
    envelope.setContentType("text/plain");
    envelope.setDeliveryMode(2);
    BasicHeaderFrame frame(4, envelope);
    EXPECT_EQ(frame.bodySize(), 10u);
    EXPECT_EQ(frame.metaData().contentType(), "text/plain");
    // class 60, weight 0, body size 10, flags 0x9000, "text/plain", mode 2
    EXPECT_EQ(hex(serialise(frame)), "0200040000001a"
                                     "003c"
                                     "0000"
                                     "000000000000000a"
                                     "9000"
                                     "0a746578742f706c61696e"
                                     "02"
                                     "ce");
}

TEST(FrameRoundTrip, PublishFramesReferToTheSendersNamesAndPropertiesAndCopiesOwnThem)
{
    // a publish copies nothing of what the sender keeps alive for the call; a copy of such a frame
    // keeps its own, so that it outlives the sender's (AddressSanitizer sees a read of freed names)
    auto names = std::make_unique<std::string>("orders.eu.de.berlin.longer-than-fifteen");
    auto envelope = std::make_unique<Envelope>("body", 4);
    envelope->setContentType("application/json");
    envelope->setMessageID("msg-000000000000000001");

    BasicPublishFrame publish(3, *names, *names, false, false);
    BasicHeaderFrame header(3, *envelope);
    // Comparing addresses, not text, shows that nothing was copied.
    EXPECT_EQ(publish.routingKey().data(), names->data());
    EXPECT_EQ(&header.metaData(), envelope.get());
    // The expected octets have to be taken while the sender's objects still exist. After the
    // resets below, publish and header refer to freed memory and only the copies may be used.
    std::string publishOctets = serialise(publish), headerOctets = serialise(header);

    BasicPublishFrame publishCopy(publish);
    BasicHeaderFrame headerCopy(header);
    names.reset();
    envelope.reset();
    EXPECT_EQ(serialise(publishCopy), publishOctets);
    EXPECT_EQ(serialise(headerCopy), headerOctets);
    EXPECT_EQ(headerCopy.metaData().messageID(), "msg-000000000000000001");
}

// The frame stores a pointer and a size, so body has to outlive it. The octets written are the
// 4097 of the body plus 8 of envelope, with the payload at offset 7.
TEST(FrameRoundTrip, BodyFrameRefersToTheSendersOctets)
{
    std::string body(4097, 'b');
    BodyFrame frame(2, body.data(), uint32_t(body.size()));
    EXPECT_EQ(frame.payload(), body.data());
    std::string octets = serialise(frame);
    EXPECT_EQ(octets.size(), 4097u + 8);
    EXPECT_EQ(octets.substr(7, 4097), body);
}

} // namespace
} // namespace Test
} // namespace AMQP
