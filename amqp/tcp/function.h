#pragma once
// A function of the TLS library looked up by name among the symbols already loaded into the
// process (or in a handle given with AMQP::openssl). Looked up once; any thread may call it.
#include <dlfcn.h>
#include <functional>
#include <type_traits>
#include <utility>

namespace AMQP
{

template <typename Signature>
class Function
{
    static_assert(std::is_function<Signature>::value, "a function type is needed");

public:
    // handle null: the process's global scope
    Function(void *handle, const char *name)
        : _function(reinterpret_cast<Signature *>(dlsym(handle != nullptr ? handle : RTLD_DEFAULT, name)))
    {}
    virtual ~Function() = default;

    bool valid() const { return _function != nullptr; }
    explicit operator bool() const { return valid(); }

    // Calls the function; throws std::bad_function_call when it was not found.
    template <typename... Args>
    decltype(auto) operator()(Args &&...args) const
    {
        if (_function == nullptr) throw std::bad_function_call();
        return _function(std::forward<Args>(args)...);
    }

private:
    Signature *_function;
};

} // namespace AMQP
