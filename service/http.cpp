// The HTTP interface: the JSON status page, the first and last stored records, and the metrics.
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include "amqp/deferredqueue.h"
#include "amqp/flags.h"
#include "base/dns/ipaddress.h"
#include "base/json/function.h"
#include "httpd/server/connection.h"
#include "httpd/server/features.h"
#include "httpd/server/header.h"
#include "httpd/server/prometheus.h"
#include "service/application.h"
#include "service/log/log.h"
#include "service/options.h"

namespace
{

// how long an answer waits for the broker's count of the queue before it goes without it
constexpr double inquirySeconds = 5.0;

// a statistics member as the metrics read it: its text as a base-10 number, cut to 32 bits, widened with its sign
uint64_t number(const Kestrow::JSON::Value &value)
{
    // strtol must not be handed a null pointer, so a value without text needs the fallback.
    const char *text = value.text();
    int32_t cut = static_cast<int32_t>(std::strtol(text ? text : "", nullptr, 10));
    // The text "-5" comes back as 2^64 - 5; casting that to int64_t gives -5 again, which
    // onMetrics relies on for a negative ttl.
    return static_cast<uint64_t>(static_cast<int64_t>(cut));
}

} // namespace

// One status or metrics answer waiting for the broker. The application owns it; the broker's
// reply finds it through a weak pointer, so a reply after the answer went out finds nothing.
struct Application::Inquiry
{
    // The deadline is absolute and uses ev_time(), the same clock expire() compares it with. One
    // created at 100.0 falls due at 105.0.
    Inquiry(Kestrow::Httpd::Connection *connection, const Kestrow::Httpd::Header &header, bool metrics)
        : connection(connection), features(header), metrics(metrics), deadline(ev_time() + inquirySeconds)
    {}

    Kestrow::Httpd::Connection *connection; // not owned: it waits for this answer
    // Declared before the writer that is built from it, so it is destroyed after the writer.
    Kestrow::Httpd::Features features;
    bool metrics;
    double deadline;
    // the metrics answer, ended when released
    std::unique_ptr<Kestrow::Httpd::Prometheus> writer;
};

// The list is moved out first because answer() ends in forget(), which erases from _inquiries and
// would otherwise break the loop below. The members that answer() reads are still alive in this
// body.
Application::~Application()
{
    // answers still waiting go out now, while the server lives
    std::list<std::shared_ptr<Inquiry>> pending = std::move(_inquiries);
    for (auto &inquiry : pending) answer(*inquiry, nullptr);
    _inquirer.stop();
}

void Application::listen()
{
    int32_t port = Options::number(_options.get("www-port", "8080"));
    Kestrow::Dns::IpAddress address(_options.get("www-ip", "0.0.0.0").c_str());
    if (!_server.listen(address, static_cast<uint16_t>(port), false))
        throw std::runtime_error("failed to open web interface (is the port already in use?)");
}

// The target is compared whole, so "/metrics/" gets the status page like any unknown path. First
// and last are answered before this returns, while status and metrics usually wait in _inquiries
// for the broker.
Kestrow::Httpd::Collector *Application::onFetch(Kestrow::Httpd::Connection *connection,
                                                const Kestrow::Httpd::Header &header)
{
    const Kestrow::Httpd::Resource &resource = header.resource();
    std::string_view target(resource.target(), resource.size());
    if (target == "/metrics")
        onMetrics(connection, header);
    else if (target == "/first")
        onFirst(connection, header);
    else if (target == "/last")
        onLast(connection, header);
    else
        onStatus(connection, header);
    return nullptr;
}

// A null value, as for a store without such a record, becomes a 404 without a body type.
void Application::view(Kestrow::Httpd::Connection *connection, const Kestrow::Httpd::Header &header,
                       const Kestrow::JSON::Value &value)
{
    Kestrow::Httpd::Features features(header);
    if (value.null())
    {
        connection->response(features, 404);
        return;
    }
    // Taking the text in its own statement makes sure it is produced before size() is read; within
    // one argument list the order would be unspecified.
    const char *text = value.text();
    connection->response(features, 200, "application/json", text, value.size());
}

void Application::onFirst(Kestrow::Httpd::Connection *connection, const Kestrow::Httpd::Header &header)
{
    view(connection, header, _storage->first());
}

void Application::onLast(Kestrow::Httpd::Connection *connection, const Kestrow::Httpd::Header &header)
{
    view(connection, header, _storage->last());
}

