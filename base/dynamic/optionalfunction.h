#pragma once
// A binding to a function of a Library that the caller can do without: it
// tests false when the symbol is absent. Bound once; any thread may call it.

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "base/dynamic/library.h"

namespace Kestrow
{
namespace Dynamic
{

// Signature is the function type exactly as the library declares it,
// e.g. OptionalFunction<int(pthread_t, const char *)>
template <typename Signature>
class OptionalFunction
{
    static_assert(std::is_function<Signature>::value, "a function type is needed");

public:
    // never throws; the binding keeps the library loaded while it exists
    OptionalFunction(const Library &library, const char *name)
        : _handle(library.shared()), _function(_handle ? reinterpret_cast<Signature *>(_handle->symbol(name)) : nullptr)
    {}

    virtual ~OptionalFunction() = default;

    // true when the symbol was found
    explicit operator bool() const { return _function != nullptr; }

    // calls the symbol; throws std::bad_function_call when it is absent
    template <typename... Args>
    decltype(auto) operator()(Args &&...args) const
    {
        if (_function == nullptr) throw std::bad_function_call();
        return _function(std::forward<Args>(args)...);
    }

private:
    std::shared_ptr<Handle> _handle;
    Signature *_function;
};

} // namespace Dynamic
} // namespace Kestrow
