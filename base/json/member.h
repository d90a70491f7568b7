#pragma once
// A proxy for one member of a Value, as in value["key"] = other and
// Value other = value["key"]. Lives only as long as the statement it is in.

#include <string>

#include "base/json/value.h"

namespace Kestrow
{
namespace JSON
{

template <typename Key>
class Member
{
public:
    // the value is not owned and must outlive the proxy
    Member(Value *value, Key key) : _value(value), _key(key) {}
    virtual ~Member() = default;

    Member &operator=(const Value &member)
    {
        _value->set(_key, member);
        return *this;
    }

    // value["a"] = other["b"] copies the member, not the proxy
    Member &operator=(const Member &member) { return *this = static_cast<Value>(member); }

    operator Value() const { return _value->get(_key); }

private:
    Value *_value;
    Key _key;
};

inline Member<const char *> Value::operator[](const char *key)
{
    return Member<const char *>(this, key);
}
inline Member<std::string> Value::operator[](const std::string &key)
{
    return Member<std::string>(this, key);
}

} // namespace JSON
} // namespace Kestrow
