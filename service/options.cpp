#include "service/options.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

namespace
{

const char *const table[] = {
    "rabbitmq-address",
    "rabbitmq-queue",
    "rabbitmq-exchange",
    "rabbitmq-usereplyto",
    "rabbitmq-routingkey",
    "rabbitmq-qos",
    "rabbitmq-throttle",
    "rabbitmq-batchsize",
    "mode",
    "storage",
    "shutdown",
    "mapsize",
    "groupsize",
    "batchsize",
    "treshold",
    "timeout",
    "min-delay",
    "max-delay",
    "www-ip",
    "www-port",
    "config-file",
    nullptr,
};

const char *const prefix = "holdvane";
const char *const defaultFile = "/etc/kestrow/holdvane.txt";

// a count widened with its sign and then taken as unsigned, as the defaults are computed
uint64_t widened(int32_t value)
{
    return static_cast<uint64_t>(static_cast<int64_t>(value));
}

void readEnvironment(Kestrow::Toolbox::Options &options)
{
    if (options.parseEnv(prefix)) return;
    throw std::runtime_error("Unable to parse environment variable options: " + options.error());
}

void readCommandLine(Kestrow::Toolbox::Options &options, int argc, char *argv[])
{
    if (options.parse(argc, argv)) return;
    throw std::runtime_error("Failed to parse command line arguments: " + options.error());
}

} // namespace

Options::Options(int argc, char *argv[]) : _options(table)
{
    // a first pass finds the configuration file, which is read before the
    // environment and the command line so that they override it
    {
        Kestrow::Toolbox::Options scratch(table);
        readEnvironment(scratch);
        readCommandLine(scratch, argc, argv);
        std::string file = scratch.get("config-file", defaultFile);
        if (!_options.parse(file))
        {
            throw std::runtime_error("Failed to parse config file " + file + ": " + _options.error());
        }
    }

    readEnvironment(_options);
    readCommandLine(_options, argc, argv);

    std::string mode = _options.get("mode", "both");
    if (mode != "both" && mode != "delayer" && mode != "reviver")
    {
        throw std::runtime_error("Unknown operation mode " + mode);
    }
}

void Options::usage(const char *program)
{
    const char *const lines[] = {
        "",
        nullptr,
        "",
        "   Operation modes",
        "       --mode delayer|reviver|both",
        "",
        "   RabbitMQ options",
        "       --rabbitmq-address <amqp://address>",
        "       --rabbitmq-queue <queue>",
        "       --rabbitmq-exchange <exchange>",
        "       --rabbitmq-usereplyto <yes|no>",
        "       --rabbitmq-routingkey <routingkey>",
        "       --rabbitmq-qos <count>",
        "       --rabbitmq-throttle <count>",
        "",
        "   Limits options",
        "       --treshold <seconds>",
        "       --min-delay <seconds>",
        "       --max-delay <seconds>",
        "",
        "   Storage options",
        "       --storage <address>",
        "       --mapsize <size>",
        "       --groupsize <size>",
        "       --batchsize <size>",
        "       --timeout <seconds>",
        "       --shutdown <type>",
        "",
        "   Webserver",
        "       --www-ip <ip>",
        "       --www-port <port>",
        "",
        "   Other options",
        "       --config-file <config file>",
        "",
        "   Defaults are loaded from /etc/kestrow/holdvane.txt",
        "",
    };
    for (const char *line : lines)
    {
        // the second line names the program
        if (line)
            std::cout << line << std::endl;
        else
            std::cout << "Usage: " << (program ? program : "") << " [options]" << std::endl;
    }
}

uint64_t Options::groupsize() const
{
    uint64_t prefetch = widened(number(_options.get("rabbitmq-qos", "100")));
    uint64_t group = widened(number(_options.get("groupsize", std::to_string(prefetch / 2))));
    return std::min(group, prefetch);
}

int32_t Options::batchsize() const
{
    uint64_t throttle = widened(number(_options.get("rabbitmq-throttle", "1000")));
    std::string fallback = _options.get("rabbitmq-batchsize", std::to_string(throttle / 4));
    return number(_options.get("batchsize", fallback));
}

int32_t Options::number(const std::string &text)
{
    // out of range strtol saturates; the cast then keeps the low 32 bits
    return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}
