#include "service/lmdb/removal.h"
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include "service/lmdb/transaction.h"
#include "service/log/log.h"

namespace LMDB
{

void Removal::run()
{
    try
    {
        remove();
    }
    catch (const std::exception &error)
    {
        Log::write(std::string("Storage error: ") + error.what());
    }
}

void Removal::remove()
{
    MDB_dbi database = _shared->database.handle();

    while (_done < _keys.size())
    {
        yield();

        Transaction transaction(_shared->environment, false);
        MDB_cursor *cursor;
        int rc = mdb_cursor_open(transaction.handle(), database, &cursor);
        if (rc != 0) throw std::runtime_error(mdb_strerror(rc));

        uint64_t deleted = 0;
        bool interrupted = false, failed = false;
        MDB_val current{0, nullptr}, data;
        size_t at = _done;
        for (; at < _keys.size(); ++at)
        {
            // give way to a waiting batch of the main thread, but make progress in every transaction
            if (at != _done && _shared->writers.load() != 0)
            {
                interrupted = true;
                break;
            }

            // confirmed keys mostly follow each other: after a delete the cursor often stands on the next one
            const Key &key = _keys[at];
            rc = 0;
            if (current.mv_size != sizeof(Key) || !(Key(current) == key))
            {
                MDB_val name = key.value();
                rc = mdb_cursor_get(cursor, &name, &data, MDB_SET);
            }
            current = MDB_val{0, nullptr};
            if (rc == 0) rc = mdb_cursor_del(cursor, 0);
            if (rc != 0 && rc != MDB_NOTFOUND)
            {
                // the keys from here on stay confirmed and out: tried again later, never handed out again
                Log::write(std::string("Failed to remove: ") + mdb_strerror(rc));
                failed = true;
                break;
            }
            if (rc == 0)
            {
                ++deleted;
                if (mdb_cursor_get(cursor, &current, &data, MDB_NEXT) != 0) current = MDB_val{0, nullptr};
            }
        }

        mdb_cursor_close(cursor);
        if (failed) return transaction.abort();
        if (!transaction.commit()) return;

        // the keys done are forgotten only once their transaction has committed
        _done = at;
        _deleted += deleted;
        if (!interrupted) return;
    }
}

void Removal::yield() const
{
    // bounded: a removal must end, whatever the main thread does
    for (int i = 0; i < 500 && _shared->writers.load() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

} // namespace LMDB
