#pragma once
// What a consumer consumes: a queue name, or an exchange and a routing key joined by ':'.
// A plain value.
#include <string>

namespace Kestrow
{
namespace Rabbit
{

class Endpoint
{
public:
    explicit Endpoint(std::string text) : _text(std::move(text)), _colon(_text.find(':')) {}
    virtual ~Endpoint() = default;

    const std::string &text() const { return _text; }

    // Position of the first ':', or std::string::npos.
    size_t colon() const { return _colon; }

    // A queue name that can be consumed as it stands: not empty, no ':'.
    bool plain() const { return !_text.empty() && _colon == std::string::npos; }

    // The parts around the first ':'; meaningful only when colon() is a position.
    std::string exchange() const { return _text.substr(0, _colon); }
    std::string routingKey() const { return _colon == std::string::npos ? std::string() : _text.substr(_colon + 1); }

private:
    std::string _text;
    size_t _colon;
};

} // namespace Rabbit
} // namespace Kestrow
