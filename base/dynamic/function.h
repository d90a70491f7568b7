#pragma once
// A binding to a function of a Library that the caller cannot do without:
// construction throws when the symbol is missing. Any thread may call it.

#include <dlfcn.h>

#include <stdexcept>
#include <string>
#include <utility>

#include "base/dynamic/optionalfunction.h"

namespace Kestrow
{
namespace Dynamic
{

// Signature is the function type exactly as the library declares it
template <typename Signature>
class Function
{
public:
    // throws std::runtime_error "Method <name> not found <loader text>"
    Function(const Library &library, const char *name) : _function(library, name)
    {
        if (_function) return;
        // the loader's pending text: the failed dlsym, or after a failed open
        // the last dlopen failure (only once: reading it clears it)
        const char *error = dlerror();
        throw std::runtime_error(std::string("Method ") + name + " not found " + (error ? error : ""));
    }

    virtual ~Function() = default;

    // calls the symbol
    template <typename... Args>
    decltype(auto) operator()(Args &&...args) const
    {
        return _function(std::forward<Args>(args)...);
    }

private:
    OptionalFunction<Signature> _function;
};

} // namespace Dynamic
} // namespace Kestrow
