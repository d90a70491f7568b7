// The reviver's drain after an outage: a store of due records (256 B bodies, all due) emptied by
// the holdvane binary in "reviver" mode against one private broker node, in records revived and
// confirmed per second, with throttle 1000 and 5000, and holdvane's resident memory over the
// drain. Beside it, the same messages published with confirms and the same window by this
// project's own client and by Debian's C client (librabbitmq). Several binaries may be given (an
// older build beside the current one, say); every measurement of a round runs in turn, and the
// table shows the medians of the rounds.
//
//   revive_bench [--records N] [--rounds R] [--port P] [--windows 1000,5000] [label=binary ...]
//   revive_bench --fill DIRECTORY [--records N]     (only makes such a store, for a profiler's run)
//
// Without a binary, the holdvane built beside this program. Starts a node of its own on port P
// (default 19540; tests/broker/node.sh), or uses the one at HOLDVANE_BENCH_BROKER_PORT.
#include <amqp.h>
#include <amqp_framing.h>
#include <amqp_tcp_socket.h>
#include <arpa/inet.h>
#include <ev.h>
#include <lmdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
#include "amqp/address.h"
#include "amqp/deferreddelete.h"
#include "amqp/deferredpublish.h"
#include "amqp/deferredqueue.h"
#include "amqp/envelope.h"
#include "amqp/login.h"
#include "amqp/message.h"
#include "amqp/numericfield.h"
#include "amqp/reliable.h"
#include "amqp/table.h"
#include "amqp/tagger.h"
#include "amqp/tcp/libevhandler.h"
#include "amqp/tcp/tcpchannel.h"
#include "amqp/tcp/tcpconnection.h"
#include "service/lmdb/storage.h"
#include "service/record/buffer.h"

