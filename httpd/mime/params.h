// The parameter list of a MIME header value: parameters in text order, then the RFC 2231
// continuations joined into one value each. A bad parameter is dropped without an error.
#pragma once

#include "httpd/mime/encodable.h"
#include "httpd/mime/param.h"

#include <memory>
#include <string>
#include <vector>

namespace Kestrow
{
namespace Mime
{

// the empty string that lookups of a missing parameter return
const std::string &empty_string();

class Params : public Encodable
{
public:
    Params() = default;

    // reads ";"-separated parameters; strict applies to every value
    Params(const char *text, size_t size, bool strict);

    // the first parameter of that name (ignoring case), or null
    std::shared_ptr<Param> parameter(const char *name) const;

    // its value, or the empty string
    const std::string &get(const char *name) const;

    // replaces the value of that parameter or appends a new one; the name must outlive it;
    // throws std::runtime_error "invalid key" for a name that is no key
    bool set(const char *name, const char *value);
    bool set(const char *name, const std::string &value);

    using Encodable::encode;
    // "; " and each parameter in turn, folding where a line would pass the capabilities' limit
    size_t encode(const Capabilities &capabilities, Kestrow::Filter::Result *out, bool last) const override;

    // the same from where the output's line stands, leaving room for a ';' after every parameter
    size_t encode(const Capabilities &capabilities, Kestrow::Filter::LineLength *out, bool last) const override;

    // writes the parameters into a chain that counts the line; final: nothing follows the last
    size_t write(const Capabilities &capabilities, Kestrow::Filter::LineLength *out, bool final, bool last) const;

    const std::vector<std::shared_ptr<Param>> &list() const { return _list; }
    std::vector<std::shared_ptr<Param>> &list() { return _list; }

private:
    std::vector<std::shared_ptr<Param>> _list;
};

// the continuations of a parameter list, joined when the list is complete
class PartialParams
{
public:
    explicit PartialParams(Params *target) : _target(target) {}
    virtual ~PartialParams() = default;

    void add(std::shared_ptr<Param> param) { _pending.push_back(std::move(param)); }

    // joins what is pending into the target list
    void join();

private:
    Params *_target; // not owned
    std::vector<std::shared_ptr<Param>> _pending;
};

} // namespace Mime
} // namespace Kestrow
