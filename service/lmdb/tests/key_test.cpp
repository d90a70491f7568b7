// Key order, by the comparison alone and through LMDB's own cursor.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <vector>
#include "service/lmdb/cursor.h"
#include "service/lmdb/database.h"
#include "service/lmdb/environment.h"
#include "service/lmdb/key.h"
#include "service/lmdb/transaction.h"
#include "service/record/tests/helpers.h"

namespace
{

constexpr int64_t min64 = std::numeric_limits<int64_t>::min();
constexpr int64_t max64 = std::numeric_limits<int64_t>::max();
constexpr uint64_t maxu64 = std::numeric_limits<uint64_t>::max();

int sign(int value)
{
    // LMDB's comparison contract fixes only the sign of the result, so the magnitude is dropped
    // before the table's -1, 0 and 1 are compared.
    return (value > 0) - (value < 0);
}

// a due time alone, as a search key
MDB_val search(const int64_t &due)
{
    // The value points at the caller's own variable, so due has to outlive it: a temporary would
    // leave it dangling. The cast only satisfies LMDB's non-const pointer type.
    return MDB_val{sizeof due, const_cast<int64_t *>(&due)};
}

} // namespace

TEST(Key, Compare)
{
    // The pairs are chosen to break shortcuts. 4294967296 minus 0 has 32 low zero bits, so a
    // difference narrowed to int would call the two equal; min64 minus max64 overflows; and 1 <<
    // 63 or maxu64, read as signed, would sort below small sequences.
    struct Case
    {
        LMDB::Key a, b;
        int expected;
    } cases[] = {
        {{1000, 9}, {1005, 1}, -1},   {{5000000000LL, 0}, {1000, 0}, 1}, {{4294967296LL, 0}, {0, 0}, 1},
        {{-1, 0}, {0, 0}, -1},        {{min64, 0}, {max64, 0}, -1},      {{7, 1}, {7, 2}, -1},
        {{7, 1ULL << 63}, {7, 1}, 1}, {{7, maxu64}, {7, 0}, 1},          {{7, 3}, {7, 3}, 0},
    };
    for (const Case &c : cases)
    {
        MDB_val a = c.a.value(), b = c.b.value();
        EXPECT_EQ(sign(LMDB::Key::compare(&a, &b)), c.expected) << c.a.due() << "/" << c.a.sequence();
        EXPECT_EQ(sign(LMDB::Key::compare(&b, &a)), -c.expected);
    }

    // a due time alone sorts before every record due in that second, and after the seconds before
    int64_t due = 7;
    MDB_val alone = search(due);
    // 6 with the highest sequence and 7 with the lowest are neighbours, so the bare due time 7 has
    // to fall exactly between them.
    LMDB::Key first(7, 0), before(6, maxu64);
    MDB_val firstValue = first.value(), beforeValue = before.value();
    EXPECT_LT(LMDB::Key::compare(&alone, &firstValue), 0);
    EXPECT_GT(LMDB::Key::compare(&firstValue, &alone), 0);
    EXPECT_GT(LMDB::Key::compare(&alone, &beforeValue), 0);
    EXPECT_EQ(LMDB::Key::compare(&alone, &alone), 0);
}

TEST(Key, TokenRoundTrip)
{
    // 127 and 128 are the last number of seven bits and the first of eight, and maxu64 needs all
    // 64.
    for (int64_t due : {min64, int64_t(-42), int64_t(-1), int64_t(0), int64_t(1), int64_t(1800000000), max64})
        for (uint64_t sequence : {uint64_t(0), uint64_t(127), uint64_t(128), uint64_t(4000000000u), maxu64})
        {
            SCOPED_TRACE(std::to_string(due) + " " + std::to_string(sequence));
            LMDB::Key key(due, sequence);
            std::string token = key.token();
            EXPECT_LE(token.size(), 20u);
            EXPECT_EQ(LMDB::Key::fromToken(token), key);
        }
    // the keys of this era fit a string's own storage: no allocation per record handed out
    EXPECT_LE(LMDB::Key(1800000000, 4000000000u).token().size(), 10u);

    // The overload with one argument throws on a bad token; the one that fills a key returns false
    // instead.
    EXPECT_THROW(LMDB::Key::fromToken("short"), std::runtime_error);
    LMDB::Key key;
    for (std::string bad : {std::string(), std::string("\x80"), std::string("\x05"), std::string("\x05\x06\x07"),
                            std::string(10, '\xff') + "\x01", std::string(9, '\xff') + "\x02" + std::string(1, '\0')})
        EXPECT_FALSE(LMDB::Key::fromToken(bad, key)) << bad.size();
}

TEST(Key, OrderThroughLmdb)
{
    // Both lists have to stay ascending: the nested loops below build the 48 keys in the expected
    // order, and that vector is later compared with what the cursor reads.
    std::vector<int64_t> dues = {min64, min64 + 1,    -4294967296LL, -1,           0,         1,
                                 1000,  4294967295LL, 4294967296LL,  5000000000LL, max64 - 1, max64};
    std::vector<uint64_t> sequences = {0, 1, 1ULL << 63, maxu64};
    std::vector<LMDB::Key> keys;
    for (int64_t due : dues)
        for (uint64_t sequence : sequences) keys.emplace_back(due, sequence);

    std::vector<LMDB::Key> shuffled = keys;
    // Inserting out of order shows that the order read back comes from the comparison; the fixed
    // seed lets a failure be repeated.
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(12345));

    StoreTest::Directory directory;
    LMDB::Environment environment(directory.path(), 1 << 20);
    LMDB::Database database(environment);
    {
        LMDB::Transaction transaction(environment, false);
        for (const LMDB::Key &key : shuffled)
        {
            MDB_val name = key.value(), data{1, const_cast<char *>("v")};
            // MDB_NOOVERWRITE refuses an existing key, so two different keys that compare as equal
            // fail here instead of silently replacing each other.
            ASSERT_EQ(mdb_put(transaction.handle(), database.handle(), &name, &data, MDB_NOOVERWRITE), 0);
        }
        ASSERT_TRUE(transaction.commit());
    }

    // Opened after the commit, because an LMDB reader sees the snapshot from when it began.
    LMDB::Transaction transaction(environment, true);
    std::vector<LMDB::Key> read;
    {
        LMDB::Cursor cursor(transaction, database.handle());
        for (bool found = cursor.position(MDB_FIRST); found; found = cursor.position(MDB_NEXT))
            read.emplace_back(cursor.key());
        EXPECT_FALSE(cursor.valid());
    }
    EXPECT_EQ(read, keys);

    // a search by due time alone finds the first record of that second
    MDB_cursor *cursor;
    ASSERT_EQ(mdb_cursor_open(transaction.handle(), database.handle(), &cursor), 0);
    int64_t due = 1000;
    MDB_val name = search(due), data;
    // MDB_SET_RANGE moves to the first key not below the one given and overwrites name with the
    // key found, so name no longer points at due afterwards.
    ASSERT_EQ(mdb_cursor_get(cursor, &name, &data, MDB_SET_RANGE), 0);
    EXPECT_EQ(LMDB::Key(name), LMDB::Key(1000, 0));
    // Ending a read-only transaction does not free its cursors, so this one is closed by hand.
    mdb_cursor_close(cursor);
}