namespace
{

// BodySize only sets the length of the sample body. The store, the client runs and the librabbitmq
// run all send that same body, so changing it here keeps them comparable.
constexpr size_t BodySize = 256;
// 8 GiB. The cast comes before the shift because 8 << 30 does not fit in an int. fill() and Watch
// both open their stores with this size, which is an upper limit for the map and has to hold every
// record of the largest --records run.
constexpr size_t MapSize = size_t(8) << 30;
const char *const Target = "holdvane-bench-revive";

double now()
{
    return ev_time();
}

// The directory is cut from the path the compiler was given: "bench/revive.cpp" yields "bench".
// With a relative path like that, the program has to run from the directory the path starts in, or
// Node does not find its script.
std::string here()
{
    std::string source = __FILE__;
    return source.substr(0, source.rfind('/'));
}

// The node the benchmark talks to: its own unless one is given.
class Node
{
public:
    // With a node given from outside, port is ignored and _script stays empty. The empty script is
    // the mark by which the destructor knows that it must neither stop the node nor remove a
    // directory.
    explicit Node(int port)
    {
        if (const char *given = getenv("HOLDVANE_BENCH_BROKER_PORT"))
        {
            _port = atoi(given);
            return;
        }
        _script = here() + "/../tests/broker/node.sh";
        _dir = "/tmp/holdvane-revive-bench-" + std::to_string(getpid());
        _port = port;
        if (run("start " + _dir + " bench " + std::to_string(_port)) != 0)
            throw std::runtime_error("the broker node did not start");
    }
    ~Node()
    {
        if (_script.empty()) return;
        run("stop " + _dir + " bench");
        std::filesystem::remove_all(_dir);
    }
    int port() const { return _port; }

private:
    // The arguments go through a shell unquoted, so the script's path and _dir must hold no
    // spaces. Only standard output is dropped; the script's errors still reach the terminal. The
    // result is 0 only when the script succeeded.
    int run(const std::string &arguments) { return std::system((_script + " " + arguments + " >/dev/null").c_str()); }
    std::string _script, _dir;
    int _port;
};

// A temporary directory that lives as long as the object, also when an exception unwinds the
// scope. A copy would remove the same directory a second time, so pass it by reference or hand on
// path().
class Folder
{
public:
    Folder()
    {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/revive-bench-XXXXXX";
        // mkdtemp replaces the six X in place, so pattern holds the real name only after this
        // call.
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        _path = pattern;
    }
    ~Folder() { std::filesystem::remove_all(_path); }
    const std::string &path() const { return _path; }

private:
    std::string _path;
};

// The message every measurement sends: a 256 B body with its due time, to the target queue.
struct Sample
{
    // Due a minute before the start, so no record has to be waited for and a drain measures pure
    // throughput.
    Sample() : body(BodySize, 'r'), due(int64_t(time(nullptr)) - 60) {}
    std::string body;
    int64_t due;
};

// A store of count due records, made once and copied for every drain.
void fill(const std::string &directory, uint64_t count, const Sample &sample)
{
    LMDB::Storage engine(directory, MapSize);
    for (uint64_t done = 0; done < count;)
    {
        // Records go in by batches of at most 1000, and the inner loop advances both counters:
        // 2500 records make batches of 1000, 1000 and 500.
        Buffer buffer(nullptr, 60, 1000);
        for (uint64_t i = 0; i < 1000 && done < count; ++i, ++done)
        {
            // The empty exchange name is the broker's default exchange, which routes by queue
            // name, so the routing key alone leads the message to the target queue.
            AMQP::Message message{std::string(), std::string(Target)};
            message.setTimestamp(uint64_t(sample.due));
            message.setBodySize(sample.body.size());
            message.append(sample.body.data(), sample.body.size());
            buffer.add(sample.due, sample.due, message, done + 1);
        }
        // A batch counts only when the engine took all of it. A partly filled store would spoil
        // each later drain, because drain() takes count as the number of records at the start.
        if (engine.add(buffer) != buffer.size()) throw std::runtime_error("filling the store failed");
    }
}

// The entries of the store at directory, read without a writer's lock.
class Watch
{
public:
    explicit Watch(const std::string &directory)
    {
        if (mdb_env_create(&_env) != 0) throw std::runtime_error("mdb_env_create failed");
        mdb_env_set_mapsize(_env, MapSize);
        if (mdb_env_open(_env, directory.c_str(), MDB_RDONLY, 0600) != 0)
            throw std::runtime_error("cannot open the store to watch it");
        // The null name selects the unnamed main database, so entries() counts what lies there.
        // The transaction is committed although it only reads, because LMDB keeps a newly opened
        // database handle for later transactions only after a commit.
        MDB_txn *txn;
        mdb_txn_begin(_env, nullptr, MDB_RDONLY, &txn);
        mdb_dbi_open(txn, nullptr, 0, &_dbi);
        mdb_txn_commit(txn);
    }
    ~Watch() { mdb_env_close(_env); }
    uint64_t entries()
    {
        // Each call opens a new read transaction, since a snapshot does not show later commits. It
        // is ended at once, because LMDB's writer cannot reuse pages that an open reader may still
        // see. The count comes from the database's statistics, without walking the records.
        MDB_txn *txn;
        if (mdb_txn_begin(_env, nullptr, MDB_RDONLY, &txn) != 0) throw std::runtime_error("mdb_txn_begin failed");
        MDB_stat stat{};
        mdb_stat(txn, _dbi, &stat);
        mdb_txn_abort(txn);
        return stat.ms_entries;
    }
    // write transactions committed so far
    uint64_t transactions()
    {
        // The number also includes the transactions that filled the store, as it is kept in the
        // copied data file. Callers therefore use the difference of two readings.
        MDB_envinfo info{};
        mdb_env_info(_env, &info);
        return info.me_last_txnid;
    }

private:
    MDB_env *_env = nullptr;
    MDB_dbi _dbi = 0;
};

// Resident memory of pid in KiB: its own (heap, stacks) and its mapped files (the store's pages it
// has read, which the kernel may take back at any time).
struct Resident
{
    long anonymous = 0, file = 0;
};

Resident resident(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    Resident result;
    while (std::getline(status, line))
    {
        // The label is 8 characters long, and strtol skips the blanks after it and stops at the
        // unit: "RssAnon:    5120 kB" gives 5120. When the process is gone the file cannot be read
        // and both values stay 0.
        if (line.rfind("RssAnon:", 0) == 0) result.anonymous = std::strtol(line.c_str() + 8, nullptr, 10);
        if (line.rfind("RssFile:", 0) == 0) result.file = std::strtol(line.c_str() + 8, nullptr, 10);
    }
    return result;
}

int freePort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    // The port is left 0 in the zeroed address, which makes the kernel choose a free one;
    // getsockname then reads it back. The socket is closed before returning so that the started
    // program can bind the number itself.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        throw std::runtime_error("no free port");
    close(fd);
    return ntohs(address.sin_port);
}

