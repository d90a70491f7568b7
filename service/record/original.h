#pragma once
#include <cstddef>
#include <string>

namespace AMQP
{
class Envelope;
}

/**
 * A message body as text for the JSON views: inflated when the message says
 * it is gzip-encoded, cut at a size limit. Main thread.
 */
namespace Kestrow
{
namespace Rabbit
{
namespace Compressed
{

class Original
{
public:
    /// Most bytes of inflated body kept; a small gzip body may otherwise inflate to gigabytes.
    static constexpr size_t limit = 10 * 1024 * 1024;

    /// Inflates the body of envelope (not owned, must outlive this) when its content-encoding is exactly "gzip".
    /// Throws the gunzip filter's runtime error when the inflater cannot start.
    explicit Original(const AMQP::Envelope &envelope);
    virtual ~Original();

    bool compressed() const { return _compressed; }

    /// Whether the inflated body was cut at the limit.
    bool truncated() const { return _truncated; }

    /// The body's bytes: the inflated text when compressed, else the envelope's own body (may be null).
    const char *data() const;
    size_t size() const;

private:
    const AMQP::Envelope *_envelope;
    bool _compressed = false;
    std::string _inflated;
    bool _truncated = false;
};

} // namespace Compressed
} // namespace Rabbit
} // namespace Kestrow
