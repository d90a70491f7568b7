/*
 * Writes metrics as plain text into one open response. The constructor sends the status and head,
 * later calls send their lines straight on, and the destructor closes the connection to end the
 * body, so the connection must outlive the object. Body bytes leave through line() alone; labelled
 * samples also share a set of names already described.
 */
#include "httpd/server/prometheus.h"

#include "httpd/server/connection.h"

namespace Kestrow
{
namespace Httpd
{

Prometheus::Params &Prometheus::Params::add(const std::string &name, const std::string &value)
{
    // The text is complete after each call, so a further label replaces the closing brace: {a="1"}
    // turns into {a="1",b="2"}. With no label the text stays empty and a sample gets no braces.
    if (_text.empty())
        _text = "{";
    else
        _text.back() = ','; // the closing brace goes after the new label
    _text += name + "=\"";
    for (char c : value)
    {
        if (c == '\\')
            _text += "\\\\";
        else if (c == '"')
            _text += "\\\"";
        else if (c == '\n')
            _text += "\\n";
        else
            _text += c;
    }
    _text += "\"}";
    return *this;
}

Prometheus::Prometheus(Connection *connection, const Features &features, const char *prefix)
    : _connection(connection), _features(features), _prefix(prefix)
{
    // The blank line at the end closes the head, so what follows is body; the size passed below
    // leaves out the terminating NUL.
    static const char head[] = "cache-control: no-cache\r\ncontent-type: text/plain\r\n\r\n";
    _connection->result(_features, 200);
    _connection->header(head, sizeof head - 1);
    _connection->flush();
}

Prometheus::~Prometheus()
{
    _connection->close();
}

void Prometheus::line(const std::string &text)
{
    _connection->write(text.data(), text.size());
}

void Prometheus::help(const char *name, const char *text)
{
    line(std::string("# HELP ") + _prefix + name + " " + text + "\n");
}

void Prometheus::type(const char *name, const char *type)
{
    line(std::string("# TYPE ") + _prefix + name + " " + type + "\n");
}

void Prometheus::value(const char *name, const char *value)
{
    line(std::string(_prefix) + name + " " + value + "\n");
}

void Prometheus::value(const char *name, const Params &params, const char *value)
{
    line(std::string(_prefix) + name + params.text() + " " + value + "\n");
}

void Prometheus::family(const char *name, const char *kind, uint64_t value, const char *help)
{
    // The parameter hides the method, hence this->. once() is not asked, so a second call for the
    // same name repeats its type line.
    if (help != nullptr) this->help(name, help);
    type(name, kind);
    this->value(name, std::to_string(value).c_str());
}

void Prometheus::labelled(const char *name, const char *kind, const Params &params, uint64_t value, const char *help)
{
    // With prefix "app_", the first counter "hits" with code="200" and value 5 writes # TYPE
    // app_hits counter, then app_hits{code="200"} 5. Later samples of hits write no description,
    // even when given a help text.
    if (once(name))
    {
        if (help != nullptr) this->help(name, help);
        type(name, kind);
    }
    this->value(name, params, std::to_string(value).c_str());
}

void Prometheus::counter(const char *name, uint64_t value)
{
    family(name, "counter", value, nullptr);
}

void Prometheus::counter(const char *name, uint64_t value, const char *help)
{
    family(name, "counter", value, help);
}

void Prometheus::gauge(const char *name, uint64_t value)
{
    family(name, "gauge", value, nullptr);
}

void Prometheus::gauge(const char *name, uint64_t value, const char *help)
{
    family(name, "gauge", value, help);
}

void Prometheus::counter(const char *name, const Params &params, uint64_t value)
{
    labelled(name, "counter", params, value, nullptr);
}

void Prometheus::counter(const char *name, const Params &params, uint64_t value, const char *help)
{
    labelled(name, "counter", params, value, help);
}

void Prometheus::gauge(const char *name, const Params &params, uint64_t value)
{
    labelled(name, "gauge", params, value, nullptr);
}

void Prometheus::gauge(const char *name, const Params &params, uint64_t value, const char *help)
{
    labelled(name, "gauge", params, value, help);
}

bool Prometheus::once(const char *name)
{
    // Counters and gauges share this set, which holds names without the prefix. Asking also
    // records the name, so a caller's own once() stops labelled() from describing it.
    return _described.insert(name).second;
}

} // namespace Httpd
} // namespace Kestrow
