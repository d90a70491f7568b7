// Bounded, seeded mutation runs of the head parser and of the connection's body readers: whatever
// the bytes, a clear answer or a clear error, and nothing read or written out of bounds.
#include "httpd/server/header.h"
#include "httpd/server/tests/support/fixture.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

using namespace Kestrow::Httpd;
using namespace Kestrow::Httpd::Testing;

// a few seconds at most, whatever the machine
const auto budget = std::chrono::seconds(3);

// Applies one to four random edits to a text. The generator is taken by reference so that its
// sequence runs on from call to call; with a fixed seed, round n yields the same text in every
// run.
std::string mutate(std::string text, std::mt19937 &random)
{
    static const char special[] = {'\r', '\n', ':', ' ', '\0', ',', '/', '.', ';', '0', 'f', '%', '\t'};
    int edits = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < edits; ++i)
    {
        // An empty text gives position 0, which avoids a modulo by zero and is still valid for the
        // insertions below. The cases that overwrite or erase check for an empty text themselves.
        size_t at = text.empty() ? 0 : random() % text.size();
        switch (random() % 6)
        {
        case 0:
            if (!text.empty()) text[at] = static_cast<char>(random());
            break;
        case 1: text.insert(at, 1, special[random() % sizeof special]); break;
        case 2:
            // Erases up to 8 bytes; erase stops at the end of the text by itself.
            if (!text.empty()) text.erase(at, 1 + random() % 8);
            break;
        // Doubles up to 31 bytes in place, which can repeat part of a line or a whole one.
        case 3: text.insert(at, text.substr(at, random() % 32)); break;
        // Makes numbers overflow: ten nines no longer fit in 32 bits, twenty no longer in 64. Next
        // to a length or a chunk size this tests the limits of its reader.
        case 4: text.insert(at, std::string(1 + random() % 20, '9')); break;
        default:
            if (!text.empty()) text[at] = special[random() % sizeof special];
            break;
        }
    }
    return text;
}

TEST(HttpFuzz, HeadParser)
{
    const std::vector<std::string> corpus = {
        "GET / HTTP/1.1\r\nHost: x\r\n\r\n",
        "POST /a?b=c HTTP/1.0\r\nContent-Length: 12\r\nConnection: keep-alive, close\r\n\r\n",
        "GET /ws HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: k\r\n"
        "Sec-WebSocket-Version: 13\r\nIf-None-Match: W/\"a\", *\r\n\r\n",
        "HEAD /x HTTP/1.1\r\nIf-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\nTransfer-Encoding: chunked\r\n\r\n",
    };
    std::mt19937 random(20240601);
    auto end = std::chrono::steady_clock::now() + budget;
    size_t parsed = 0, refused = 0;
    // Stops at whichever limit comes first, so a slow machine runs fewer rounds but the same ones.
    for (int round = 0; round < 200000 && std::chrono::steady_clock::now() < end; ++round)
    {
        std::string text = mutate(corpus[round % corpus.size()], random);
        // exactly as many bytes as the text, so that reading past it is caught
        std::vector<char> bytes(text.begin(), text.end());
        try
        {
            Header header(bytes.data(), bytes.size());
            Header copy(header);
            std::ostringstream out;
            // Writing out the copy reads through everything it holds. The questions after it are
            // asked for their reading alone; their results do not matter.
            copy.writeto(out);
            (void)header.keepalive();
            (void)header.chunked();
            (void)header.contentLength();
            (void)header.expect100continue();
            (void)header.websocket();
            (void)header.complete();
            for (const char *v = header.get("connection"); v != nullptr; v = header.next(v)) (void)*v;
            if (round % 50 == 0) (void)header.ifModifiedSince();
            ++parsed;
        }
        catch (const std::runtime_error &)
        {
            // Only a runtime_error counts as a clear refusal. Any other exception leaves the loop
            // and fails the test.
            ++refused;
        }
    }
    // Both counts must be above zero, or the edits were too harsh or too mild to exercise both
    // outcomes.
    EXPECT_GT(parsed, 0u);
    EXPECT_GT(refused, 0u);
}

TEST(HttpFuzz, BodyReaders)
{
    Fixture fixture(0);
    // The first body has a chunk with an extension, 1a being 26 letters. The second splits an
    // escape over two chunks, "b=%" and "41", so the decoder has to carry it across. The third
    // waits for a go-ahead before its 7 bytes.
    const std::vector<std::string> corpus = {
        "POST /u HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n1a;x=y\r\nabcdefghijklmnopqrstuvwxyz\r\n"
        "0\r\n\r\n",
        "POST /u HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\nTransfer-Encoding: chunked\r\n\r\n"
        "4\r\na=1&\r\n3\r\nb=%\r\n2\r\n41\r\n0\r\n\r\n",
        "POST /u HTTP/1.1\r\nContent-Length: 7\r\nExpect: 100-continue\r\n\r\na=1&b=2",
    };
    std::mt19937 random(7);
    auto end = std::chrono::steady_clock::now() + budget;
    int rounds = 0;
    for (; rounds < 10000 && std::chrono::steady_clock::now() < end; ++rounds)
    {
        std::string request = mutate(corpus[rounds % corpus.size()], random);
        // A connection for each round keeps leftover bytes of one request from being read as the
        // start of the next.
        Client client(fixture.port);
        client.send(request);
        // the end of the request: whatever is still awaited will not come
        shutdown(client.fd(), SHUT_WR);
        std::string answer = client.receive(2.);
        // No answer at all is accepted as well, as long as the connection is closed afterwards.
        if (!answer.empty())
        {
            // a mangled version is answered in kind (0.9 gets 0.9)
            EXPECT_EQ(answer.substr(0, 5), "HTTP/") << request;
            // Takes the three characters after the first space, so an interim 100 is what counts
            // when it comes first. Without a space, find gives npos, the addition wraps to 0, and
            // "HTT" fails the check below.
            const std::string status = answer.substr(answer.find(' ') + 1, 3);
            EXPECT_TRUE(status == "100" || status == "200" || status == "400" || status == "404" || status == "501" ||
                        status == "507")
                << answer;
        }
        EXPECT_TRUE(client.eof()) << request;
    }
    // More than 100 rounds in 3 seconds leave about 30 ms for each, so a server that often lets
    // clients wait fails here.
    EXPECT_GT(rounds, 100);
    // The same server has taken all the mangled requests; a plain one must still get its proper
    // answer.
    Client after(fixture.port);
    after.send("GET /still HTTP/1.1\r\n\r\n");
    Reader reader(after);
    EXPECT_EQ(reader.read().body, "GET /still");
}

} // namespace
