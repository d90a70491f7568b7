// The buffer's flush rule over a real libev loop's cached time.
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include <ev.h>
#include "base/event/threadloop.h"
#include "service/record/buffer.h"
#include "service/record/tests/helpers.h"

// Each case gives creation and due times as offsets from the loop's cached time, so the expected
// waits do not depend on when the test runs.
TEST(Buffer, Timeout)
{
    Kestrow::Event::ThreadLoop loop;
    // The fraction is dropped here as in the buffer, so a record created at offset 0 has age 0 and
    // one due at offset 1 gives exactly 1.
    int64_t now = static_cast<int64_t>(ev_now(loop.loop()));

    struct Record
    {
        int64_t created, due;
    };
    // In the last case the front record is 40 seconds old and the second 55; the answer is 60 - 40
    // = 20, because only the front record's age counts. The earliest due time, by contrast, is
    // searched for in the whole list.
    struct Case
    {
        const char *name;
        std::vector<Record> records;
        int64_t expected;
    } cases[] = {
        {"empty", {}, 0},
        {"waits for the timeout", {{0, 100}}, 60},
        {"oldest nearly timed out", {{-50, 100}}, 10},
        {"oldest timed out", {{-60, 100}}, 0},
        {"due first", {{0, 5}}, 5},
        {"due in the next second", {{0, 1}}, 1},
        {"due now", {{0, 0}}, 0},
        {"overdue", {{0, -10}}, 0},
        {"earliest due anywhere", {{-10, 30}, {0, 7}, {0, 9}}, 7},
        {"age of the first record", {{-40, 100}, {-55, 100}}, 20},
    };
    for (const Case &c : cases)
    {
        Buffer buffer(&loop, 60, 50);
        auto message = StoreTest::message("m");
        uint64_t tag = 0;
        for (const Record &record : c.records) buffer.add(now + record.created, now + record.due, *message, ++tag);
        EXPECT_EQ(buffer.size(), c.records.size());
        EXPECT_EQ(buffer.timeout(), c.expected) << c.name;
    }
}

TEST(Buffer, KeepsRecordsInArrivalOrder)
{
    Kestrow::Event::ThreadLoop loop;
    Buffer buffer(&loop, 60, 3);
    EXPECT_EQ(buffer.groupsize(), 3u);
    EXPECT_TRUE(buffer.empty());

    for (uint64_t tag = 1; tag <= 3; ++tag)
    {
        auto message = StoreTest::message("body " + std::to_string(tag));
        // Due times fall as tags rise (99, 98, 97), so a buffer sorted by due time would fail the
        // check below.
        buffer.add(1, 100 - tag, *message, tag);
    }
    uint64_t expected = 1;
    for (const LMDB::Storable &record : buffer.records()) EXPECT_EQ(record.deliveryTag(), expected++);

    // a record taken out of the middle keeps the others in order
    buffer.records().erase(std::next(buffer.records().begin()));
    EXPECT_EQ(buffer.records().back().deliveryTag(), 3u);
    buffer.clear();
    EXPECT_TRUE(buffer.empty());
}
