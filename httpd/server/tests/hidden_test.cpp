// The library in a process without libssl or without libmagic (run by tests/support/hidden.sh with
// either hidden): upgrades and files fail cleanly.
#include "httpd/magic/libmagic.h"
#include "httpd/server/tests/support/echo.h"
#include "httpd/server/tests/support/fixture.h"
#include "tls/library.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

namespace
{

using namespace Kestrow::Httpd;
using namespace Kestrow::Httpd::Testing;

TEST(NoLibssl, UpgradeGivesItsPlaceBack)
{
    if (Kestrow::OpenSSL::valid()) GTEST_SKIP() << "libssl is present";
    Echo echo;
    Fixture fixture(1, &echo);
    for (int i = 0; i < 3; ++i)
    {
        // with a cap of one connection, a lost place would hold the next client in the backlog
        Client client(fixture.port);
        client.send("GET /chat HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        std::string got;
        while (!client.eof()) got += client.receive(0.05);
        EXPECT_EQ(got, "");
    }
    EXPECT_TRUE(echo.events().empty());
}

// serves one file whatever the target
class OneFile : public Handler
{
public:
    explicit OneFile(std::string path) : _path(std::move(path)) {}
    Collector *onFetch(Connection *connection, const Header &header) override
    {
        connection->filethread(Features(header), _path);
        return nullptr;
    }

private:
    std::string _path;
};

TEST(NoLibmagic, FilesWithoutExtensionAreOctetStreams)
{
    if (Kestrow::Magic::library().library.valid()) GTEST_SKIP() << "libmagic is present";
    std::string path = std::string(HOLDVANE_BINARY_DIR) + "/untyped-" + std::to_string(getpid());
    std::ofstream(path) << "just some words\n";
    OneFile files(path);
    Fixture fixture(0, &files);
    Client client(fixture.port);
    client.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    Reader reader(client);
    Response response = reader.read();
    EXPECT_EQ(response.status, "HTTP/1.1 200 OK");
    EXPECT_EQ(response.get("content-type"), "application/octet-stream");
    EXPECT_EQ(response.body, "just some words\n");
    unlink(path.c_str());
}

} // namespace
