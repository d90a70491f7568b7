// The consumer frame against the private broker: the orderly stop waits for every delivery,
// endpoints that name an exchange get a queue of their own, pauses cancel and resume, and
// failures end the connection.
#include <gtest/gtest.h>
#include <csignal>
#include <functional>
#include <string>
#include <vector>
#include <ev.h>
#include "amqp/deferredqueue.h"
#include "amqp/envelope.h"
#include "amqp/message.h"
#include "amqp/tcp/tcpchannel.h"
#include "base/event/mainloop.h"
#include "service/rabbit/appconsumer.h"

namespace
{

std::string address()
{
    return "amqp://127.0.0.1:" + std::to_string(HOLDVANE_TEST_BROKER_PORT) + "/";
}

AMQP::Address parsed()
{
    std::string text = address();
    return AMQP::Address(text.data(), text.size());
}

// a name of this test's own, so that tests may run side by side on one node
std::string unique(const std::string &stem)
{
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    return stem + "-" + info->name() + "-" + std::to_string(getpid());
}

// Records what the frame reports; what to do on each report is up to the test.
class Recorder : public Kestrow::Rabbit::App::Consumer
{
public:
    Recorder(const Kestrow::Rabbit::Endpoint &endpoint, unsigned long prefetch)
        : Kestrow::Rabbit::App::Consumer(parsed(), endpoint, prefetch, false), side(&connection())
    {}
    Recorder(std::string_view queue, unsigned long prefetch, bool paused = false)
        : Kestrow::Rabbit::App::Consumer(parsed(), queue, prefetch, paused), side(&connection())
    {}

    void onStarted(Kestrow::Rabbit::Consumer *, std::string_view queue) override
    {
        events.push_back("started " + std::string(queue));
        if (started) started();
    }
    void onReceived(Kestrow::Rabbit::Consumer *, const AMQP::Message &message, uint64_t tag, bool) override
    {
        bodies.push_back(std::string(message.body(), message.bodySize()));
        tags.push_back(tag);
        if (received) received(tag);
    }
    void onPaused(Kestrow::Rabbit::Consumer *) override
    {
        events.push_back("paused");
        if (paused) paused();
    }
    void onStopped(Kestrow::Rabbit::Consumer *consumer) override
    {
        events.push_back("stopped");
        Kestrow::Rabbit::App::Consumer::onStopped(consumer);
    }
    void onError(Kestrow::Rabbit::Consumer *consumer, const char *message) override
    {
        errors.push_back(message);
        Kestrow::Rabbit::App::Consumer::onError(consumer, message);
    }
    using Kestrow::Rabbit::App::Consumer::onError;

    void publish(const std::string &exchange, const std::string &key, const std::string &body)
    {
        AMQP::Envelope envelope(body.data(), body.size());
        side.publish(exchange, key, envelope);
    }

    // a second channel on the same connection for the test's own declarations and publishes
    AMQP::TcpChannel side;
    std::vector<std::string> events, bodies, errors;
    std::vector<uint64_t> tags;
    std::function<void()> started, paused;
    std::function<void(uint64_t)> received;
};

// Runs the main loop until it ends by itself; false when that takes longer than seconds.
bool runOut(double seconds)
{
    struct ev_loop *loop = Kestrow::Event::MainLoop::instance()->loop();
    ev_timer limit;
    bool expired = false;
    limit.data = &expired;
    ev_timer_init(
        &limit,
        [](struct ev_loop *loop, ev_timer *timer, int) {
            *static_cast<bool *>(timer->data) = true;
            ev_break(loop, EVBREAK_ALL);
        },
        seconds, 0.0);
    ev_timer_start(loop, &limit);
    ev_unref(loop);
    ev_run(loop, 0);
    if (!expired)
    {
        ev_ref(loop);
        ev_timer_stop(loop, &limit);
    }
    return !expired;
}

// Calls what once, on the main loop, as soon as ready() holds; looks every 50 ms.
class When
{
public:
    When(std::function<bool()> ready, std::function<void()> what) : _ready(std::move(ready)), _what(std::move(what))
    {
        ev_timer_init(&_timer, &When::look, 0.05, 0.05);
        _timer.data = this;
        ev_timer_start(Kestrow::Event::MainLoop::instance()->loop(), &_timer);
    }
    ~When() { ev_timer_stop(Kestrow::Event::MainLoop::instance()->loop(), &_timer); }

private:
    static void look(struct ev_loop *loop, ev_timer *timer, int)
    {
        auto *self = static_cast<When *>(timer->data);
        if (!self->_ready()) return;
        ev_timer_stop(loop, timer);
        self->_what();
    }
    ev_timer _timer;
    std::function<bool()> _ready;
    std::function<void()> _what;
};

} // namespace