void Application::onStatus(Kestrow::Httpd::Connection *connection, const Kestrow::Httpd::Header &header)
{
    inquire(std::make_shared<Inquiry>(connection, header, false));
}

// Writes each figure known now and leaves the writer open in the inquiry, so that answer() can add
// the queue count and end it. These numbers therefore date from the request, while the status page
// reads its own when the answer goes out.
void Application::onMetrics(Kestrow::Httpd::Connection *connection, const Kestrow::Httpd::Header &header)
{
    auto inquiry = std::make_shared<Inquiry>(connection, header, true);
    // An alias of the inquiry's member, not a second owner. Once inquire() has been called the
    // writer may already be released, so nothing may be written after that.
    auto &writer = inquiry->writer;
    writer = std::make_unique<Kestrow::Httpd::Prometheus>(connection, inquiry->features, "holdvane_");

    uint64_t loaded = _reviver ? _reviver->published() : 0;
    const Kestrow::Rabbit::Consumer &consumer = this->consumer();
    writer->counter("consumed", consumer.consumed(), "The number of messages received from RabbitMQ");
    writer->counter("acked", consumer.acked(), "The number of messages acked to RabbitMQ");
    writer->counter("rejected", consumer.rejected(), "The number of messages rejected to RabbitMQ");
    writer->counter("bytes", consumer.bytes(), "The number of bytes consumed from RabbitMQ");
    // Revived messages are counted by the reviver and not in _published, so the two are added: 10
    // forwarded and 4 revived show as 14 published and 4 loaded.
    writer->counter("published", _published + loaded, "The number of messages stored back to RabbitMQ");
    writer->counter("stored", _stored, "The number of messages sent to storage");
    writer->counter("loaded", loaded, "The number of messages loaded from storage");

    writer->gauge("unacked", consumer.inflight(), "The number of messages not yet acked");
    writer->gauge("buffer", _buffer.size(), "Size of the in-memory buffer");

    // cheap figures: a scrape inflates no record; an engine without them (MongoDB) shows none
    Kestrow::JSON::Value stats = _storage->counts();
    struct Gauge
    {
        const char *name, *member, *help;
    };
    static const Gauge gauges[] = {
        {"lmdb_entries", "entries", "The number of entries we have in lmdb"},
        {"lmdb_size", "psize", "The total size lmdb has allocated"},
        {"lmdb_branches", "branch-pages", "The number of banch-pages in lmdb"},
        {"lmdb_leaves", "leaf-pages", "The number of leaf-pages in lmdb"},
        {"lmdb_overflow", "overflow-pages", "The number of overflow-pages in lmdb"},
    };
    for (const Gauge &gauge : gauges)
    {
        Kestrow::JSON::Value member = stats.get(gauge.member);
        // A figure the engine does not supply is left out instead of being shown as 0.
        if (!member.null()) writer->gauge(gauge.name, number(member), gauge.help);
    }
    struct Message
    {
        const char *name, *member, *help;
    };
    static const Message messages[] = {
        {"lmdb_first", "firstmessage", "The time untill we process the first message in lmdb"},
        {"lmdb_last", "lastmessage", "The time untill we process the last message in lmdb"},
    };
    for (const Message &message : messages)
    {
        Kestrow::JSON::Value member = stats.get(message.member);
        if (member.type() != fjson_type_object) continue;
        // an overdue record shows 0, not a huge unsigned number
        int64_t ttl = static_cast<int64_t>(number(member.get("ttl")));
        writer->gauge(message.name, ttl < 0 ? 0 : static_cast<uint64_t>(ttl), message.help);
    }

    inquire(inquiry);
}

