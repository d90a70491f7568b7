// Requests per second of a small fixed answer (100 bytes of body, keep-alive) served by this HTTP
// server and by Debian's nginx with one worker process, both driven in the same run by Debian's
// wrk with the same threads and connections. Each server runs on one core (the same core for both,
// wrk on others); CPU per request is the server's own CPU time (user and system) divided by the
// requests wrk completed. Prints a table.
//
//   httpd_nginx_bench [seconds] [connections] [threads] [core]   (default 10 50 2 1; three
//   alternating rounds of each, the best one counts)
#include "base/event/threadloop.h"
#include "httpd/server/connection.h"
#include "httpd/server/features.h"
#include "httpd/server/handler.h"
#include "httpd/server/header.h"
#include "httpd/server/server.h"

#include <ev.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace
{

const std::string body(100, 'x');

// answers every GET with the fixed body
class Fixed : public Kestrow::Httpd::Handler
{
    Kestrow::Httpd::Collector *onFetch(Kestrow::Httpd::Connection *connection,
                                       const Kestrow::Httpd::Header &header) override
    {
        connection->response(Kestrow::Httpd::Features(header), 200, "text/plain", body.data(), body.size());
        return nullptr;
    }
};

struct Result
{
    double rate = 0.;     // requests per second
    double requests = 0.; // requests completed
    double cpu = 0.;      // seconds of server CPU
};

std::string run(const std::string &command)
{
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
    char block[4096];
    size_t got;
    while ((got = fread(block, 1, sizeof block, pipe)) > 0) out.append(block, got);
    pclose(pipe);
    return out;
}

// drives the url with wrk and reads its totals
Result drive(const std::string &url, int seconds, int connections, int threads, int core)
{
    std::string cores = std::to_string(core + 1) + "-" + std::to_string(core + threads);
    std::string out = run("taskset -c " + cores + " wrk -t" + std::to_string(threads) + " -c" +
                          std::to_string(connections) + " -d" + std::to_string(seconds) + "s " + url + " 2>&1");
    Result result;
    size_t at = out.find("Requests/sec:");
    size_t total = out.find(" requests in ");
    if (at == std::string::npos || total == std::string::npos) throw std::runtime_error("wrk said: " + out);
    result.rate = std::strtod(out.c_str() + at + 13, nullptr);
    size_t start = out.rfind('\n', total);
    result.requests = std::strtod(out.c_str() + (start == std::string::npos ? 0 : start + 1), nullptr);
    if (out.find("Non-2xx") != std::string::npos || out.find("Socket errors") != std::string::npos)
    {
        std::fprintf(stderr, "%s\n", out.c_str());
    }
    return result;
}

double threadCpu(clockid_t clock)
{
    timespec ts;
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// user and system seconds of a process, from /proc
double processCpu(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double utime = 0., stime = 0.;
    for (int i = 3; i <= 15 && fields >> field; ++i)
    {
        if (i == 14) utime = std::strtod(field.c_str(), nullptr);
        if (i == 15) stime = std::strtod(field.c_str(), nullptr);
    }
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// this server on a loop thread of its own, pinned to the core
class Ours
{
public:
    explicit Ours(int core) : _server(&_loop, nullptr, &_fixed, 0)
    {
        if (!_server.listen(Kestrow::Dns::IpAddress("127.0.0.1"), 0)) throw std::runtime_error("cannot listen");
        _port = _server.port(false);
        ev_async_init(&_stop, [](struct ev_loop *l, ev_async *, int) { ev_break(l, EVBREAK_ALL); });
        ev_async_start(_loop.loop(), &_stop);
        _thread = std::thread([this, core] {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(core, &set);
            pthread_setaffinity_np(pthread_self(), sizeof set, &set);
            ev_run(_loop.loop(), 0);
        });
        pthread_getcpuclockid(_thread.native_handle(), &_clock);
    }

    ~Ours()
    {
        ev_async_send(_loop.loop(), &_stop);
        _thread.join();
        ev_async_stop(_loop.loop(), &_stop);
        _server.close();
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(_port) + "/"; }
    double cpu() const { return threadCpu(_clock); }

private:
    Kestrow::Event::ThreadLoop _loop;
    Fixed _fixed;
    Kestrow::Httpd::Server _server;
    uint16_t _port;
    ev_async _stop;
    std::thread _thread;
    clockid_t _clock;
};

// nginx with one worker process pinned to the core, answering the same bytes
class Nginx
{
public:
    explicit Nginx(int core) : _dir("/tmp/holdvane-bench-nginx-" + std::to_string(getpid()))
    {
        run("mkdir -p " + _dir + "/logs " + _dir + "/tmp");
        _port = 19000 + static_cast<uint16_t>(getpid() % 1000);
        std::string affinity = "1" + std::string(static_cast<size_t>(core), '0');
        std::ofstream(_dir + "/nginx.conf")
            << "daemon off;\nmaster_process on;\nworker_processes 1;\nworker_cpu_affinity " << affinity << ";\n"
            << "pid " << _dir << "/nginx.pid;\nerror_log " << _dir << "/logs/error.log;\n"
            << "events { worker_connections 1024; }\n"
            << "http {\n  access_log off;\n  keepalive_requests 100000000;\n"
            << "  client_body_temp_path " << _dir << "/tmp/body;\n  proxy_temp_path " << _dir << "/tmp/proxy;\n"
            << "  fastcgi_temp_path " << _dir << "/tmp/fastcgi;\n  uwsgi_temp_path " << _dir << "/tmp/uwsgi;\n"
            << "  scgi_temp_path " << _dir << "/tmp/scgi;\n"
            << "  server {\n    listen 127.0.0.1:" << _port << ";\n    default_type text/plain;\n"
            << "    location / { return 200 \"" << body << "\"; }\n  }\n}\n";
        _master = fork();
        if (_master == 0)
        {
            execl("/usr/sbin/nginx", "nginx", "-p", _dir.c_str(), "-c", (_dir + "/nginx.conf").c_str(), "-e",
                  (_dir + "/logs/error.log").c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        // the worker is the master's only child
        for (int i = 0; i < 100 && _worker == 0; ++i)
        {
            usleep(50000);
            _worker = static_cast<pid_t>(std::atoi(run("pgrep -P " + std::to_string(_master)).c_str()));
        }
        if (_worker == 0)
        {
            stop();
            throw std::runtime_error("nginx did not start; see " + _dir + "/logs/error.log");
        }
    }

    ~Nginx()
    {
        stop();
        run("rm -rf " + _dir);
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(_port) + "/"; }
    double cpu() const { return processCpu(_worker); }

private:
    void stop()
    {
        if (_master <= 0) return;
        kill(_master, SIGQUIT);
        waitpid(_master, nullptr, 0);
        _master = 0;
    }

    std::string _dir;
    uint16_t _port;
    pid_t _master = 0;
    pid_t _worker = 0;
};

// one measured run of wrk, with the server's CPU time over it
template <typename Server>
Result measure(const Server &server, int seconds, int connections, int threads, int core)
{
    double before = server.cpu();
    Result result = drive(server.url(), seconds, connections, threads, core);
    result.cpu = server.cpu() - before;
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    int connections = argc > 2 ? std::atoi(argv[2]) : 50;
    int threads = argc > 3 ? std::atoi(argv[3]) : 2;
    int core = argc > 4 ? std::atoi(argv[4]) : 1;
    try
    {
        Ours ours(core);
        Nginx nginx(core);
        drive(ours.url(), 1, connections, threads, core); // warm-up
        drive(nginx.url(), 1, connections, threads, core);
        // rounds alternate, so that a busy moment of the machine hits both; the best round counts
        Result a, b;
        for (int round = 0; round < 3; ++round)
        {
            Result x = measure(ours, seconds, connections, threads, core);
            Result y = measure(nginx, seconds, connections, threads, core);
            if (x.rate > a.rate) a = x;
            if (y.rate > b.rate) b = y;
        }
        std::printf("%d s, %d connections, %d wrk threads, servers on core %d, 100-byte body, keep-alive, "
                    "best of 3 alternating rounds\n\n",
                    seconds, connections, threads, core);
        std::printf("%-10s %14s %14s %16s\n", "server", "requests/s", "requests", "CPU us/request");
        std::printf("%-10s %14.0f %14.0f %16.2f\n", "holdvane", a.rate, a.requests, a.cpu / a.requests * 1e6);
        std::printf("%-10s %14.0f %14.0f %16.2f\n", "nginx", b.rate, b.requests, b.cpu / b.requests * 1e6);
        std::printf("\nratio holdvane / nginx: %.2f\n", a.rate / b.rate);
    }
    catch (const std::exception &error)
    {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
