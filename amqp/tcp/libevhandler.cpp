/*
 * Connects libev's callbacks to TCP connections through one record per connection, which is made
 * on the first monitor or onNegotiate call and found again by pointer. Descriptor events go from a
 * watcher to its record and on to the connection's process(). The record's single timer first
 * guards the setup time and, after a nonzero interval is negotiated, serves both the heartbeat and
 * the silence deadline. onDetached destroys the record, which stops its timer and watchers.
 */
#include "amqp/tcp/libevhandler.h"
#include <algorithm>
#include "amqp/tcp/tcpconnection.h"

namespace AMQP
{

namespace
{

// a connection that is not ready within this many seconds is closed
constexpr double ReadyGuard = 60.0;

// Whole seconds, at least one: 60 gives 30, 5 gives 2, and 1 gives 1.0 because its integer half is
// zero.
double halfInterval(unsigned short interval)
{
    return interval / 2 == 0 ? 1.0 : double(interval / 2);
}

} // namespace

// One descriptor of a connection, watched for some event bits.
class LibEvHandler::Watcher
{
public:
    Watcher(struct ev_loop *loop, Wrapper *wrapper, int fd, int events, int priority) : _loop(loop)
    {
        ev_io_init(&_io, &Watcher::callback, fd, events);
        _io.data = wrapper;
        ev_set_priority(&_io, priority);
        ev_io_start(_loop, &_io);
    }
    virtual ~Watcher() { ev_io_stop(_loop, &_io); }

    int fd() const { return _io.fd; }

    void set(int events)
    {
        // Skips the restart when nothing changes. The mask is needed because libev may keep a bit
        // of its own in events.
        if ((_io.events & (EV_READ | EV_WRITE)) == events && ev_is_active(&_io)) return;
        // libev allows ev_io_set only on a stopped watcher, hence stop, set, start.
        ev_io_stop(_loop, &_io);
        ev_io_set(&_io, _io.fd, events);
        ev_io_start(_loop, &_io);
    }

private:
    static void callback(struct ev_loop *loop, ev_io *io, int revents);

    struct ev_loop *_loop;
    ev_io _io;
};

// What the handler keeps for one connection: its timer and its watchers.
class LibEvHandler::Wrapper
{
public:
    Wrapper(TcpConnection *connection, struct ev_loop *loop, int priority)
        : _connection(connection), _loop(loop), _priority(priority)
    {
        ev_timer_init(&_timer, &Wrapper::callback, ReadyGuard, 0.0);
        _timer.data = this;
        ev_set_priority(&_timer, priority);
        _expire = ev_now(_loop) + ReadyGuard;
        ev_timer_start(_loop, &_timer);
        // the timer alone never keeps the loop running
        ev_unref(_loop);
    }

    virtual ~Wrapper()
    {
        if (ev_is_active(&_timer))
        {
            // Gives back the reference dropped when the timer was started. An expired timer is
            // inactive and onExpired has already returned its reference, so the count stays
            // balanced.
            ev_ref(_loop);
            ev_timer_stop(_loop, &_timer);
        }
        _watchers.clear();
    }

    TcpConnection *connection() const { return _connection; }

    void watch(int fd, int events)
    {
        for (auto &watcher : _watchers)
        {
            if (watcher->fd() == fd)
            {
                watcher->set(events);
                return;
            }
        }
        _watchers.push_back(std::make_unique<Watcher>(_loop, this, fd, events, _priority));
    }

    void unwatch(int fd)
    {
        _watchers.erase(std::remove_if(_watchers.begin(), _watchers.end(),
                                       [fd](const std::unique_ptr<Watcher> &watcher) { return watcher->fd() == fd; }),
                        _watchers.end());
    }

    unsigned short negotiate(unsigned short interval)
    {
        // With 0 the guard timer is left running, and its expiry still checks the handshake.
        // Otherwise an interval of 60 sets the next heartbeat 30 seconds ahead and the silence
        // deadline 90 seconds ahead.
        _interval = interval;
        if (interval == 0) return 0;
        double now = ev_now(_loop);
        _next = now + halfInterval(interval);
        _expire = now + 1.5 * interval;
        arm(now);
        return interval;
    }

