// Views of MIME text: a pointer and a size into text that must outlive the view.
#pragma once

#include <cstddef>
#include <string>

namespace Kestrow
{
namespace Mime
{

class String
{
public:
    String(const char *data, size_t size) : _data(data), _size(size) {}
    explicit String(const std::string &text) : String(text.data(), text.size()) {}
    virtual ~String() = default;

    const char *data() const { return _data; }
    size_t size() const { return _size; }
    bool empty() const { return _size == 0; }

private:
    const char *_data;
    size_t _size;
};

// text that compares ignoring case
class IString : public String
{
public:
    using String::String;
};

// the value of a header field
class Value : public IString
{
public:
    using IString::IString;
};

// a Value over the empty string; made on first use
const Value &empty_value();

} // namespace Mime
} // namespace Kestrow
