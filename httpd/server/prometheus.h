// Answers one request with metrics in the Prometheus text format: the response head when made, one
// line per call straight to the connection, and the end of the response (the connection closes)
// when destroyed. Used by the thread of the connection's loop.
#pragma once

#include "httpd/server/features.h"

#include <cstdint>
#include <set>
#include <string>

namespace Kestrow
{
namespace Httpd
{

class Connection;

class Prometheus
{
public:
    // the label set of one sample, as ready text: {name="value",...}
    class Params
    {
    public:
        Params() = default;

        // adds a label; the value is escaped as the format asks (backslash, quote, newline)
        Params &add(const std::string &name, const std::string &value);

        const std::string &text() const { return _text; }

    private:
        std::string _text;
    };

    // connection is not owned; prefix is written before every name and must outlive the writer
    Prometheus(Connection *connection, const Features &features, const char *prefix);
    Prometheus(const Prometheus &) = delete;
    Prometheus &operator=(const Prometheus &) = delete;

    // ends the response by closing the connection once everything is sent
    virtual ~Prometheus();

    // single lines: description, type, sample
    void help(const char *name, const char *text);
    void type(const char *name, const char *type);
    void value(const char *name, const char *value);
    void value(const char *name, const Params &params, const char *value);

    // a family without labels: its type line (after its description, with a help text) and sample
    void counter(const char *name, uint64_t value);
    void counter(const char *name, uint64_t value, const char *help);
    void gauge(const char *name, uint64_t value);
    void gauge(const char *name, uint64_t value, const char *help);

    // one labelled sample; description and type only with the first sample of a name
    void counter(const char *name, const Params &params, uint64_t value);
    void counter(const char *name, const Params &params, uint64_t value, const char *help);
    void gauge(const char *name, const Params &params, uint64_t value);
    void gauge(const char *name, const Params &params, uint64_t value, const char *help);

    // true the first time a name is given
    bool once(const char *name);

private:
    void family(const char *name, const char *kind, uint64_t value, const char *help);
    void labelled(const char *name, const char *kind, const Params &params, uint64_t value, const char *help);
    void line(const std::string &text);

    Connection *_connection; // not owned
    Features _features;
    const char *_prefix;
    std::set<std::string> _described;
};

} // namespace Httpd
} // namespace Kestrow
