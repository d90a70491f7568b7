// Requests per second of a small fixed answer (100 bytes of body, keep-alive) served by this HTTP
// server and by Debian's nginx with one worker process, both driven in the same run by Debian's
// wrk with the same threads and connections. Each server runs on one core (the same core for both,
// wrk on others); CPU per request is the server's own CPU time (user and system) divided by the
// requests wrk completed. Prints a table.
//
//   httpd_nginx_bench [seconds] [connections] [threads] [core]   (default 10 50 2 1)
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

Result ours(int seconds, int connections, int threads, int core)
{
    Kestrow::Event::ThreadLoop loop;
    Fixed fixed;
    Kestrow::Httpd::Server server(&loop, nullptr, &fixed, 0);
    if (!server.listen(Kestrow::Dns::IpAddress("127.0.0.1"), 0)) throw std::runtime_error("cannot listen");
    uint16_t port = server.port(false);

    ev_async stop;
    ev_async_init(&stop, [](struct ev_loop *l, ev_async *, int) { ev_break(l, EVBREAK_ALL); });
    ev_async_start(loop.loop(), &stop);
    clockid_t clock;
    double cpuStart = 0., cpuEnd = 0.;
    bool measuring = false;
    std::thread worker([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(core, &set);
        pthread_setaffinity_np(pthread_self(), sizeof set, &set);
        ev_run(loop.loop(), 0);
    });
    pthread_getcpuclockid(worker.native_handle(), &clock);
    (void)measuring;

    // a short warm-up, then the measured run
    drive("http://127.0.0.1:" + std::to_string(port) + "/", 1, connections, threads, core);
    cpuStart = threadCpu(clock);
    Result result = drive("http://127.0.0.1:" + std::to_string(port) + "/", seconds, connections, threads, core);
    cpuEnd = threadCpu(clock);
    result.cpu = cpuEnd - cpuStart;

    ev_async_send(loop.loop(), &stop);
    worker.join();
    ev_async_stop(loop.loop(), &stop);
    server.close();
    return result;
}

Result nginx(int seconds, int connections, int threads, int core)
{
    std::string dir = "/tmp/holdvane-bench-nginx-" + std::to_string(getpid());
    run("mkdir -p " + dir + "/logs " + dir + "/tmp");
    uint16_t port = 19000 + static_cast<uint16_t>(getpid() % 1000);
    std::ofstream(dir + "/nginx.conf") << "daemon off;\n"
                                          "master_process on;\n"
                                          "worker_processes 1;\n"
                                          "worker_cpu_affinity "
                                       << std::string(static_cast<size_t>(core), '0').insert(0, "1")
                                       << ";\n"
                                          "pid "
                                       << dir << "/nginx.pid;\n"
                                       << "error_log " << dir << "/logs/error.log;\n"
                                       << "events { worker_connections 1024; }\n"
                                          "http {\n"
                                          "  access_log off;\n"
                                          "  client_body_temp_path "
                                       << dir << "/tmp/body;\n"
                                       << "  proxy_temp_path " << dir << "/tmp/proxy;\n"
                                       << "  fastcgi_temp_path " << dir << "/tmp/fastcgi;\n"
                                       << "  uwsgi_temp_path " << dir << "/tmp/uwsgi;\n"
                                       << "  scgi_temp_path " << dir << "/tmp/scgi;\n"
                                       << "  keepalive_requests 100000000;\n"
                                          "  server {\n"
                                          "    listen 127.0.0.1:"
                                       << port << ";\n"
                                       << "    default_type text/plain;\n"
                                          "    location / { return 200 \""
                                       << body << "\"; }\n"
                                       << "  }\n"
                                          "}\n";
    pid_t master = fork();
    if (master == 0)
    {
        execl("/usr/sbin/nginx", "nginx", "-p", dir.c_str(), "-c", (dir + "/nginx.conf").c_str(), "-e",
              (dir + "/logs/error.log").c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    // the worker is the master's only child
    pid_t workerPid = 0;
    for (int i = 0; i < 100 && workerPid == 0; ++i)
    {
        usleep(50000);
        std::string children = run("pgrep -P " + std::to_string(master));
        workerPid = static_cast<pid_t>(std::atoi(children.c_str()));
    }
    if (workerPid == 0)
    {
        kill(master, SIGTERM);
        waitpid(master, nullptr, 0);
        throw std::runtime_error("nginx did not start; see " + dir + "/logs/error.log");
    }
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    drive(url, 1, connections, threads, core);
    double before = processCpu(workerPid);
    Result result = drive(url, seconds, connections, threads, core);
    result.cpu = processCpu(workerPid) - before;
    kill(master, SIGQUIT);
    waitpid(master, nullptr, 0);
    run("rm -rf " + dir);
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
        Result a = ours(seconds, connections, threads, core);
        Result b = nginx(seconds, connections, threads, core);
        std::printf("%d s, %d connections, %d wrk threads, servers on core %d, 100-byte body, keep-alive\n\n", seconds,
                    connections, threads, core);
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
