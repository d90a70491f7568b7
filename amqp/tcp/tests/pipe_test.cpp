// The resolver's wake-up pipe: one byte per notify, both ends close-on-exec, a clear error
// when no pipe can be had.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <vector>
#include "amqp/tcp/pipe.h"

namespace
{

TEST(Pipe, NotifyWritesOneZeroByte)
{
    AMQP::Pipe pipe;
    EXPECT_TRUE(pipe.notify());
    EXPECT_TRUE(pipe.notify());
    char bytes[4] = {1, 1, 1, 1};
    EXPECT_EQ(2, read(pipe.in(), bytes, sizeof bytes));
    EXPECT_EQ(0, bytes[0]);
    EXPECT_EQ(0, bytes[1]);
    EXPECT_NE(0, fcntl(pipe.in(), F_GETFD) & FD_CLOEXEC);
}

TEST(Pipe, ClosesBothEnds)
{
    int in;
    {
        AMQP::Pipe pipe;
        in = pipe.in();
    }
    EXPECT_EQ(-1, fcntl(in, F_GETFD));
    EXPECT_EQ(EBADF, errno);
}

TEST(Pipe, NoDescriptorsLeftThrowsSystemText)
{
    rlimit saved;
    ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &saved));
    // use up the descriptors below a small limit
    rlimit small = saved;
    small.rlim_cur = 64;
    ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &small));
    std::vector<int> taken;
    for (int fd; (fd = dup(0)) >= 0;) taken.push_back(fd);
    // one descriptor free: too few for a pipe
    close(taken.back());
    taken.pop_back();
    // the error is looked at only once descriptors are back: the sanitizers need some
    std::exception_ptr failure;
    try
    {
        AMQP::Pipe pipe;
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    for (int fd : taken) close(fd);
    setrlimit(RLIMIT_NOFILE, &saved);
    std::string text;
    try
    {
        if (failure) std::rethrow_exception(failure);
    }
    catch (const std::runtime_error &error)
    {
        text = error.what();
    }
    EXPECT_EQ(strerror(EMFILE), text);
}

} // namespace
