// Stacks of void * elements: "sk_" + the operation in OpenSSL 1.0, "OPENSSL_sk_" + it later.
#include "tls/forwarders/forward.h"

// For num this yields the function stack_num and the symbols "sk_num" and "OPENSSL_sk_num". The
// operation is only pasted or turned into a string, which lets the keywords new and delete serve
// as operations. The operation must be the exact suffix that OpenSSL uses, since a misspelt one
// compiles and fails only when it is first called.
#define KESTROW_OPENSSL_STACK(result, operation, params, args)                                                         \
    KESTROW_OPENSSL_FORWARD_RELEASE(result, stack_##operation, "sk_" #operation, "OPENSSL_sk_" #operation, params, args)

namespace Kestrow
{
namespace OpenSSL
{

// Elements travel as plain pointers: the stack neither copies them nor knows their type. Removing
// one with delete, pop or shift hands the pointer back without releasing what it points to.
KESTROW_OPENSSL_STACK(int, num, (const STACK *stack), (stack))
KESTROW_OPENSSL_STACK(void *, value, (const STACK *stack, int index), (stack, index))
KESTROW_OPENSSL_STACK(void *, set, (STACK * stack, int index, const void *element), (stack, index, element))
KESTROW_OPENSSL_STACK(STACK *, new, (stack_compare compare), (compare))
KESTROW_OPENSSL_STACK(STACK *, new_null, (), ())
KESTROW_OPENSSL_STACK(void, free, (STACK * stack), (stack))
KESTROW_OPENSSL_STACK(void, pop_free, (STACK * stack, stack_release release), (stack, release))
KESTROW_OPENSSL_STACK(int, insert, (STACK * stack, const void *element, int index), (stack, element, index))
KESTROW_OPENSSL_STACK(void *, delete, (STACK * stack, int index), (stack, index))
KESTROW_OPENSSL_STACK(void *, delete_ptr, (STACK * stack, const void *element), (stack, element))
KESTROW_OPENSSL_STACK(int, find, (STACK * stack, const void *element), (stack, element))
KESTROW_OPENSSL_STACK(int, find_ex, (STACK * stack, const void *element), (stack, element))
KESTROW_OPENSSL_STACK(int, push, (STACK * stack, const void *element), (stack, element))
KESTROW_OPENSSL_STACK(int, unshift, (STACK * stack, const void *element), (stack, element))
KESTROW_OPENSSL_STACK(void *, shift, (STACK * stack), (stack))
KESTROW_OPENSSL_STACK(void *, pop, (STACK * stack), (stack))
KESTROW_OPENSSL_STACK(void, zero, (STACK * stack), (stack))
KESTROW_OPENSSL_STACK(stack_compare, set_cmp_func, (STACK * stack, stack_compare compare), (stack, compare))
KESTROW_OPENSSL_STACK(STACK *, dup, (const STACK *stack), (stack))
KESTROW_OPENSSL_STACK(void, sort, (STACK * stack), (stack))
KESTROW_OPENSSL_STACK(int, is_sorted, (const STACK *stack), (stack))

} // namespace OpenSSL
} // namespace Kestrow
