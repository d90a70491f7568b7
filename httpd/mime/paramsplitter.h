// Writes one MIME parameter as name=value: a token, a quoted string or an RFC 2231 extended value
// (name*=utf-8''%xx), split into numbered sections (name*0=, name*1=, ...) on folded lines when it
// does not fit. Every line it writes stays within the limit, counting every byte on it. Used by one
// thread.
#pragma once

#include "base/filter/filter.h"
#include "httpd/mime/escape.h"
#include "httpd/mime/formatting.h"
#include "httpd/mime/paramkey.h"
#include "httpd/mime/rfc2231filter.h"

#include <string>

namespace Kestrow
{
namespace Mime
{

class ParamSplitter : public Kestrow::Filter::Filter
{
public:
    enum class Form
    {
        token,
        quoted,
        extended
    };

    // out is not owned; limit is the most characters of a line, column where the current line
    // stands; separated: a blank (or a fold) goes before the parameter
    ParamSplitter(Kestrow::Filter::Result *out, const ParamKey &key, const std::string &value, size_t limit,
                  size_t column, bool separated);

    // closes a quoted value that finish() did not close
    ~ParamSplitter() override;

    // true when the value needs more than one section
    bool enabled(const std::string &value) const;

    // the separator and the name part of the first line; returns the bytes written
    size_t begin();

    // ends the current section and starts the next one on a folded line
    size_t nextline(bool last);

    using Filter::process;
    // writes value bytes, starting a new section where the line is full
    size_t process(const char *data, size_t size, bool last) override;

    // closes a quoted value
    size_t finish();

    Form form() const { return _form; }

private:
    // the characters that a byte of the value takes when written
    size_t cost(unsigned char byte) const;

    // the characters of name=value written whole on one line
    size_t whole(const std::string &value) const;

    size_t write(const char *text, size_t size);

    const ParamKey &_key;
    Form _form;
    size_t _limit;
    size_t _line;
    bool _separated;
    size_t _whole = 0;
    bool _split = false;
    bool _open = false;
    size_t _section = 0;
    size_t _inSection = 0;
    Kestrow::Filter::Escape _escape;
    Kestrow::Filter::Rfc2231 _rfc2231;
};

} // namespace Mime
} // namespace Kestrow
