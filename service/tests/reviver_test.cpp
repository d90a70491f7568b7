// The reviver thread against the tests' node, on a clock the test steps: when its passes run after
// a start and after the real-time clock has been stepped, and what it leaves stored when its last
// removal fails. A consumer of the test's own on the main loop sees when each record arrives.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <ev.h>
#include <atomic>
#include <cerrno>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include "amqp/deferredconsumer.h"
#include "amqp/message.h"
#include "amqp/tcp/libevhandler.h"
#include "amqp/tcp/tcpchannel.h"
#include "amqp/tcp/tcpconnection.h"
#include "amqp/tcp/tests/harness.h"
#include "base/event/mainloop.h"
#include "service/record/clock.h"
#include "service/record/restored.h"
#include "service/record/tests/helpers.h"
#include "service/reviver.h"
#include "service/storage.h"
#include "service/tests/configured.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace
{

const int Port = HOLDVANE_TEST_BROKER_PORT;
std::atomic<bool> failingSyncs{false};

} // namespace

// LMDB makes each commit durable with fdatasync: failing it fails the commit, as a disk that meets
// EIO does. The store's files stay as they were before the commit.
extern "C" int fdatasync(int fd)
{
    if (failingSyncs.load())
    {
        errno = EIO;
        return -1;
    }
    using Real = int (*)(int);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "fdatasync"));
    return real(fd);
}

namespace
{

struct ev_loop *mainLoop()
{
    return Kestrow::Event::MainLoop::instance()->loop();
}

// Runs the main loop until done() holds or seconds have passed; true when done() holds.
bool runUntil(const std::function<bool()> &done, double seconds)
{
    ev_timer tick;
    ev_timer_init(
        &tick, [](struct ev_loop *, ev_timer *, int) {}, 0.01, 0.01);
    ev_timer_start(mainLoop(), &tick);
    double end = ev_time() + seconds;
    while (!done() && ev_time() < end) ev_run(mainLoop(), EVRUN_ONCE);
    ev_timer_stop(mainLoop(), &tick);
    return done();
}

// A queue of the test's own and a consumer of it on the main loop: the stepped clock's reading when
// each body arrived.
class Arrivals : public AMQP::LibEvHandler
{
public:
    explicit Arrivals(const std::string &queue)
        : LibEvHandler(mainLoop()), _connection(this, holdvane_tcp_test::address(Port)), _channel(&_connection)
    {
        _channel.declareQueue(queue, AMQP::autodelete);
        _channel.consume(queue, "", AMQP::noack)
            .onMessage([this](const AMQP::Message &message, uint64_t, bool) {
                at[std::string(message.body(), message.bodySize())] = Clock::now();
            })
            .onSuccess([this]() { consuming = true; });
    }
    ~Arrivals() override
    {
        _connection.close();
        runUntil([this]() { return _detached; }, 30);
    }

    bool has(const std::string &body) const { return at.count(body) != 0; }

    std::map<std::string, double> at;
    bool consuming = false;
    std::string error;

private:
    void onError(AMQP::TcpConnection *, const char *message) override { error = message; }
    void onDetached(AMQP::TcpConnection *) override { _detached = true; }

    AMQP::TcpConnection _connection;
    AMQP::TcpChannel _channel;
    bool _detached = false;
};

class Told : public Reviver::Parent
{
public:
    void onRevived(Reviver *, unsigned long count) override { revived += count; }
    void onFinished(Reviver *) override { finished = true; }

    uint64_t revived = 0;
    bool finished = false;
};

class ReviverTest : public testing::Test
{
protected:
    void SetUp() override
    {
        arrivals = std::make_unique<Arrivals>(queue);
        ASSERT_TRUE(runUntil([this]() { return arrivals->consuming || !arrivals->error.empty(); }, 30));
        ASSERT_EQ(arrivals->error, "");
    }

    void TearDown() override
    {
        Clock::shift = 0;
        failingSyncs = false;
    }

    // Steps the clock so that it reads a new second plus fraction now; returns that second.
    static int64_t startAt(double fraction)
    {
        int64_t real = Clock::nanoseconds() - Clock::shift.load();
        int64_t second = real / 1000000000 + 1;
        Clock::shift = second * 1000000000 + static_cast<int64_t>(fraction * 1e9) - real;
        return second;
    }

