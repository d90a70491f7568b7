// Transactions drop their handle on every commit result, so none is freed twice.
#include <gtest/gtest.h>
#include <string>
#include "service/lmdb/database.h"
#include "service/lmdb/environment.h"
#include "service/lmdb/transaction.h"
#include "service/record/tests/helpers.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

TEST(Transaction, CommitDropsTheHandleOnEveryResult)
{
    StoreTest::Directory directory;
    LMDB::Environment environment(directory.path(), 1 << 20);
    LMDB::Database database(environment);

    {
        LMDB::Transaction transaction(environment, false);
        EXPECT_TRUE(transaction.commit());
        EXPECT_EQ(transaction.handle(), nullptr);
        EXPECT_FALSE(transaction.commit());
    }

    // a put that does not fit leaves the transaction failed: LMDB refuses the commit and frees it all the same
    CaptureStderr();
    {
        LMDB::Transaction transaction(environment, false);
        std::string large(2 << 20, 'x');
        uint64_t key[2] = {1, 1};
        MDB_val name{sizeof key, key}, data{large.size(), large.data()};
        ASSERT_EQ(mdb_put(transaction.handle(), database.handle(), &name, &data, 0), MDB_MAP_FULL);
        EXPECT_FALSE(transaction.commit());
        EXPECT_EQ(transaction.handle(), nullptr);
    }
    std::string log = GetCapturedStderr();
    EXPECT_NE(log.find("] Failed to commit: MDB_BAD_TXN"), std::string::npos) << log;

    // a read-write transaction left open is committed at destruction, a read-only one aborted
    {
        LMDB::Transaction transaction(environment, false);
        uint64_t key[2] = {2, 2};
        MDB_val name{sizeof key, key}, data{1, const_cast<char *>("v")};
        ASSERT_EQ(mdb_put(transaction.handle(), database.handle(), &name, &data, 0), 0);
    }
    LMDB::Transaction reader(environment, true);
    MDB_stat stat;
    ASSERT_EQ(mdb_stat(reader.handle(), database.handle(), &stat), 0);
    EXPECT_EQ(stat.ms_entries, 1u);
}
