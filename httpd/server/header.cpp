/*
 * Turns the raw bytes of a request head into pointers into those same bytes, then answers
 * questions about it. The constructor makes one pass, the request line first and then one Line per
 * header line, writing NUL over delimiters so that values can be used as C strings. The queries
 * look lines up by name on each call and keep no results. A copy takes its own bytes and moves its
 * pointers over to them.
 */
#include "httpd/server/header.h"

#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace Kestrow
{
namespace Httpd
{

namespace
{
// The index is the method number, so the order must match the enum in Method. No name is the start
// of another, so the first match in the constructor is the only one.
const char *const names[] = {"GET", "HEAD", "POST", "PUT", "DELETE", "CONNECT", "OPTIONS", "TRACE", "PATCH"};

bool space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// the value has an item equal to the word, ignoring case; items are separated by ','
bool hasItem(const char *value, const char *word)
{
    if (value == nullptr) return false;
    size_t length = std::strlen(word);
    // For "keep-alive, Upgrade" and the word "upgrade", the first item has 10 characters against 7
    // and is passed over; the blank after the comma is skipped and the second item matches.
    while (*value != '\0')
    {
        while (space(*value)) ++value;
        const char *end = std::strchr(value, ',');
        size_t size = end ? static_cast<size_t>(end - value) : std::strlen(value);
        if (size == length && strncasecmp(value, word, length) == 0) return true;
        if (end == nullptr) return false;
        value = end + 1;
    }
    return false;
}

bool equalsIgnoringCase(const char *value, const char *word)
{
    return value != nullptr && strcasecmp(value, word) == 0;
}

// the decimal number at the start of the text, read no further than end and kept in 8 bits
unsigned number(const char *text, const char *end)
{
    unsigned value = 0;
    while (text < end && *text == ' ') ++text;
    // Masking at each digit keeps the product small however many digits come, and the result fits
    // uint8_t: "300" goes 3, 30, 44.
    for (; text < end && *text >= '0' && *text <= '9'; ++text) value = (value * 10 + (*text - '0')) & 0xff;
    return value;
}

// a UTC broken-down time as seconds since the epoch
time_t utc(struct tm *tm)
{
    return timegm(tm);
}
} // namespace

const char *Method::name(int id)
{
    if (id < 0 || id >= static_cast<int>(sizeof names / sizeof names[0])) return nullptr;
    return names[id];
}

Header::Header(char *text, size_t size) : _text(text), _size(size)
{
    char *end = text + size;

    // the method, and the blanks after it
    int id = -1;
    size_t namesize = 0;
    if (size >= 3)
    {
        for (int i = 0; i < static_cast<int>(sizeof names / sizeof names[0]); ++i)
        {
            size_t length = std::strlen(names[i]);
            if (length <= size && std::memcmp(text, names[i], length) == 0)
            {
                id = i;
                namesize = length;
                break;
            }
        }
    }
    if (id < 0) throw std::runtime_error("HTTP method not recognized");
    char *p = text + namesize;
    // This also refuses longer words that begin with a known name: "GETS /" matches GET, then has
    // 'S' where a blank must be.
    if (p >= end || *p != ' ') throw std::runtime_error("resource missing in header");
    while (p < end && *p == ' ') ++p;
    _method = Method(id, static_cast<size_t>(p - text));

    // the request target, then its white space overwritten with NUL bytes
    char *target = p;
    while (p < end && !space(*p)) ++p;
    size_t targetsize = static_cast<size_t>(p - target);
    while (p < end && space(*p)) *p++ = '\0';
    _resource = Resource(target, targetsize, static_cast<size_t>(p - target));

    // the version, up to the first LF
    char *version = p;
    char *lf = static_cast<char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    if (lf == nullptr) throw std::runtime_error("invalid header");
    // Without a slash the version stays 1.0, for which keepalive() defaults to closing; "HTTP/2"
    // without a dot gives 2.0.
    unsigned major = 1, minor = 0;
    char *slash = static_cast<char *>(std::memchr(p, '/', static_cast<size_t>(lf - p)));
    if (slash != nullptr)
    {
        major = number(slash + 1, lf);
        char *dot = static_cast<char *>(std::memchr(slash, '.', static_cast<size_t>(lf - slash)));
        if (dot != nullptr) minor = number(dot + 1, lf);
    }
    // The white space skipped next includes CR and LF, so a head without header lines is consumed
    // to its end here and the loop below does not run.
    p = lf + 1;
    while (p < end && space(*p)) ++p;
    _version = Version(static_cast<uint8_t>(major), static_cast<uint8_t>(minor), static_cast<size_t>(p - version));

    // the header lines, until the blank line
    while (p < end && *p != '\r' && *p != '\n')
    {
        // the colon is looked for within this line only
        char *eol = static_cast<char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        char *limit = eol ? eol : end;
        char *colon = static_cast<char *>(std::memchr(p, ':', static_cast<size_t>(limit - p)));
        if (colon == nullptr) throw std::runtime_error("colon is missing");
        *colon = '\0';
        char *name = p;
        size_t namelength = static_cast<size_t>(colon - p);
        char *value = colon + 1;
        // blanks and tabs only: an empty value must not run into the next line
        while (value < end && (*value == ' ' || *value == '\t')) ++value;
        // The CR LF pair must lie wholly before end, hence the test on cr + 1. An empty value
        // leaves cr at value and gives size 0.
        char *cr = value;
        while (cr + 1 < end && !(cr[0] == '\r' && cr[1] == '\n')) ++cr;
        if (cr + 1 >= end) throw std::runtime_error("end-of-line at http header missing");
        *cr = '\0';
        _lines.emplace_back(name, namelength, value, static_cast<size_t>(cr - value));
        p = cr + 2;
    }
}

Header::Header(const Header &that)
    : _text(new char[that._size + 1]), _size(that._size), _owned(true), _method(that._method),
      _resource(that._resource), _version(that._version), _lines(that._lines)
{
    std::memcpy(_text, that._text, _size);
    _text[_size] = '\0';
    // The copied members still point into the other head's bytes. For a line, rebase keeps the
    // offset and changes the base: a name at offset 16 stays at 16 in the new buffer.
    _resource.rebase(that._text, _text);
    for (Line &line : _lines) line.rebase(that._text, _text);
}

Header::~Header()
{
    if (_owned) delete[] _text;
}

const char *Header::get(const char *name) const
{
    for (const Line &line : _lines)
    {
        if (line.equals(name)) return line.value();
    }
    return nullptr;
}

const char *Header::next(const char *value) const
{
    for (size_t i = 0; i < _lines.size(); ++i)
    {
        // Compares the pointer, not the text: the argument must come from get() or next() on this
        // same head, and an equal string from elsewhere gives null. Starting with get() and
        // repeating next() visits repeated lines in order.
        if (_lines[i].value() != value) continue;
        for (size_t j = i + 1; j < _lines.size(); ++j)
        {
            if (strcasecmp(_lines[j].name(), _lines[i].name()) == 0) return _lines[j].value();
        }
        return nullptr;
    }
    return nullptr;
}

bool Header::keepalive() const
{
    const char *connection = get("connection");
    // "close" wins when both words are present. With neither, 1.1 stays open and 1.0 closes.
    if (hasItem(connection, "close")) return false;
    if (hasItem(connection, "keep-alive")) return true;
    return _version.major() > 1 || (_version.major() == 1 && _version.minor() > 0);
}

bool Header::chunked() const
{
    return equalsIgnoringCase(get("transfer-encoding"), "chunked");
}

int Header::contentLength() const
{
    const char *value = get("content-length");
    if (value == nullptr) return 0;
    errno = 0;
    long long length = std::strtoll(value, nullptr, 10);
    // beyond the range the nearest limit, never a wrapped value
    if (length > INT_MAX) return INT_MAX;
    if (length < INT_MIN) return INT_MIN;
    return static_cast<int>(length);
}

bool Header::expect100continue() const
{
    return _method.id() != Method::GET && equalsIgnoringCase(get("expect"), "100-continue");
}

bool Header::websocket() const
{
    if (_method.id() != Method::GET) return false;
    if (!equalsIgnoringCase(get("upgrade"), "websocket")) return false;
    if (!hasItem(get("connection"), "upgrade")) return false;
    if (get("sec-websocket-key") == nullptr) return false;
    const char *version = get("sec-websocket-version");
    return version != nullptr && std::strtol(version, nullptr, 10) == 13;
}

bool Header::complete() const
{
    if (_method.id() == Method::GET) return true;
    // Must come before the length test: a chunked request without content-length would give 0
    // there and pass as having no body.
    if (chunked()) return false;
    return contentLength() == 0;
}

time_t Header::ifModifiedSince() const
{
    const char *value = get("if-modified-since");
    if (value == nullptr) return 0;

    struct tm tm;
    std::memset(&tm, 0, sizeof tm);
    const char *rest = strptime(value, "%Y-%m-%d %H:%M:%S", &tm);
    if (rest != nullptr)
    {
        double fraction = 0.;
        if (*rest == '.')
        {
            char *after = nullptr;
            fraction = std::strtod(rest, &after);
            rest = after;
        }
        // Other text after the seconds or fraction sends the value on to the formats below. The
        // cast drops the fraction of a time after the epoch, so 05.75 seconds counts as 05.
        if (*rest == '\0') return static_cast<time_t>(static_cast<double>(utc(&tm)) + fraction);
    }
    const char *const formats[] = {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT", "%a %b %e %H:%M:%S %Y"};
    for (const char *format : formats)
    {
        // A format that failed midway may have filled some fields, so each attempt starts from
        // zero.
        std::memset(&tm, 0, sizeof tm);
        rest = strptime(value, format, &tm);
        if (rest != nullptr && *rest == '\0') return utc(&tm);
    }
    return time(nullptr);
}

void Header::writeto(std::ostream &stream) const
{
    const char *name = Method::name(_method.id());
    stream << (name ? name : "<not recognized>") << ' ' << _resource.target() << " HTTP/"
           << static_cast<int>(_version.major()) << '.' << static_cast<int>(_version.minor()) << std::endl;
    // The parser put NUL over the ':' but left the blanks, so the line can be rebuilt: in "Host:
    // a" the name ends at 4, the text starts at 5 and its size is 3.
    for (const Line &line : _lines)
    {
        // the text that followed the ':' in the request, leading blanks included
        const char *after = line.name() + line.namesize() + 1;
        stream << line.name() << ':' << std::string(after, static_cast<size_t>(line.value() + line.valuesize() - after))
               << "\r\n";
    }
}

} // namespace Httpd
} // namespace Kestrow
