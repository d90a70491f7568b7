// The TLS layers beside openssl's own tools, in one run against the same peers:
//   - handshakes per second of the toolkit's client connection (chain and host name verified)
//     beside "openssl s_time -new", both against one openssl s_server;
//   - bulk throughput (MB/s) written through the toolkit beside "openssl s_client" fed the same
//     number of bytes, against one s_server that drops what it reads;
//   - confirmed publishes per second (1 KiB bodies, at most 1000 unconfirmed) over "amqps://"
//     beside plain "amqp://" against one private RabbitMQ node with both listeners.
// Makes its test certificates with tests/tls/certificates.sh in a folder of its own. Prints a
// table; run by hand, best in a Release build.
//
//   tls_bench [seconds]     (default 3 per handshake run)
#include <arpa/inet.h>
#include <dlfcn.h>
#include <ev.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>
#include "amqp/address.h"
#include "amqp/deferredpublish.h"
#include "amqp/deferredqueue.h"
#include "amqp/envelope.h"
#include "amqp/reliable.h"
#include "amqp/tagger.h"
#include "amqp/tcp/libevhandler.h"
#include "amqp/tcp/tcpchannel.h"
#include "amqp/tcp/tcpconnection.h"
#include "tls/connection.h"
#include "tls/openssl.h"
#include "tls/sslcontext.h"

extern char **environ;

namespace OpenSSL = Kestrow::OpenSSL;

