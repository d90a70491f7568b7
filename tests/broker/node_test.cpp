// The default test node, reached from a GoogleTest program through holdvane_broker_test: it
// answers the AMQP protocol header with connection.start on its port.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace
{

TEST(BrokerNode, AnswersOnItsPort)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    timeval timeout{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(HOLDVANE_TEST_BROKER_PORT);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address));

    const char header[] = {'A', 'M', 'Q', 'P', 0, 0, 9, 1};
    ASSERT_EQ(ssize_t(sizeof header), write(fd, header, sizeof header));
    // method frame on channel 0, class 10 (connection) method 10 (start), version 0-9
    unsigned char reply[13];
    size_t got = 0;
    while (got < sizeof reply)
    {
        ssize_t n = read(fd, reply + got, sizeof reply - got);
        ASSERT_GT(n, 0);
        got += size_t(n);
    }
    close(fd);
    EXPECT_EQ(1, reply[0]);
    EXPECT_EQ(0, reply[1]);
    EXPECT_EQ(0, reply[2]);
    EXPECT_EQ(0, reply[7]);
    EXPECT_EQ(10, reply[8]);
    EXPECT_EQ(0, reply[9]);
    EXPECT_EQ(10, reply[10]);
    EXPECT_EQ(0, reply[11]);
    EXPECT_EQ(9, reply[12]);
}

} // namespace