    void onActive(int fd, int events)
    {
        // Only incoming data proves the broker alive. The timer is not moved here: it fires at the
        // time already set, and onExpired then reads the new deadline.
        if (_interval != 0 && (events & EV_READ) != 0) _expire = ev_now(_loop) + 1.5 * _interval;
        // the connection may end, and this record with it: nothing is touched afterwards
        _connection->process(fd, events);
    }

    void onExpired()
    {
        // the one-shot timer has stopped
        ev_ref(_loop);
        double now = ev_now(_loop);
        if (_interval == 0)
        {
            _next = _expire = 0;
            // not ready within the guard's time: given up
            if (!_connection->pastHandshake()) _connection->close(true);
            return;
        }
        if (now >= _expire)
        {
            // The schedule is cleared before close, which may destroy this record.
            _next = _expire = 0;
            _interval = 0;
            // the broker is dead
            _connection->close(true);
            return;
        }
        if (now >= _next)
        {
            _connection->heartbeat();
            // Counted from now, not from the missed deadline, so a delayed loop sends one
            // heartbeat instead of a burst.
            _next = now + halfInterval(_interval);
        }
        arm(now);
    }

    static void callback(struct ev_loop *loop, ev_timer *timer, int revents)
    {
        (void)loop;
        (void)revents;
        static_cast<Wrapper *>(timer->data)->onExpired();
    }

private:
    // Sets the timer to fire once at the earlier deadline.
    void arm(double now)
    {
        // With a heartbeat due at 120 and silence ending at 130, the timer fires at 120; once the
        // heartbeat moves to 150, it fires at 130.
        double at = std::min(_next, _expire) - now;
        if (at < 0) at = 0;
        // A running timer has already had its loop reference dropped, so restarting it must leave
        // the count alone; only the path for a stopped timer calls ev_unref.
        if (ev_is_active(&_timer))
        {
            ev_timer_stop(_loop, &_timer);
            ev_timer_set(&_timer, at, 0.0);
            ev_timer_start(_loop, &_timer);
            return;
        }
        ev_timer_set(&_timer, at, 0.0);
        ev_timer_start(_loop, &_timer);
        ev_unref(_loop);
    }

    TcpConnection *_connection; // not owned: the record goes with onDetached
    struct ev_loop *_loop;
    int _priority;
    ev_timer _timer;
    std::vector<std::unique_ptr<Watcher>> _watchers;
    double _next = 0;
    double _expire = 0;
    unsigned short _interval = 0;
};

// Defined after Wrapper because it needs the complete type.
void LibEvHandler::Watcher::callback(struct ev_loop *loop, ev_io *io, int revents)
{
    (void)loop;
    static_cast<Wrapper *>(io->data)->onActive(io->fd, revents & (EV_READ | EV_WRITE));
}

LibEvHandler::LibEvHandler(struct ev_loop *loop, int priority) : _loop(loop), _priority(priority) {}

LibEvHandler::~LibEvHandler() = default;

LibEvHandler::Wrapper *LibEvHandler::find(TcpConnection *connection) const
{
    for (auto &wrapper : _wrappers)
    {
        if (wrapper->connection() == connection) return wrapper.get();
    }
    return nullptr;
}

LibEvHandler::Wrapper *LibEvHandler::make(TcpConnection *connection)
{
    _wrappers.push_back(std::make_unique<Wrapper>(connection, _loop, _priority));
    return _wrappers.back().get();
}

void LibEvHandler::monitor(TcpConnection *connection, int fd, int events)
{
    Wrapper *wrapper = find(connection);
    // No events means stop watching this descriptor; the record and its timer remain, and none is
    // made just for this.
    if (events == 0)
    {
        if (wrapper != nullptr) wrapper->unwatch(fd);
        return;
    }
    if (wrapper == nullptr) wrapper = make(connection);
    wrapper->watch(fd, events & (EV_READ | EV_WRITE));
}

unsigned short LibEvHandler::onNegotiate(TcpConnection *connection, unsigned short interval)
{
    Wrapper *wrapper = find(connection);
    if (wrapper == nullptr) wrapper = make(connection);
    return wrapper->negotiate(interval);
}

void LibEvHandler::onDetached(TcpConnection *connection)
{
    _wrappers.erase(std::remove_if(_wrappers.begin(), _wrappers.end(),
                                   [connection](const std::unique_ptr<Wrapper> &wrapper) {
                                       return wrapper->connection() == connection;
                                   }),
                    _wrappers.end());
}

} // namespace AMQP
