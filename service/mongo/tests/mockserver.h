#pragma once
// The stand-in MongoDB server (mockmongo.py, on Debian's python3-mockupdb) as
// a process of its own for one test: a fresh, empty server on a free port of
// the loopback interface, killed when the object goes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace MongoTest
{

// Holds a loopback port that a killed server left, and resets every connection to it at once. Without
// it another test's server, which binds with SO_REUSEADDR, could take the port over the killed one's
// TIME_WAIT sockets, and a client that should find nobody there would find that server.
class DeadPort
{
public:
    explicit DeadPort(int port) : _fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        int on = 1;
        setsockopt(_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        if (bind(_fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 || listen(_fd, 16) != 0)
            throw std::runtime_error("the port of a killed server was taken");
        _thread = std::thread([this]() {
            while (!_done)
            {
                int connection = accept4(_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection < 0) continue;
                linger reset{1, 0};
                setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
                close(connection);
            }
        });
    }
    ~DeadPort()
    {
        _done = true;
        // wakes the accept
        shutdown(_fd, SHUT_RDWR);
        _thread.join();
        close(_fd);
    }

private:
    int _fd;
    std::atomic<bool> _done{false};
    std::thread _thread;
};

class MockServer
{
public:
    MockServer()
    {
        int input[2], output[2];
        if (pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        if (pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

        std::string script = std::string(TEST_DATA_DIR) + "/tests/mockmongo.py";
        _pid = fork();
        if (_pid < 0) throw std::runtime_error("fork failed");
        if (_pid == 0)
        {
            // the server ends when the test's end of its standard input closes, also when the test dies
            dup2(input[0], 0);
            dup2(output[1], 1);
            execl("/usr/bin/python3", "python3", script.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        close(input[0]);
        close(output[1]);
        _input = input[1];

        std::string line;
        pollfd readable{output[0], POLLIN, 0};
        while (line.find('\n') == std::string::npos && poll(&readable, 1, 30000) == 1)
        {
            char buffer[64];
            ssize_t size = read(output[0], buffer, sizeof(buffer));
            if (size <= 0) break;
            line.append(buffer, size);
        }
        close(output[0]);
        _port = atoi(line.c_str());
        if (_port <= 0)
        {
            end();
            throw std::runtime_error("the stand-in MongoDB server did not start: '" + line + "'");
        }
    }
    MockServer(const MockServer &) = delete;
    MockServer &operator=(const MockServer &) = delete;
    ~MockServer() { end(); }

    int port() const { return _port; }

    /// The storage value of a collection of the database "holdvane" on this server.
    std::string address(const std::string &collection = "records", const std::string &login = "") const
    {
        return "mongodb://" + login + "127.0.0.1:" + std::to_string(_port) + "/holdvane/" + collection;
    }

    /// The server goes at once, as if its machine had failed; its port stays dead while this object lives.
    void kill()
    {
        if (_pid <= 0) return;
        end();
        _dead = std::make_unique<DeadPort>(_port);
    }

    /// A loopback port on which nothing listens.
    static int closedPort()
    {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        if (bind(fd, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0)
            throw std::runtime_error("no free port");
        close(fd);
        return ntohs(address.sin_port);
    }

private:
    void end()
    {
        if (_pid <= 0) return;
        ::kill(_pid, SIGKILL);
        waitpid(_pid, nullptr, 0);
        close(_input);
        _pid = -1;
    }

    pid_t _pid = -1;
    int _input = -1;
    int _port = 0;
    std::unique_ptr<DeadPort> _dead;
};

} // namespace MongoTest