// Asks the broker for the queue's message count and has answer() finish the inquiry, from
// whichever comes first: the reply, the error or expire().
void Application::inquire(const std::shared_ptr<Inquiry> &inquiry)
{
    std::unique_ptr<AMQP::TcpChannel> channel;
    try
    {
        channel = std::make_unique<AMQP::TcpChannel>(&connection());
    }
    catch (const std::exception &)
    {
        // the connection is closing or gone: what is known goes out now
        return answer(*inquiry, nullptr);
    }

    // From here the list keeps the inquiry alive, since the callbacks hold it weakly. Without this
    // entry it would be gone when the caller returns, and the HTTP connection would get no answer.
    _inquiries.push_back(inquiry);
    // One timer serves all waiting inquiries, so it is left alone when it already runs.
    if (!_inquirer.active()) _inquirer.start(loop()->loop());

    std::weak_ptr<Inquiry> waiting = inquiry;
    // A passive declaration creates nothing: it reports on an existing queue, and fails when there
    // is none.
    channel->declareQueue(_options.get("rabbitmq-queue"), AMQP::passive)
        .onSuccess([this, waiting](const std::string &, uint32_t messages, uint32_t) {
            // The locked pointer has to stay in a variable: forget() drops the list's entry during
            // answer(), and this one then keeps the inquiry alive until the call is over.
            auto inquiry = waiting.lock();
            if (inquiry) answer(*inquiry, &messages);
        })
        .onError([this, waiting](const char *message) {
            auto inquiry = waiting.lock();
            // The answer already went out, for instance through expire(), so the error is not
            // logged either.
            if (!inquiry) return;
            // the status page then shows the storage's figures alone; the metrics lack "rabbitmq"
            if (!inquiry->metrics) Log::write(std::string("Declare queue failure: ") + message);
            answer(*inquiry, nullptr, true);
        });
    // the channel closes after the declaration once this handle goes
}

// A null messages means the count is unknown and leaves "rabbitmq" out; alone also drops the
// service's own counters from the status page. The caller must hold a shared pointer to the
// inquiry, because forget() may release the list's.
void Application::answer(Inquiry &inquiry, const uint32_t *messages, bool alone)
{
    if (inquiry.metrics)
    {
        if (!inquiry.writer) return;
        if (messages) inquiry.writer->gauge("rabbitmq", *messages);
        // Releasing the writer ends the metrics answer, so the gauge has to be written before it.
        inquiry.writer.reset();
    }
    else
    {
        Kestrow::JSON::Value stats = _storage->stats();
        // Members can be set on an object alone, so anything else the storage returns is replaced
        // by an empty one.
        if (stats.type() != fjson_type_object) stats = Kestrow::JSON::Value(Kestrow::JSON::function::new_object());
        if (alone) return respond(inquiry, stats);
        uint64_t loaded = _reviver ? _reviver->published() : 0;
        const Kestrow::Rabbit::Consumer &consumer = this->consumer();
        auto add = [&stats](const char *name, uint64_t value) {
            stats.set(name, Kestrow::JSON::Value(static_cast<int64_t>(value)));
        };
        if (messages) add("rabbitmq", *messages);
        add("consumed", consumer.consumed());
        add("rejected", consumer.rejected());
        add("acked", consumer.acked());
        add("published", _published + loaded);
        add("stored", _stored);
        add("loaded", loaded);
        add("active", consumer.inflight());
        add("inmemory", _buffer.size());
        return respond(inquiry, stats);
    }
    forget(inquiry);
}

void Application::respond(Inquiry &inquiry, const Kestrow::JSON::Value &value)
{
    const char *text = value.text();
    inquiry.connection->response(inquiry.features, 200, "application/json", text, value.size());
    // Forgetting comes last, as the response still uses the inquiry's connection and features.
    forget(inquiry);
}

// Finds the entry by address. Finding none is normal: the destructor and expire() take entries out
// beforehand, and an inquiry whose channel could not be opened was never listed.
void Application::forget(Inquiry &inquiry)
{
    for (auto entry = _inquiries.begin(); entry != _inquiries.end(); ++entry)
    {
        if (entry->get() != &inquiry) continue;
        // The erased iterator is invalid, so the loop must end here.
        _inquiries.erase(entry);
        break;
    }
    if (_inquiries.empty()) _inquirer.stop();
}

// Works in two passes: late entries are first moved to a list of their own, then answered.
// Answering inside the first loop would let forget() change _inquiries under the iterator.
void Application::expire()
{
    double now = ev_time();
    std::list<std::shared_ptr<Inquiry>> late;
    for (auto entry = _inquiries.begin(); entry != _inquiries.end();)
    {
        if ((*entry)->deadline > now)
        {
            ++entry;
            continue;
        }
        // Copied before the erase, so the inquiry keeps an owner until it has been answered.
        late.push_back(*entry);
        entry = _inquiries.erase(entry);
    }
    // a stalled broker must not hold HTTP connections for ever
    for (auto &inquiry : late) answer(*inquiry, nullptr);
    if (_inquiries.empty()) _inquirer.stop();
}
