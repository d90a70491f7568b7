/*
 * Reads and rewrites the framing of a multipart body. A part is cut at its preamble length: the
 * preamble takes the front, the boundary line the rest. A boundary can be compared with a
 * separator and written as an ordinary or a closing line, whichever it was read as. Preamble and
 * epilogue share one routine that ends their text with CR LF.
 */
#include "httpd/mime/multipart.h"

#include "base/filter/forceend.h"
#include "httpd/mime/params.h"

#include <cstring>

namespace Kestrow
{
namespace Mime
{

namespace
{
bool endsWith(const String &text, const char *end)
{
    size_t size = std::strlen(end);
    return text.size() >= size && std::memcmp(text.data() + text.size() - size, end, size) == 0;
}

// adds up what reaches the output, also from destructors
class Counted : public Kestrow::Filter::Result
{
public:
    explicit Counted(Kestrow::Filter::Result *next) : _next(next) {}

    using Result::append;
    size_t append(const char *data, size_t size, bool last) override
    {
        size_t taken = _next->append(data, size, last);
        _total += taken;
        return taken;
    }

    size_t total() const { return _total; }

private:
    Kestrow::Filter::Result *_next;
    size_t _total = 0;
};

// the text through a filter that ends it with CR LF
size_t terminated(const String &text, Kestrow::Filter::Result *out, bool last)
{
    // Empty text gets no line end, so an absent preamble adds no blank line.
    if (text.empty()) return 0;
    Counted counted(out);
    {
        // The inner block destroys the filter before the total is read, so bytes its destructor
        // writes are counted too.
        Kestrow::Filter::ForceEnd end(&counted, "\r\n", 2);
        end.process(text.data(), text.size(), last);
    }
    return counted.total();
}
} // namespace

const Value &empty_value()
{
    static const Value value(empty_string());
    return value;
}

Boundary::Boundary(const Part &part) : _line(part.text() + part.preamble(), part.size() - part.preamble()) {}

bool Boundary::closing() const
{
    // A line that is just "--" CR LF has 4 bytes and does not count as closing.
    return _line.size() > 4 && endsWith(_line, "--\r\n");
}

bool Boundary::operator==(const Separator &separator) const
{
    if (_line.size() < 3 || !endsWith(_line, "\r\n")) return false;
    // "--ab--" CR LF has 8 bytes and "--ab" CR LF has 6; both leave 4 to compare, "--ab".
    size_t size = _line.size() - (closing() ? 4 : 2);
    const String &text = separator.text();
    return size == text.size() && std::memcmp(_line.data(), text.data(), size) == 0;
}

size_t Boundary::encode(Kestrow::Filter::Result *out, bool closing, bool last) const
{
    if (closing == this->closing()) return out->append(_line.data(), _line.size(), last);
    if (closing)
    {
        // The "--" belongs before the CR LF, so an existing CR LF is cut off and written again
        // after it.
        size_t size = endsWith(_line, "\r\n") ? _line.size() - 2 : _line.size();
        size_t total = out->append(_line.data(), size, false);
        return total + out->append("--\r\n", 4, last);
    }
    // The line is a closing one here, so it is longer than 4 bytes and the subtraction cannot
    // wrap.
    size_t total = out->append(_line.data(), _line.size() - 4, false);
    return total + out->append("\r\n", 2, last);
}

Preamble::Preamble(const Part &part) : String(part.text(), part.preamble()), _boundary(part) {}

size_t Preamble::encode(const Capabilities &, Kestrow::Filter::Result *out, bool last) const
{
    return terminated(*this, out, last);
}

size_t Epilogue::encode(const Capabilities &, Kestrow::Filter::Result *out, bool last) const
{
    return terminated(*this, out, last);
}

const Preamble &empty_preamble()
{
    // empty_string() is constructed first and so destroyed later, which keeps these views valid.
    static const Preamble preamble(empty_string().data(), 0, Boundary(empty_string().data(), 0));
    return preamble;
}

const Epilogue &empty_epilogue()
{
    static const Epilogue epilogue(empty_string().data(), 0);
    return epilogue;
}

} // namespace Mime
} // namespace Kestrow