// One measurement: records (or messages) per second, over the whole run and in its steady middle,
// CPU microseconds per record of the process that did the work, and for a drain its own resident memory at a tenth, half and nine tenths of it
// and at its peak, and its peak of mapped file pages, in KiB. For a peer, peak is its peak RSS.
struct Figures
{
    // Keep the members plain numbers: isolated() sends this struct as raw bytes from a child
    // process to its parent, and a string or vector would arrive as pointers into the child's
    // memory.
    double rate = 0;
    double cost = 0;
    long early = 0, middle = 0, late = 0, peak = 0, mapped = 0;
    double commits = 0; // write transactions per second of a drain
    double load = 0;    // the machine's load average as it began
    double steady = 0;  // records per second from a tenth to nine tenths done: no start, no tail
};

// The times at which a tenth and nine tenths of count were done.
class Steady
{
public:
    // Call at() with a growing number of finished records; each mark is taken once, 0 meaning not
    // reached yet. For 1000000 records the marks lie at 100000 and 900000, and rate() divides the
    // 800000 between them by the time between them. It gives 0 until both are reached.
    explicit Steady(uint64_t count) : _count(count) {}
    void at(uint64_t done)
    {
        if (_tenth == 0 && done >= _count / 10) _tenth = now();
        if (_ninth == 0 && done >= _count - _count / 10) _ninth = now();
    }
    double rate() const { return _ninth > _tenth ? double(_count - _count / 10 - _count / 10) / (_ninth - _tenth) : 0; }

private:
    uint64_t _count;
    double _tenth = 0, _ninth = 0;
};

double loadAverage()
{
    // The first number in the file is the average over the last minute, so it still reflects the
    // measurement that ran just before.
    std::ifstream file("/proc/loadavg");
    double value = 0;
    file >> value;
    return value;
}

