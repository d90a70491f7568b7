#pragma once
// What the TLS tests share: the test certificates, free loopback ports, and independent peers
// (openssl s_server and s_client, python3) run as child processes whose output lands in a file.
#include <fcntl.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace holdvane_tls_test
{

inline std::string certificate(const std::string &name)
{
    return std::string(HOLDVANE_TEST_TLS_DIR) + "/" + name + ".pem";
}

inline std::string key(const std::string &name)
{
    return std::string(HOLDVANE_TEST_TLS_DIR) + "/" + name + ".key";
}

// A port on 127.0.0.1 that the system just handed out and took back.
inline int freePort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// A blocking socket connected to 127.0.0.1:port, or -1.
inline int connectTo(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) return fd;
    close(fd);
    return -1;
}

// A child process with its standard input on a pipe and its output (both streams) in a file.
// Destroying it ends the process.
class Peer
{
public:
    explicit Peer(const std::vector<std::string> &arguments)
    {
        static int counter = 0;
        _output = std::string(HOLDVANE_TEST_TLS_DIR) + "/../peer-" + std::to_string(getpid()) + "-" +
                  std::to_string(++counter) + ".out";
        int input[2];
        if (pipe2(input, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_addopen(&actions, 1, _output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<char *> argv;
        for (auto &argument : arguments) argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);
        if (posix_spawnp(&_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) _pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(input[0]);
        _input = input[1];
    }
    ~Peer()
    {
        closeInput();
        if (_pid > 0 && !finished(0.0))
        {
            kill(_pid, SIGTERM);
            kill(_pid, SIGCONT); // a paused process takes the SIGTERM only once it goes on
            if (!finished(5.0))
            {
                kill(_pid, SIGKILL);
                finished(5.0);
            }
        }
        unlink(_output.c_str());
    }
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;

    bool running() const { return _pid > 0 && _status == -1; }

    void write(const std::string &text)
    {
        if (_input >= 0) (void)::write(_input, text.data(), text.size());
    }
    void closeInput()
    {
        if (_input >= 0) close(_input);
        _input = -1;
    }

    // Stops the process and waits until it has stopped, so that a test can hold back its answers;
    // false when it was not running. resume() lets it go on.
    bool pause()
    {
        if (!running() || kill(_pid, SIGSTOP) != 0) return false;
        int status = 0;
        if (waitpid(_pid, &status, WUNTRACED) != _pid) return false;
        if (WIFSTOPPED(status)) return true;
        _status = status;
        return false;
    }
    void resume()
    {
        if (running()) kill(_pid, SIGCONT);
    }

    std::string output() const
    {
        std::ifstream file(_output, std::ios::binary);
        std::stringstream all;
        all << file.rdbuf();
        return all.str();
    }

    // Waits until the output holds text; false after seconds.
    bool waitFor(const std::string &text, double seconds) const
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end)
        {
            if (output().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return output().find(text) != std::string::npos;
    }

    // Waits until the process has ended; its exit status, or -1 after seconds.
    int wait(double seconds)
    {
        if (!finished(seconds)) return -1;
        return WIFEXITED(_status) ? WEXITSTATUS(_status) : 128 + WTERMSIG(_status);
    }

private:
    bool finished(double seconds)
    {
        if (_pid <= 0) return true;
        if (_status != -1) return true;
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        do {
            int status = 0;
            if (waitpid(_pid, &status, WNOHANG) == _pid)
            {
                _status = status;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }

    pid_t _pid = -1;
    int _status = -1;
    int _input = -1;
    std::string _output;
};

// openssl s_server on 127.0.0.1:port with the certificate and key of name, and further options.
// It answers what it receives when given "-rev", and prints it otherwise.
inline std::vector<std::string> sServer(int port, const std::string &name, std::vector<std::string> options = {})
{
    std::vector<std::string> arguments = {"openssl", "s_server",        "-accept", "127.0.0.1:" + std::to_string(port),
                                          "-cert",   certificate(name), "-key",    key(name)};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return arguments;
}

} // namespace holdvane_tls_test