TEST(ConsumerFrame, StopWaitsForEveryDeliveryInFlight)
{
    std::string queue = unique("frame");
    std::vector<uint64_t> held;
    {
        Recorder app(queue, 10, true);
        app.side.declareQueue(queue, AMQP::exclusive).onSuccess([&]() {
            for (int i = 0; i < 5; ++i) app.publish("", queue, "m" + std::to_string(i));
            app.consumer().start();
        });
        app.received = [&](uint64_t tag) {
            held.push_back(tag);
            if (held.size() < 5) return;
            // SIGTERM twice through the real exit watcher: the second changes nothing
            raise(SIGTERM);
        };
        // once the broker has confirmed the cancel
        When check([&]() { return held.size() == 5 && app.consumer().tag().empty(); },
                   [&]() {
                       // the channel stays open while deliveries are in flight
                       EXPECT_EQ(app.consumer().state(), Kestrow::Rabbit::Consumer::stopping);
                       EXPECT_EQ(app.events.back(), "started " + queue);
                       EXPECT_FALSE(app.consumer().stop());
                       raise(SIGTERM);
                       for (size_t i = 0; i < held.size(); ++i)
                       {
                           if (i % 2)
                               app.consumer().reject(held[i]);
                           else
                               app.consumer().ack(held[i]);
                       }
                   });
        ASSERT_TRUE(runOut(30));
        EXPECT_EQ(app.events, (std::vector<std::string>{"started " + queue, "stopped"}));
        EXPECT_EQ(app.consumer().consumed(), 5u);
        EXPECT_EQ(app.consumer().acked(), 3u);
        EXPECT_EQ(app.consumer().rejected(), 2u);
        EXPECT_EQ(app.consumer().inflight(), 0u);
        EXPECT_TRUE(app.errors.empty());
    }
}

TEST(ConsumerFrame, EndpointWithAnExchangeGetsABoundQueueOfItsOwn)
{
    std::string exchange = unique("frame-ex");
    // declared before the consumer's own queue is bound to it
    {
        Recorder setup(std::string_view(""), 10, true);
        setup.side.declareExchange(exchange, AMQP::direct, AMQP::autodelete).onSuccess([&]() {
            setup.connection().close();
        });
        ASSERT_TRUE(runOut(30));
    }
    // the exchange lives on while a queue is bound; the first connection's queue went with it
    Recorder app(Kestrow::Rabbit::Endpoint(exchange + ":rk"), 10);
    app.started = [&]() {
        EXPECT_EQ(app.consumer().queue().compare(0, 4, "amq."), 0) << app.consumer().queue();
        app.publish(exchange, "other", "not for us");
        app.publish(exchange, "rk", "for us");
    };
    app.received = [&](uint64_t tag) {
        app.consumer().ack(tag);
        app.consumer().stop();
    };
    ASSERT_TRUE(runOut(30));
    EXPECT_EQ(app.bodies, std::vector<std::string>{"for us"});
}

TEST(ConsumerFrame, QueueViewWithAColonIsAQueueNameAndFailsWhenMissing)
{
    std::string name = unique("no-such-exchange") + ":key";
    Recorder app(std::string_view(name), 10);
    ASSERT_TRUE(runOut(30));
    ASSERT_EQ(app.errors.size(), 1u);
    EXPECT_NE(app.errors[0].find("NOT_FOUND"), std::string::npos) << app.errors[0];
    EXPECT_TRUE(app.bodies.empty());
}

TEST(ConsumerFrame, PauseCancelsAndResumeConsumesAgain)
{
    std::string queue = unique("frame-pause");
    Recorder app(queue, 10, true);
    app.side.declareQueue(queue, AMQP::exclusive).onSuccess([&]() {
        app.publish("", queue, "before");
        app.consumer().start();
    });
    app.received = [&](uint64_t tag) {
        app.consumer().ack(tag);
        if (app.bodies.size() == 1)
        {
            EXPECT_TRUE(app.consumer().pause());
            EXPECT_FALSE(app.consumer().pause());
        }
        else
        {
            app.consumer().stop();
        }
    };
    std::function<void()> resume = [&]() {
        // the broker holds the message published while paused: nothing arrives until the resume
        app.side.declareQueue(queue, AMQP::passive).onSuccess([&](const std::string &, uint32_t messages, uint32_t) {
            if (messages == 0) return resume();
            EXPECT_EQ(app.bodies.size(), 1u);
            EXPECT_TRUE(app.consumer().resume());
        });
    };
    app.paused = [&]() {
        EXPECT_EQ(app.consumer().state(), Kestrow::Rabbit::Consumer::pausing);
        EXPECT_TRUE(app.consumer().tag().empty());
        app.publish("", queue, "during");
        resume();
    };
    ASSERT_TRUE(runOut(30));
    EXPECT_EQ(app.bodies, (std::vector<std::string>{"before", "during"}));
    EXPECT_EQ(app.events, (std::vector<std::string>{"started " + queue, "paused", "started " + queue, "stopped"}));
}

TEST(ConsumerFrame, BrokerCancelIsAConsumerErrorThatEndsTheConnection)
{
    std::string queue = unique("frame-cancel");
    Recorder app(queue, 10, true);
    app.side.declareQueue(queue).onSuccess([&]() { app.consumer().start(); });
    app.started = [&]() { app.side.removeQueue(queue); };
    ASSERT_TRUE(runOut(30));
    EXPECT_EQ(app.errors, std::vector<std::string>{"the broker cancelled the consumer"});
    EXPECT_FALSE(app.connection().usable());
}

TEST(ConsumerFrame, SecondFrameIsRefused)
{
    Recorder app(std::string_view("whatever"), 1, true);
    EXPECT_THROW(Recorder(std::string_view("other"), 1, true), std::logic_error);
    app.connection().close(true);
}

TEST(ConsumerFrame, StopSignalsAfterTheFrameHasGoneChangeNothing)
{
    {
        Recorder app(std::string_view("whatever"), 1, true);
        app.connection().close(true);
    }
    // the process ends after its frame: a stop signal in that time must not end it instead
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) raise(signal);
    SUCCEED();
}