    void add(const std::vector<std::pair<int64_t, std::string>> &records)
    {
        StoreTest::Records buffer;
        for (const auto &record : records) buffer.add(record.first, record.second, queue);
        ASSERT_EQ(storage->add(buffer.buffer), records.size());
    }

    void stop(Reviver &reviver)
    {
        reviver.stop();
        EXPECT_TRUE(runUntil([this]() { return told.finished; }, 60));
    }

    std::string queue = ServiceTest::unique("revived");
    std::unique_ptr<Arrivals> arrivals;
    StoreTest::Directory directory;
    Storage storage{directory.path(), 10 << 20};
    ServiceTest::Configured configured{Port, {}};
    Told told;
};

} // namespace

TEST_F(ReviverTest, FirstPassComesAsTheNextSecondBegins)
{
    // started early in a second: what falls due in the next one goes out as it begins
    int64_t second = startAt(0.05);
    add({{second - 100, "overdue"}, {second + 1, "next second"}});
    Reviver reviver(Kestrow::Event::MainLoop::instance(), *configured.options, storage, &told);
    ASSERT_TRUE(runUntil([this]() { return arrivals->at.size() == 2; }, 30));

    double next = arrivals->at["next second"];
    EXPECT_GE(next, static_cast<double>(second + 1)) << "early";
    // when the publisher was ready before that second, only the timer's first pass can have sent it (a
    // publisher that took longer sent both in its first pass, which says nothing of the timer)
    if (arrivals->at["overdue"] < static_cast<double>(second + 1))
    {
        EXPECT_LT(next - static_cast<double>(second + 1), 0.6) << "late";
    }
    stop(reviver);
}

TEST_F(ReviverTest, StepsOfTheRealTimeClock)
{
    struct Case
    {
        const char *name;
        int64_t step; // seconds
    } cases[] = {{"back", -30}, {"forward", 30}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        told = Told();
        arrivals->at.clear();
        Clock::shift = 0;
        add({{Clock::seconds() - 100, std::string("ready ") + c.name}});
        Reviver reviver(Kestrow::Event::MainLoop::instance(), *configured.options, storage, &told);
        ASSERT_TRUE(runUntil([&]() { return arrivals->has(std::string("ready ") + c.name); }, 30));

        std::string before = std::string("due before the step ") + c.name;
        std::string after = std::string("due after the step ") + c.name;
        add({{Clock::seconds() + 5, before}});
        Clock::shift += c.step * 1000000000;
        double stepped = Clock::now();
        int64_t due = Clock::seconds() + 2;
        add({{due, after}});

        ASSERT_TRUE(runUntil([&]() { return arrivals->has(after); }, 20)) << "no pass after the step";
        EXPECT_GE(arrivals->at[after], static_cast<double>(due)) << "early";
        EXPECT_LT(arrivals->at[after] - static_cast<double>(due), 0.6) << "late";
        if (c.step < 0)
        {
            // due 35 seconds from now on the clock as it reads now
            EXPECT_FALSE(arrivals->has(before)) << "early";
        }
        else
        {
            // overdue since the step: the first pass after it takes it
            EXPECT_LT(arrivals->at[before] - stepped, 1.6) << "late";
        }
        stop(reviver);
    }
}

TEST_F(ReviverTest, FailedLastRemovalLeavesConfirmedRecordsStored)
{
    int64_t now = Clock::seconds();
    add({{now - 2, "confirmed"}, {now - 1, "confirmed too"}, {now + 3600, "later"}});
    // every removal fails from here on, the last one at the stop as well
    failingSyncs = true;
    CaptureStderr();
    Reviver reviver(Kestrow::Event::MainLoop::instance(), *configured.options, storage, &told);
    EXPECT_TRUE(runUntil([this]() { return arrivals->at.size() == 2; }, 30));
    // the stop waits for the broker's confirmations, then settles once more
    stop(reviver);
    std::string log = GetCapturedStderr();
    EXPECT_NE(log.find("] Failed to commit: Input/output error"), std::string::npos) << log;

    // as the application's stop does: what the reviver still holds is not handed out again
    storage->withhold(reviver.held());
    std::vector<std::string> dumped;
    storage->dump([&](const Restored &record, int64_t) {
        dumped.emplace_back(record.envelope().body(), record.envelope().bodySize());
    });
    EXPECT_EQ(dumped, (std::vector<std::string>{"later"}));

    // and they stay stored for the next start, as after a crash
    failingSyncs = false;
    EXPECT_STREQ(storage->stats().get("entries").text(), "3");
}
