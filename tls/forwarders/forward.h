#pragma once
// How the forwarders bind: each holds its binding as a function-local static, made on the
// first call under the guard of static initialisation and made again at the next call when
// that threw. Internal to the toolkit.
#include "base/dynamic/function.h"
#include "base/dynamic/optionalfunction.h"
#include "tls/library.h"
#include "tls/openssl.h"

// a forwarder that binds the symbol of its own name and calls straight through
#define KESTROW_OPENSSL_FORWARD(result, name, params, args)                                                            \
    result name params                                                                                                 \
    {                                                                                                                  \
        static const Dynamic::Function<result params> bound(library(), #name);                                         \
        return bound args;                                                                                             \
    }

// a forwarder that calls the older name when the library exports it, else its own
#define KESTROW_OPENSSL_FORWARD_OLDER(result, name, older, params, args)                                               \
    result name params                                                                                                 \
    {                                                                                                                  \
        static const Dynamic::OptionalFunction<result params> previous(library(), older);                              \
        if (previous) return previous args;                                                                            \
        static const Dynamic::Function<result params> bound(library(), #name);                                         \
        return bound args;                                                                                             \
    }

// a forwarder whose symbol is named one way in OpenSSL 1.0 and another way later
#define KESTROW_OPENSSL_FORWARD_RELEASE(result, name, name10, later, params, args)                                     \
    result name params                                                                                                 \
    {                                                                                                                  \
        static const Dynamic::Function<result params> bound(library(), library().openssl10() ? name10 : later);        \
        return bound args;                                                                                             \
    }