namespace
{

// The source root is found from this file's own compiled-in path: "/src/bench/tls.cpp" is cut at
// its last slash and gives "/src/bench/..". The scripts under tests/ are run from there.
const std::string Source = std::string(__FILE__).substr(0, std::string(__FILE__).rfind('/')) + "/..";

double now()
{
    return ev_time();
}

// Runs the command through the shell and gathers its standard output to the end. A command that
// cannot be started gives an empty text and its exit status is dropped, so callers must judge by
// the text alone.
std::string output(const std::string &command)
{
    std::string text;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return text;
    char buffer[512];
    size_t size;
    while ((size = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, size);
    pclose(pipe);
    return text;
}

// A child process, ended when this goes.
class Child
{
public:
    // argv points into the strings of the arguments, which therefore have to live until
    // posix_spawnp has returned; the child then has its own copy.
    explicit Child(const std::vector<std::string> &arguments)
    {
        std::vector<char *> argv;
        for (auto &argument : arguments) argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // s_server ends a connection when its input ends: the input stays open and empty
        if (pipe2(_input, O_CLOEXEC) != 0) return;
        // Both pipe ends are close-on-exec, but the duplicate made here as descriptor 0 is not.
        // The child keeps just its input, and the write end stays with the parent, whose close is
        // what ends that input.
        posix_spawn_file_actions_adddup2(&actions, _input[0], 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // The first argument is looked up in PATH. A failed start leaves -1, which tells the
        // destructor that there is nothing to end.
        if (posix_spawnp(&_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) _pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(_input[0]);
    }
    ~Child()
    {
        close(_input[1]);
        // This test must come before kill(), for which 0 and -1 stand for whole groups of
        // processes instead of one child.
        if (_pid <= 0) return;
        kill(_pid, SIGTERM);
        // Waiting reaps the child, so no zombie is left and the server has ended before the caller
        // goes on.
        waitpid(_pid, nullptr, 0);
    }

private:
    pid_t _pid = -1;
    int _input[2] = {-1, -1};
};

// Gives a connected loopback socket that the caller must close, or -1 when the connection fails.
// Nagle's delay is off, so small handshake messages are sent at once.
int connectTo(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) return fd;
    close(fd);
    return -1;
}

// Looks up to 200 times with 50 ms between, so it gives up after about 10 seconds plus the time
// that ss itself takes.
void waitListening(int port)
{
    for (int i = 0; i < 200; ++i)
    {
        // a bare connect would use up one of the server's connections: look at the listeners
        if (output("ss -ltnH 'sport = :" + std::to_string(port) + "'").find("LISTEN") != std::string::npos) return;
        usleep(50000);
    }
    throw std::runtime_error("s_server did not start");
}

// Runs an operation of the library until it is done, waiting for the socket in between.
bool drive(OpenSSL::SSL *ssl, int fd, const std::function<int()> &operation)
{
    while (true)
    {
        int result = operation();
        if (result > 0) return true;
        int error = OpenSSL::SSL_get_error(ssl, result);
        // The direction to wait for comes from the error and not from the operation, since a TLS
        // write may first have to read and a handshake does both.
        short events = error == OpenSSL::SSL_ERROR_WANT_READ    ? POLLIN
                       : error == OpenSSL::SSL_ERROR_WANT_WRITE ? POLLOUT
                                                                : 0;
        // Any other error ends the loop with false; only the two "want" results can be cured by
        // waiting.
        if (events == 0) return false;
        pollfd entry{fd, events, 0};
        // The result of poll is not needed: after readiness or after 10 seconds the same operation
        // is tried again.
        poll(&entry, 1, 10000);
    }
}

// Opens, verifies and closes one connection after the other until the time is up. The last one may
// end past the limit, so the count is divided by the time really taken and not by the seconds
// asked for.
double ourHandshakes(int port, double seconds)
{
    OpenSSL::SslContext context(true);
    unsigned count = 0;
    double start = now();
    while (now() - start < seconds)
    {
        int fd = connectTo(port);
        if (fd < 0) throw std::runtime_error("cannot connect to s_server");
        {
            // The inner block makes the connection end while its descriptor is still open; closing
            // fd first would leave it with a dead number.
            OpenSSL::Connection connection(context, fd, "localhost");
            if (!drive(connection.ssl(), fd, [&] { return OpenSSL::SSL_do_handshake(connection.ssl()); }))
                throw std::runtime_error("handshake failed: " + OpenSSL::errorText("?"));
            // One call sends the closing alert and does not wait for the peer's answer.
            OpenSSL::SSL_shutdown(connection.ssl());
        }
        close(fd);
        ++count;
    }
    return count / (now() - start);
}

// Takes the rate from the text that s_time prints, or 0 when the expected line is missing. The
// time is passed in whole seconds, so 2.5 becomes 2, but the rate uses the seconds that s_time
// reports.
double theirHandshakes(int port, double seconds, const std::string &ca)
{
    // with the chain verified too, as the toolkit's client does (s_time checks no host name)
    std::string text = output("openssl s_time -connect 127.0.0.1:" + std::to_string(port) + " -new -verify 4 -CAfile " +
                              ca + " -time " + std::to_string(int(seconds)) + " 2>/dev/null");
    // "N connections in T real seconds" (the line before counts user seconds only)
    size_t end = text.find(" real seconds");
    if (end == std::string::npos) return 0;
    size_t begin = text.rfind('\n', end);
    std::string line = text.substr(begin == std::string::npos ? 0 : begin + 1);
    double connections = atof(line.c_str());
    // " connections in " has 16 characters. In "900 connections in 4 real seconds" the first atof
    // reads 900, and this one starts behind those characters and reads 4, which makes 225 per
    // second.
    double real = atof(line.substr(line.find(" connections in ") + 16).c_str());
    return real > 0 ? connections / real : 0;
}

double ourBulk(int port, size_t bytes)
{
    OpenSSL::SslContext context(true);
    int fd = connectTo(port);
    OpenSSL::Connection connection(context, fd, "localhost");
    drive(connection.ssl(), fd, [&] { return OpenSSL::SSL_do_handshake(connection.ssl()); });
    // 16384 bytes is the most that one TLS record carries. The block stays the same and in place,
    // as SSL_write demands when a write is repeated after a "want" error.
    std::string block(16384, 'x');
    double start = now();
    for (size_t sent = 0; sent < bytes; sent += block.size())
        drive(connection.ssl(), fd,
              [&] { return OpenSSL::SSL_write(connection.ssl(), block.data(), int(block.size())); });
    OpenSSL::SSL_shutdown(connection.ssl());
    // Closing the sending side and then reading until the server closes too makes the time cover
    // the delivery of the data, not just its copy into the socket's buffer.
    shutdown(fd, SHUT_WR);
    char scratch[256];
    while (read(fd, scratch, sizeof scratch) > 0)
    {}
    double elapsed = now() - start;
    close(fd);
    return double(bytes) / elapsed / 1e6;
}

// The time covers the whole pipeline, with the start of s_client and its handshake. "-quiet" alone
// would keep s_client open after its input ends; "-no_ign_eof" makes it finish there.
double theirBulk(int port, size_t bytes)
{
    double start = now();
    std::string command = "head -c " + std::to_string(bytes) + " /dev/zero | openssl s_client -quiet -no_ign_eof " +
                          "-connect 127.0.0.1:" + std::to_string(port) + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return 0;
    return double(bytes) / (now() - start) / 1e6;
}

// Adds only a message on stderr. The waits in publishes() notice a lost connection through
// closed(), not through this handler.
class Handler : public AMQP::LibEvHandler
{
public:
    explicit Handler(struct ev_loop *loop) : LibEvHandler(loop) {}
    void onError(AMQP::TcpConnection *, const char *message) override { fprintf(stderr, "error: %s\n", message); }
};

double publishes(const std::string &url, uint64_t count)
{
    struct ev_loop *loop = ev_loop_new(EVFLAG_AUTO);
    double rate = 0;
    {
        // The inner block destroys the channels, the connection and the handler before
        // ev_loop_destroy, because they still use the loop.
        Handler handler(loop);
        AMQP::TcpConnection connection(&handler, AMQP::Address(url.c_str(), url.size()));
        AMQP::TcpChannel channel(&connection);
        // Runs the loop one round of events at a time until the condition holds. A closed
        // connection ends the wait as well, or it would last for ever.
        auto run = [&](const std::function<bool()> &done) {
            while (!done() && !connection.closed()) ev_run(loop, EVRUN_ONCE);
        };
        bool declared = false;
        // The process id keeps the queues of two benchmarks on one broker apart.
        std::string queue = "tls-bench-" + std::to_string(getpid());
        channel.declareQueue(queue, AMQP::autodelete).onSuccess([&] { declared = true; });
        run([&] { return declared; });
        AMQP::TcpChannel publishing(&connection);
        AMQP::Reliable<AMQP::Tagger> reliable(publishing);
        std::string body(1024, 'x');
        AMQP::Envelope envelope(body.data(), body.size());
        uint64_t sent = 0, acked = 0;
        double start = now();
        // Tops the window up to 1000 unconfirmed messages and is called again by every
        // confirmation. With a count of 50000 the first call can send at most 1000 and
        // confirmations bring on the rest. It is a std::function so that the callback can name it,
        // and it captures locals by reference, so they must outlive the callbacks.
        std::function<void()> fill = [&] {
            while (sent < count && reliable.unacknowledged() < 1000)
            {
                ++sent;
                reliable.publish("", queue, envelope).onAck([&] {
                    ++acked;
                    fill();
                });
            }
        };
        fill();
        run([&] { return acked == count; });
        rate = double(count) / (now() - start);
        channel.removeQueue(queue);
        connection.close();
        // Without flags the loop runs until no watcher is active, which lets the queue's removal
        // and the closing handshake reach the broker before the objects go.
        ev_run(loop, 0);
    }
    ev_loop_destroy(loop);
    return rate;
}

} // namespace

int main(int argc, char *argv[])
{
    double seconds = argc > 1 ? atof(argv[1]) : 3;
    // A write to a socket that the peer has closed then fails with an error instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);
    // "amqps://" needs libssl in the process, as the service has it
    if (dlopen("libssl.so.3", RTLD_NOW | RTLD_GLOBAL) == nullptr) dlopen("libssl.so", RTLD_NOW | RTLD_GLOBAL);

    std::string dir = "/tmp/holdvane-tls-bench-" + std::to_string(getpid());
    std::string certificates = dir + "/certificates";
    if (std::system((Source + "/tests/tls/certificates.sh " + certificates).c_str()) != 0) return 1;
    // OpenSSL takes its default trusted certificates from this variable, so it has to be set
    // before the first context is made. The final 1 replaces a value that is already set.
    setenv("SSL_CERT_FILE", (certificates + "/ca.pem").c_str(), 1);

    int port = 19450;
    printf("%-36s %14s %14s %8s\n", "", "this layer", "openssl", "ratio");
    {
        // One server serves both the handshake and the bulk runs, and it ends with this block,
        // before the broker is started.
        Child server({"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
                      certificates + "/localhost.pem", "-key", certificates + "/localhost.key", "-quiet"});
        waitListening(port);
        double ours = ourHandshakes(port, seconds);
        double theirs = theirHandshakes(port, seconds, certificates + "/ca.pem");
        printf("%-36s %14.0f %14.0f %8.2f\n", "handshakes/s (s_time -new -verify)", ours, theirs,
               theirs > 0 ? ours / theirs : 0);
        // 512 shifted by 20 is 536870912 bytes, which ourBulk() writes as 32768 blocks.
        size_t bytes = size_t(512) << 20;
        double ourRate = ourBulk(port, bytes);
        double theirRate = theirBulk(port, bytes);
        printf("%-36s %14.0f %14.0f %8.2f\n", "bulk MB/s written (s_client)", ourRate, theirRate,
               theirRate > 0 ? ourRate / theirRate : 0);
    }

    std::string script = Source + "/tests/broker/node.sh";
    int node = 19600, secure = 19608;
    // Each setting for the broker stands in single quotes, so that the shell passes it with its
    // spaces as one argument.
    std::string start = script + " start " + dir + " bench " + std::to_string(node) +
                        " 'listeners.ssl.default = 127.0.0.1:" + std::to_string(secure) +
                        "' 'ssl_options.cacertfile = " + certificates + "/ca.pem' " +
                        "'ssl_options.certfile = " + certificates +
                        "/localhost.pem' 'ssl_options.keyfile = " + certificates +
                        "/localhost.key' 'ssl_options.verify = verify_none' >/dev/null";
    if (std::system(start.c_str()) == 0)
    {
        uint64_t count = 50000;
        double plain = 0, tls = 0;
        // Plain and TLS runs take turns and the best of three counts, so one slow run does not
        // lower a result.
        for (int run = 0; run < 3; ++run)
        {
            plain = std::max(plain, publishes("amqp://127.0.0.1:" + std::to_string(node) + "/", count));
            tls = std::max(tls, publishes("amqps://localhost:" + std::to_string(secure) + "/", count));
        }
        // Here the two columns hold TLS and plain AMQP, unlike the table's heading; the line
        // printed below names them.
        printf("%-36s %14.0f %14.0f %8.2f\n", "confirmed publishes/s (amqp://)", tls, plain,
               plain > 0 ? tls / plain : 0);
        printf("%-36s %14s %14s\n", "", "amqps://", "amqp://");
        std::system((script + " stop " + dir + " bench >/dev/null").c_str());
    }
    else
    {
        fprintf(stderr, "the broker node did not start\n");
    }
    // The folder goes last, since the certificates in it serve both servers and the node was
    // started with it.
    std::system(("rm -rf " + dir).c_str());
    return 0;
}
