#include "httpd/mime/paramsplitter.h"

#include <string>

namespace Kestrow
{
namespace Mime
{

namespace
{
ParamSplitter::Form classify(const std::string &value)
{
    // an empty token would leave name= with nothing after it
    if (value.empty()) return ParamSplitter::Form::quoted;
    Formatting formatting(value.data(), value.size());
    if (formatting.param() && formatting.ascii()) return ParamSplitter::Form::token;
    if (formatting.ascii()) return ParamSplitter::Form::quoted;
    return ParamSplitter::Form::extended;
}

const char charset[] = "utf-8''";
} // namespace

ParamSplitter::ParamSplitter(Kestrow::Filter::Result *out, const ParamKey &key, const std::string &value, size_t limit,
                             size_t column, bool separated)
    : Filter(out), _key(key), _form(classify(value)), _limit(limit), _line(column), _separated(separated),
      _escape(out, "\\\"", '\\'), _rfc2231(out)
{
    _whole = whole(value);
    _split = enabled(value);
}

ParamSplitter::~ParamSplitter()
{
    // a destructor must not throw; a failing sink just misses the quote
    try
    {
        finish();
    }
    catch (...)
    {}
}

size_t ParamSplitter::cost(unsigned char byte) const
{
    switch (_form)
    {
    case Form::token: return 1;
    case Form::quoted: return byte == '\\' || byte == '"' ? 2 : 1;
    case Form::extended: return _rfc2231.allowed(byte) ? 1 : 3;
    }
    return 1;
}

size_t ParamSplitter::whole(const std::string &value) const
{
    size_t size = _key.length() + 1;
    if (_form == Form::quoted) size += 2;
    if (_form == Form::extended) size += 1 + sizeof(charset) - 1;
    for (unsigned char byte : value) size += cost(byte);
    return size;
}

bool ParamSplitter::enabled(const std::string &value) const
{
    // on a folded line of its own, after the blank of the fold
    size_t size = whole(value);
    return 1 + size > _limit && _line + (_separated ? 1 : 0) + size > _limit;
}

size_t ParamSplitter::write(const char *text, size_t size)
{
    _line += size;
    return _next->append(text, size, true);
}

size_t ParamSplitter::begin()
{
    if (_split) return nextline(true);
    size_t total = 0;
    if (_line + (_separated ? 1 : 0) + _whole <= _limit)
    {
        if (_separated) total += write(" ", 1);
    }
    else
    {
        // it fits on a fresh line of its own
        total += write("\r\n ", 3);
        _line = 1;
    }
    total += write(_key.name(), _key.length());
    if (_form == Form::extended) total += write("*", 1);
    total += write("=", 1);
    if (_form == Form::quoted)
    {
        total += write("\"", 1);
        _open = true;
    }
    if (_form == Form::extended) total += write(charset, sizeof(charset) - 1);
    return total;
}

size_t ParamSplitter::nextline(bool)
{
    size_t total = 0;
    if (_open) total += write("\"", 1);
    _open = false;
    // sections are parameters of their own: without the ';' a reader stops after the first
    if (_section > 0) total += write(";", 1);
    total += write("\r\n ", 3);
    _line = 1;
    total += write(_key.name(), _key.length());
    std::string marker = "*" + std::to_string(_section);
    if (_form == Form::extended) marker += "*";
    marker += "=";
    total += write(marker.data(), marker.size());
    if (_form == Form::quoted)
    {
        total += write("\"", 1);
        _open = true;
    }
    if (_form == Form::extended && _section == 0) total += write(charset, sizeof(charset) - 1);
    ++_section;
    _inSection = 0;
    return total;
}

size_t ParamSplitter::process(const char *data, size_t size, bool last)
{
    size_t total = 0;
    for (size_t i = 0; i < size; ++i)
    {
        auto byte = static_cast<unsigned char>(data[i]);
        size_t characters = cost(byte);
        // room for the closing quote and the ';' before the next section
        size_t closing = (_form == Form::quoted ? 1 : 0) + 1;
        // a section holds at least one byte, so a long name cannot stall the writer
        if (_split && _inSection > 0 && _line + characters + closing > _limit) total += nextline(last);
        switch (_form)
        {
        case Form::token: total += _next->append(data + i, 1, last); break;
        case Form::quoted: total += _escape.process(data + i, 1, last); break;
        case Form::extended: total += _rfc2231.process(data + i, 1, last); break;
        }
        _line += characters;
        ++_inSection;
    }
    return total;
}

size_t ParamSplitter::finish()
{
    if (!_open) return 0;
    _open = false;
    return write("\"", 1);
}

} // namespace Mime
} // namespace Kestrow
