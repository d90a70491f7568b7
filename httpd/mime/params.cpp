/*
 * Parses a parameter list leniently, looks parameters up by name and writes the list out again.
 * Plain parameters enter the list as they are read; numbered sections wait in a PartialParams
 * until the whole text has been seen and are then joined and, where marked, decoded. A malformed
 * parameter is skipped and does not fail the list. Writing tracks the column through a LineLength,
 * so that each parameter knows where its line stands.
 */
#include "httpd/mime/params.h"

#include "httpd/mime/lexical.h"
#include "httpd/mime/linelength.h"
#include "httpd/mime/paramdecoder.h"

#include <cstring>
#include <stdexcept>

namespace Kestrow
{
namespace Mime
{

const std::string &empty_string()
{
    static const std::string empty;
    return empty;
}

namespace
{
// the offset of the next ';' outside quoted strings and comments, or the size
size_t skip(const char *text, size_t size, size_t i)
{
    // Quoted strings and comments are jumped over whole; otherwise the ';' in "a;b" would restart
    // the parse inside a value.
    while (i < size && text[i] != ';')
    {
        try
        {
            if (text[i] == '"')
            {
                i += QuotedString(text + i, size - i).consumed();
                continue;
            }
            if (text[i] == '(')
            {
                i += Comment(text + i, size - i).consumed();
                continue;
            }
        }
        catch (const std::runtime_error &)
        {
            // An unfinished quote or comment takes the rest of the text, which ends the parse.
            return size;
        }
        ++i;
    }
    return i;
}

size_t blanks(const char *text, size_t size, size_t i)
{
    try
    {
        return i + Whitespace(text + i, size - i, true).consumed();
    }
    catch (const std::runtime_error &)
    {
        return size;
    }
}
} // namespace

Params::Params(const char *text, size_t size, bool strict)
{
    PartialParams partial(this);
    size_t i = 0;
    while (i < size)
    {
        i = blanks(text, size, i);
        if (i >= size) break;
        try
        {
            auto param = std::make_shared<Param>(text + i, size - i, strict);
            i += param->consumed();
            if (param->key().section())
                partial.add(std::move(param));
            else
                _list.push_back(std::move(param));
        }
        catch (const std::runtime_error &)
        {
            // The constructor threw before i was advanced, so the search starts at the bad
            // parameter itself.
            i = skip(text, size, i);
        }
        i = blanks(text, size, i);
        // Anything but a ';' with more text after it ends the parse; the parameters read so far
        // are kept.
        if (i + 1 >= size || text[i] != ';') break;
        ++i;
    }
    // Sections may arrive in any order, so joining waits until here. Joined parameters therefore
    // follow the plain ones, and in "a*0=x; a=y" a lookup of a finds y.
    partial.join();
}

std::shared_ptr<Param> Params::parameter(const char *name) const
{
    size_t length = std::strlen(name);
    for (const auto &param : _list)
    {
        if (param->key().equals(name, length)) return param;
    }
    return nullptr;
}

const std::string &Params::get(const char *name) const
{
    auto param = parameter(name);
    // The list still holds the parameter, so the reference outlives the local pointer.
    return param ? param->value() : empty_string();
}

bool Params::set(const char *name, const char *value)
{
    return set(name, std::string(value));
}

// Changes the first match in place, which keeps its position. A new parameter's key points at name
// without copying it, so name must outlive the list; a name that is not a valid key throws
// std::runtime_error.
bool Params::set(const char *name, const std::string &value)
{
    auto param = parameter(name);
    if (param)
        param->value() = value;
    else
        _list.push_back(std::make_shared<Param>(name, value));
    return true;
}

size_t Params::write(const Capabilities &capabilities, Kestrow::Filter::LineLength *out, bool final, bool last) const
{
    size_t limit = capabilities.limit().characters();
    size_t total = 0;
    for (size_t i = 0; i < _list.size(); ++i)
    {
        bool end = i + 1 == _list.size();
        total += out->append(";", 1, true);
        // a ';' follows every line but the very last
        size_t room = end && final ? limit : limit - 1;
        // The column is read after the ';' went out, so it includes it. With a limit of 78, lines
        // get 77 characters, and the last parameter of a final list gets 78.
        total += _list[i]->write(out, room, out->size().characters(), true, last && end);
    }
    return total;
}

size_t Params::encode(const Capabilities &capabilities, Kestrow::Filter::Result *out, bool last) const
{
    Kestrow::Filter::LineLength counter(out);
    return write(capabilities, &counter, true, last);
}

size_t Params::encode(const Capabilities &capabilities, Kestrow::Filter::LineLength *out, bool last) const
{
    // The list is not final here, so its last parameter also leaves room for a ';'.
    return write(capabilities, out, false, last);
}

// Each round takes a section 0, appends sections 1, 2 and so on of the same name up to the first
// gap, and moves the result to the target. For "a*1=y; a*0=x; a*3=z" the value is "xy" and section
// 3 is dropped. A round removes at least its head, so the loop ends.
void PartialParams::join()
{
    while (!_pending.empty())
    {
        // a list of continuations starts at section 0
        size_t head = _pending.size();
        for (size_t i = 0; i < _pending.size(); ++i)
        {
            if (_pending[i]->key().number() == 0)
            {
                head = i;
                break;
            }
        }
        if (head == _pending.size()) break;
        std::shared_ptr<Param> first = _pending[head];
        const ParamKey &key = first->key();
        std::vector<size_t> joined{head};

        // the section of that name with a number, or the size
        auto find = [&](uint64_t number) {
            for (size_t i = 0; i < _pending.size(); ++i)
            {
                const ParamKey &other = _pending[i]->key();
                // With duplicate numbers the earliest pending section wins; the others stay
                // pending.
                if (other.number() == number && other.equals(key.name(), key.length())) return i;
            }
            return _pending.size();
        };

        std::string value;
        if (!key.encoded())
        {
            value = first->value();
            for (uint64_t n = 1;; ++n)
            {
                size_t at = find(n);
                if (at == _pending.size()) break;
                value += _pending[at]->value();
                joined.push_back(at);
            }
        }
        else
        {
            try
            {
                // raw refers to the parameter's own value, so the result is built in a separate
                // string and assigned after decoding.
                const std::string &raw = first->value();
                ParamCharset charset(raw.data(), raw.size());
                ParamDecoder decoder(&value, charset.charset());
                decoder.process(raw.data() + charset.consumed(), raw.size() - charset.consumed(), false);
                for (uint64_t n = 1;; ++n)
                {
                    size_t at = find(n);
                    if (at == _pending.size()) break;
                    const std::string &piece = _pending[at]->value();
                    // Sections without the trailing '*' are literal text, so a '%' in them must
                    // not reach the decoder.
                    if (_pending[at]->key().encoded())
                        decoder.process(piece.data(), piece.size(), false);
                    else
                        value += piece;
                    joined.push_back(at);
                }
                // The earlier calls passed false because more sections could follow; this empty
                // one sends the end mark down the chain.
                decoder.process("", 0, true);
            }
            catch (const std::runtime_error &)
            {
                // what was decoded so far stays
            }
        }
        // The key keeps its section number, but lookups compare the name without its suffix, so
        // the joined parameter is found as usual.
        first->value() = value;
        _target->list().push_back(first);

        std::vector<std::shared_ptr<Param>> rest;
        for (size_t i = 0; i < _pending.size(); ++i)
        {
            bool used = false;
            for (size_t j : joined) used = used || j == i;
            // joined holds indices into _pending, so the remaining sections are collected aside
            // and swapped in afterwards.
            if (!used) rest.push_back(_pending[i]);
        }
        _pending.swap(rest);
    }
    _pending.clear();
}

} // namespace Mime
} // namespace Kestrow
