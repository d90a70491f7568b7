#pragma once
#include <lmdb.h>

/**
 * An LMDB value (size and pointer) as the store hands it to LMDB; derived
 * classes decide who owns the bytes. Used on one thread at a time.
 */
namespace LMDB
{

class Value : public MDB_val
{
public:
    Value() : MDB_val{0, nullptr} {}
    Value(const void *data, size_t size) : MDB_val{size, const_cast<void *>(data)} {}

    const char *data() const { return static_cast<const char *>(mv_data); }
    size_t size() const { return mv_size; }
};

} // namespace LMDB
