/*
 * Reads one record through a cursor and builds its JSON view in the constructor, while the
 * transaction is still open, because LMDB's data pointers end with it.
 */
#include "service/lmdb/entry.h"
#include "service/lmdb/cursor.h"
#include "service/lmdb/database.h"
#include "service/record/exposed.h"
#include "service/lmdb/key.h"
#include "service/record/restored.h"
#include "service/lmdb/transaction.h"
#include <limits>
#include <stdexcept>

namespace LMDB
{

Entry::Entry(const Environment &environment, const Database &database, MDB_cursor_op position, int64_t now)
{
    Transaction transaction(environment, true);
    Cursor cursor(transaction, database.handle());
    if (!cursor.position(position)) throw std::runtime_error("invalid cursor");

    Key key(cursor.key());
    const MDB_val &data = cursor.data();
    _value.set("key", Kestrow::JSON::Value(key.due()));
    _value.set("size", Kestrow::JSON::Value(static_cast<int64_t>(data.mv_size)));
    // a due time at either end of the range must not wrap
    int64_t ttl;
    // A due time of 100 at 160 gives -60. Overflow needs operands of opposite sign, so the sign of
    // now tells which end to clamp to.
    if (__builtin_sub_overflow(key.due(), now, &ttl))
        ttl = now < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    _value.set("ttl", Kestrow::JSON::Value(ttl));

    Restored record(static_cast<const char *>(data.mv_data), data.mv_size);
    _value.set("message", Exposed(record).value());
}

Entry::~Entry() = default;

} // namespace LMDB