double median(std::vector<double> values)
{
    // Works on its own copy, so the caller's values keep their order. For an even number of values
    // it takes the upper of the two middle ones: of 1, 2, 3, 4 it returns 3.
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct Series
{
    // One entry per round, in round order; the ratios printed for each round rely on that index.
    // of() takes the median of each figure separately, so one row of the table can combine numbers
    // from different rounds.
    std::vector<Figures> runs;
    template <typename Field>
    double of(Field field) const
    {
        std::vector<double> values;
        for (const Figures &run : runs) values.push_back(double(run.*field));
        return median(values);
    }
};

double seconds(const timeval &value)
{
    return double(value.tv_sec) + double(value.tv_usec) / 1e6;
}

// ---- holdvane ----

Figures drain(const std::string &program, const std::string &store, uint64_t count, int port, uint64_t window)
{
    Folder folder;
    std::string directory = folder.path() + "/store";
    std::filesystem::create_directory(directory);
    // A drain empties its store, so each one works on a copy of the filled one. The data file is
    // enough, as LMDB creates its lock file anew. The source must have no writer while it is
    // copied, which holds because fill() has closed its engine by then.
    std::filesystem::copy_file(store + "/data.mdb", directory + "/data.mdb");

    std::string config = folder.path() + "/holdvane.txt";
    {
        std::ofstream out(config);
        out << "mode: reviver\n"
            << "rabbitmq-address: amqp://127.0.0.1:" << port << "/\n"
            << "rabbitmq-routingkey: " << Target << "\n"
            << "rabbitmq-throttle: " << window << "\n"
            << "storage: " << directory << "\n"
            << "www-ip: 127.0.0.1\n"
            << "www-port: " << freePort() << "\n";
    }
    std::string log = folder.path() + "/holdvane.log";

    Watch watch(directory);
    double load = loadAverage();
    fflush(nullptr);
    pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0)
    {
        // The child must leave by exec or _exit: an exception or return here would unwind the
        // parent's objects in the child and remove the folder. A failed exec shows up in the
        // parent as a process that ended during the drain.
        if (!freopen(log.c_str(), "w", stderr)) _exit(127);
        execl(program.c_str(), program.c_str(), "--config-file", config.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }

    Figures figures;
    Steady steady(count);
    double first = 0, last = 0, deadline = now() + 900;
    // from and transactions are provisional until the first record is seen to be gone; the block
    // below then sets both again.
    uint64_t from = count, transactions = watch.transactions();
    for (;;)
    {
        uint64_t entries = watch.entries();
        double at = now();
        Resident memory = resident(child);
        long own = memory.anonymous;
        // The clock starts at the first poll that finds records missing, which leaves the
        // program's start-up out of the rate. Records gone by then are left out too: if 998000 of
        // 1000000 remain, the rate is 998000 divided by the time from here to the empty store.
        // Commits are counted from the same moment.
        if (entries < count && first == 0)
        {
            first = at;
            from = entries;
            transactions = watch.transactions();
        }
        if (first != 0)
        {
            figures.peak = std::max(figures.peak, own);
            figures.mapped = std::max(figures.mapped, memory.file);
            // The memory marks hold the value of the first poll at or past a tenth, half and nine
            // tenths, with 0 meaning not taken yet. Polls are about 5 ms apart, so each mark can
            // come slightly late.
            uint64_t gone = count - entries;
            steady.at(gone);
            if (figures.early == 0 && gone >= count / 10) figures.early = own;
            if (figures.middle == 0 && gone >= count / 2) figures.middle = own;
            if (figures.late == 0 && gone >= count - count / 10) figures.late = own;
        }
        // This test comes before the one for an ended process, so on success the child has not
        // been waited for and wait4 below can still collect its CPU time.
        if (entries == 0)
        {
            last = at;
            break;
        }
        int status;
        if (waitpid(child, &status, WNOHANG) == child)
        {
            fprintf(stderr, "holdvane ended during the drain; see %s\n", log.c_str());
            throw std::runtime_error("a drain failed");
        }
        if (at > deadline)
        {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            throw std::runtime_error("a drain took too long");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // wait4 returns the usage of this child alone, where getrusage would add up all finished
    // children. It covers the whole life of the process, start and shutdown included, so the cost
    // is divided by count and not by from.
    kill(child, SIGTERM);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    figures.rate = double(from) / (last - first);
    figures.commits = double(watch.transactions() - transactions) / (last - first);
    figures.load = load;
    figures.steady = steady.rate();
    figures.cost = (seconds(usage.ru_utime) + seconds(usage.ru_stime)) * 1e6 / double(count);
    return figures;
}

// ---- the peers, each in a process of its own ----

double cpu()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// work fills in the rate and the steady rate
Figures isolated(uint64_t count, const std::function<void(Figures &)> &work)
{
    // Forks a child that runs work and writes its Figures into a pipe. The separate process gives
    // each client a CPU time and a peak memory of its own, not mixed with earlier runs. The load
    // is read before the fork so that the measurement does not raise it.
    double load = loadAverage();
    int pipes[2];
    if (pipe(pipes) != 0) throw std::runtime_error("pipe failed");
    fflush(nullptr);
    pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0)
    {
        close(pipes[0]);
        Figures figures;
        try
        {
            double before = cpu();
            work(figures);
            figures.cost = (cpu() - before) * 1e6 / double(count);
        }
        catch (const std::exception &error)
        {
            fprintf(stderr, "%s\n", error.what());
            // A negative rate tells the parent that work failed; the text of the error has already
            // been printed by the child.
            figures.rate = -1;
        }
        ssize_t written = write(pipes[1], &figures, sizeof figures);
        _exit(written == sizeof figures ? 0 : 1);
    }
    // The parent has to close its writing end before reading. Otherwise read would wait forever if
    // the child died without writing, because the pipe would still have an open writer.
    close(pipes[1]);
    Figures figures;
    // One read is enough: the struct is far smaller than the amount a pipe takes in one piece, so
    // it arrives whole or not at all.
    ssize_t got = read(pipes[0], &figures, sizeof figures);
    close(pipes[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    if (got != sizeof figures || figures.rate < 0) throw std::runtime_error("a measurement failed");
    figures.peak = usage.ru_maxrss;
    figures.load = load;
    return figures;
}

class Handler : public AMQP::LibEvHandler
{
public:
    explicit Handler(struct ev_loop *loop) : LibEvHandler(loop) {}
    void onError(AMQP::TcpConnection *, const char *message) override { fprintf(stderr, "error: %s\n", message); }
};

struct Ours
{
    explicit Ours(int port)
        : loop(ev_loop_new(EVFLAG_AUTO)), handler(loop), connection(&handler, address(port)), channel(&connection)
    {
        // The constructor returns only once the channel is usable, so callers can declare or
        // publish at once and the time to connect is not part of a measured rate.
        run([&] { return channel.ready(); });
    }
    ~Ours()
    {
        // close() only begins the closing exchange with the broker. ev_run without flags then
        // handles events until no watcher is active, and only after that is the loop destroyed.
        connection.close();
        ev_run(loop, 0);
        ev_loop_destroy(loop);
    }
    static AMQP::Address address(int port)
    {
        std::string text = "amqp://127.0.0.1:" + std::to_string(port) + "/";
        return AMQP::Address(text.c_str(), text.size());
    }
    // Handles events until done() holds. The condition is tested first, so one that already holds
    // does not block, and it can only change through callbacks run by this loop.
    template <typename Done>
    void run(Done done)
    {
        while (!done()) ev_run(loop, EVRUN_ONCE);
    }
    template <typename Operation>
    void wait(Operation operation)
    {
        bool done = false;
        operation().onSuccess([&] { done = true; });
        run([&] { return done; });
    }
    // the target keeps only its newest messages, so that the broker's memory stays bounded
    void fresh()
    {
        // RabbitMQ refuses to declare an existing queue with other arguments, so a new limit needs
        // the old queue removed first.
        AMQP::Table bounded;
        bounded.set("x-max-length", AMQP::Long(100));
        // The written return type matters: without it the lambda would return by value, and
        // onSuccess would not be set on the object the channel itself uses. Purging comes second
        // because the queue has to exist.
        wait([&]() -> AMQP::Deferred & { return channel.declareQueue(Target, 0, bounded); });
        wait([&]() -> AMQP::Deferred & { return channel.purgeQueue(Target); });
    }

    void publish(uint64_t count, uint64_t window, const Sample &sample, Figures &figures)
    {
        Steady steady(count);
        AMQP::Reliable<AMQP::Tagger> reliable(channel);
        AMQP::Envelope envelope(sample.body.data(), sample.body.size());
        envelope.setTimestamp(uint64_t(sample.due));
        uint64_t sent = 0, acked = 0;
        double start = now();
        // Fills the window, and each confirmation calls it again to top it up, so publishing is
        // driven by the acknowledgements. The callbacks refer to steady, acked and more on this
        // stack frame; waiting until acked equals count keeps the frame alive for the last of
        // them.
        std::function<void()> more = [&] {
            while (sent < count && reliable.unacknowledged() < window)
            {
                ++sent;
                reliable.publish("", Target, envelope).onAck([&] {
                    steady.at(++acked);
                    more();
                });
            }
        };
        more();
        run([&] { return acked == count; });
        figures.rate = double(count) / (now() - start);
        figures.steady = steady.rate();
    }

    struct ev_loop *loop;
    Handler handler;
    AMQP::TcpConnection connection;
    AMQP::TcpChannel channel;
};

void check(amqp_rpc_reply_t reply, const char *what)
{
    if (reply.reply_type != AMQP_RESPONSE_NORMAL) throw std::runtime_error(std::string("librabbitmq: ") + what);
}

void peerPublish(int port, uint64_t count, uint64_t window, const Sample &sample, Figures &figures)
{
    Steady steady(count);
    amqp_connection_state_t connection = amqp_new_connection();
    amqp_socket_t *socket = amqp_tcp_socket_new(connection);
    if (amqp_socket_open(socket, "127.0.0.1", port) != 0) throw std::runtime_error("librabbitmq: cannot connect");
    AMQP::Login login = AMQP::Login::defaultLogin();
    check(amqp_login(connection, "/", 0, 131072, 0, AMQP_SASL_METHOD_PLAIN, login.user().c_str(),
                     login.password().c_str()),
          "login");
    amqp_channel_open(connection, 1);
    // librabbitmq reports the outcome of a call such as channel.open through amqp_get_rpc_reply,
    // which speaks of the latest one, so each check has to follow its call directly.
    check(amqp_get_rpc_reply(connection), "channel.open");
    amqp_confirm_select(connection, 1);
    check(amqp_get_rpc_reply(connection), "confirm.select");
    amqp_basic_properties_t properties{};
    // librabbitmq sends only those properties whose flag is set; without this the timestamp below
    // would be left out.
    properties._flags = AMQP_BASIC_TIMESTAMP_FLAG;
    properties.timestamp = uint64_t(sample.due);
    // Points into the sample without copying, so the sample has to outlive the loop. The cast is
    // needed because amqp_bytes_t has no const form; publishing only reads the bytes.
    amqp_bytes_t body{sample.body.size(), const_cast<char *>(sample.body.data())};
    amqp_bytes_t key = amqp_cstring_bytes(Target);
    uint64_t sent = 0, acked = 0;
    double start = now();
    while (acked < count)
    {
        // Sends until window messages are unconfirmed, then waits for a frame. With a window of
        // 1000, a confirmation covering 40 messages lets 40 more go out before the next wait.
        while (sent < count && sent - acked < window)
        {
            if (amqp_basic_publish(connection, 1, amqp_empty_bytes, key, 0, 0, &properties, body) != 0)
                throw std::runtime_error("librabbitmq: publish");
            ++sent;
        }
        amqp_frame_t frame;
        if (amqp_simple_wait_frame(connection, &frame) != AMQP_STATUS_OK) throw std::runtime_error("librabbitmq: wait");
        if (frame.frame_type == AMQP_FRAME_METHOD && frame.payload.method.id == AMQP_BASIC_ACK_METHOD)
        {
            auto ack = static_cast<amqp_basic_ack_t *>(frame.payload.method.decoded);
            // Publishes on a confirming channel are numbered from 1, so a multiple confirmation
            // with tag 25 means 25 are done in all, whatever acked was; a single one adds 1. This
            // counts on confirmations arriving in publish order.
            acked = ack->multiple ? ack->delivery_tag : acked + 1;
            steady.at(acked);
        }
        // Has to come after the last use of ack, which points into memory owned by the connection.
        // Without this call that memory would grow with each frame received.
        amqp_maybe_release_buffers(connection);
    }
    figures.rate = double(count) / (now() - start);
    figures.steady = steady.rate();
    amqp_channel_close(connection, 1, AMQP_REPLY_SUCCESS);
    amqp_connection_close(connection, AMQP_REPLY_SUCCESS);
    amqp_destroy_connection(connection);
}

struct Binary
{
    std::string label;
    std::string path;
};

} // namespace

// Fills one store, then for each window runs every binary and both clients once per round: two
// binaries and 3 rounds make 12 measurements per window. Returns 1 when a measurement fails and 2
// for wrong arguments.
int main(int argc, char **argv)
{
    uint64_t count = 1000000;
    int rounds = 3, port = 19540;
    std::vector<uint64_t> windows{1000, 5000};
    std::vector<Binary> binaries;
    std::string filling;
    for (int i = 1; i < argc; ++i)
    {
        std::string argument = argv[i];
        // An option given last, without its value, fails these tests and ends in the usage
        // message.
        if (argument == "--fill" && i + 1 < argc)
            filling = argv[++i];
        else if (argument == "--records" && i + 1 < argc)
            count = std::strtoull(argv[++i], nullptr, 10);
        else if (argument == "--rounds" && i + 1 < argc)
            rounds = std::max(1, atoi(argv[++i]));
        else if (argument == "--port" && i + 1 < argc)
            port = atoi(argv[++i]);
        else if (argument == "--windows" && i + 1 < argc)
        {
            windows.clear();
            // Expects numbers separated by commas. strtoull moves p behind the digits it read:
            // "1000,5000" gives 1000, the comma is skipped, then 5000 ends at the terminator.
            for (char *p = argv[++i]; *p != '\0';)
            {
                windows.push_back(std::strtoull(p, &p, 10));
                if (*p == ',') ++p;
            }
        }
        else if (argument.find('=') != std::string::npos)
            binaries.push_back({argument.substr(0, argument.find('=')), argument.substr(argument.find('=') + 1)});
        else
        {
            fprintf(stderr, "usage: revive_bench [--records N] [--rounds R] [--port P] [--windows A,B] "
                            "[label=binary ...] | --fill DIRECTORY [--records N]\n");
            return 2;
        }
    }
    if (binaries.empty()) binaries.push_back({"holdvane", HOLDVANE_PROGRAM});
    // Rates and costs are divided by count, so it must not be 0, which is also what strtoull
    // returns for text without digits.
    if (count == 0) count = 1;
    // A write to a connection the broker has closed then returns an error instead of ending the
    // process. Child processes inherit the setting, also through exec.
    signal(SIGPIPE, SIG_IGN);

    try
    {
        // Returns before a Node is made, so filling a store needs no broker.
        if (!filling.empty())
        {
            std::filesystem::create_directories(filling);
            fill(filling, count, Sample());
            return 0;
        }
        Node node(port);
        Sample sample;
        Folder template_;
        std::string store = template_.path() + "/store";
        std::filesystem::create_directory(store);
        double began = now();
        fill(store, count, sample);
        printf("store: %llu records of %zu B, all due (filled in %.1f s); %d rounds\n",
               static_cast<unsigned long long>(count), BodySize, now() - began, rounds);
        {
            // The queue has to exist before the first drain, as the default exchange has nowhere
            // to route a message for a missing one. The inner scope closes this connection before
            // any child is forked.
            Ours setup(node.port());
            setup.fresh();
        }

        for (uint64_t window : windows)
        {
            std::vector<Series> drains(binaries.size());
            Series ours, peer;
            // every measurement of a round in turn, each round starting with the next one, so that
            // none always runs first or last
            std::vector<std::function<void()>> measurements;
            // b is captured by value because the loop variable is gone when the measurement runs;
            // the rest is captured by reference and outlives the list.
            for (size_t b = 0; b < binaries.size(); ++b)
                measurements.push_back(
                    [&, b] { drains[b].runs.push_back(drain(binaries[b].path, store, count, node.port(), window)); });
            // The connection is made inside the child, so its CPU time counts towards the cost,
            // while the rate starts only when publishing does.
            measurements.push_back([&] {
                ours.runs.push_back(isolated(
                    count, [&](Figures &figures) { Ours(node.port()).publish(count, window, sample, figures); }));
            });
            measurements.push_back([&] {
                peer.runs.push_back(isolated(
                    count, [&](Figures &figures) { peerPublish(node.port(), count, window, sample, figures); }));
            });
            for (int round = 0; round < rounds; ++round)
                for (size_t m = 0; m < measurements.size(); ++m)
                {
                    // With three measurements the order is 0 1 2, then 1 2 0, then 2 0 1. Each
                    // still runs exactly once per round, which keeps the index into runs equal to
                    // the round. The queue is emptied after each one.
                    measurements[(m + size_t(round)) % measurements.size()]();
                    Ours(node.port()).fresh();
                }

            // The better client is the yardstick for every row: with clients at 50000 and 45000, a
            // drain at 40000 shows 0.80 and the clients 1.00 and 0.90. A drain can exceed 1.
            double best = std::max(ours.of(&Figures::rate), peer.of(&Figures::rate));
            double steadyBest = std::max(ours.of(&Figures::steady), peer.of(&Figures::steady));
            printf("\nwindow %llu, median of %d     rec/s  / best   steady  / best  CPU us/rec   own RSS MiB at 10%%  "
                   "50%%  90%%  peak   files MiB  commits/s\n",
                   static_cast<unsigned long long>(window), rounds);
            auto line = [&](const std::string &label, const Series &s, bool drained) {
                printf("  %-24s %10.0f %7.2f %8.0f %7.2f %10.2f", label.c_str(), s.of(&Figures::rate),
                       s.of(&Figures::rate) / best, s.of(&Figures::steady), s.of(&Figures::steady) / steadyBest,
                       s.of(&Figures::cost));
                // Memory is kept in KiB and printed in MiB. The clients' peak is their whole
                // resident memory, mapped files included, while a drain's own column counts
                // anonymous memory only.
                if (drained)
                    printf("              %6.1f %5.1f %5.1f %5.1f   %9.1f  %9.1f\n", s.of(&Figures::early) / 1024,
                           s.of(&Figures::middle) / 1024, s.of(&Figures::late) / 1024, s.of(&Figures::peak) / 1024,
                           s.of(&Figures::mapped) / 1024, s.of(&Figures::commits));
                else
                    printf("    (peak RSS)                     %5.1f\n", s.of(&Figures::peak) / 1024);
            };
            for (size_t b = 0; b < binaries.size(); ++b) line(binaries[b].label, drains[b], true);
            line("this client", ours, false);
            line("librabbitmq", peer, false);
            auto perRound = [&](const char *what, double Figures::*field) {
                printf("  each round's %s:", what);
                for (size_t b = 0; b < binaries.size(); ++b)
                {
                    printf(" %s", binaries[b].label.c_str());
                    for (const Figures &run : drains[b].runs) printf(" %.0f", run.*field);
                    printf(";");
                }
                printf(" client");
                for (const Figures &run : ours.runs) printf(" %.0f", run.*field);
                printf("; librabbitmq");
                for (const Figures &run : peer.runs) printf(" %.0f", run.*field);
                printf("\n");
                // the machine is shared: a round's drains against the better client of the same round
                for (size_t b = 0; b < binaries.size(); ++b)
                {
                    // Divides within each round before taking the median, so a slow moment of the
                    // machine weighs on both sides. Drains of 40, 20 and 45 against clients of 50,
                    // 40 and 45 give 0.80, 0.50 and 1.00, median 0.80; dividing the medians would
                    // give 0.89.
                    std::vector<double> ratios;
                    for (size_t round = 0; round < size_t(rounds); ++round)
                        ratios.push_back(drains[b].runs[round].*field /
                                         std::max(ours.runs[round].*field, peer.runs[round].*field));
                    printf("    %s / the better client of its round, %s: median %.2f (", binaries[b].label.c_str(),
                           what, median(ratios));
                    for (size_t r = 0; r < ratios.size(); ++r) printf("%s%.2f", r == 0 ? "" : " ", ratios[r]);
                    printf(")\n");
                }
            };
            perRound("rec/s", &Figures::rate);
            perRound("steady rec/s", &Figures::steady);
            std::vector<double> loads;
            for (const Series *series : {&ours, &peer})
                for (const Figures &run : series->runs) loads.push_back(run.load);
            for (const Series &series : drains)
                for (const Figures &run : series.runs) loads.push_back(run.load);
            // Sorted so that the ends are the lowest and highest load. There is at least one
            // value, since rounds is never below 1.
            std::sort(loads.begin(), loads.end());
            printf("  load average over the measurements: %.1f to %.1f\n", loads.front(), loads.back());
            fflush(stdout);
        }
        // Declared after node and so destroyed before it: the connection closes while the broker
        // still runs. Removing the queue matters for a node given from outside, which goes on
        // after this program.
        Ours cleanup(node.port());
        cleanup.wait([&]() -> AMQP::Deferred & { return cleanup.channel.removeQueue(Target); });
    }
    catch (const std::exception &error)
    {
        fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
