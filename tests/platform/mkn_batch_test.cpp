// A batch of records leaves the container as the same calls made one by one
// would, and the records of runs on several threads, each with its own batch,
// all arrive whole.
#include "platform/zo_mkn_batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/alloc_fail.h"
#include "tests/support/makernote_reader.h"

namespace {

using zo_test::makernote_reader;

struct mkn_deleter {
    void operator()(makernote *m) const { zo_mkn_uninit(m); }
};
using mkn_ptr = std::unique_ptr<makernote, mkn_deleter>;

mkn_ptr make(uint32_t capacity) {
    return mkn_ptr(zo_mkn_init(0, capacity, 0));
}

std::vector<uint8_t> prepared_copy(makernote *m) {
    const binary_data blob = zo_mkn_prepare(m, 0);
    const auto *p = static_cast<const uint8_t *>(blob.data);
    return std::vector<uint8_t>(p, p + blob.size);
}

// One write of a run: an add (with a key on some) or a delete.
struct write {
    uint16_t type;
    uint16_t id;
    bool remove;
    std::vector<uint8_t> data;  // a whole number of elements
    std::string key;
};

uint32_t element_count(const write &w) {
    const uint32_t element = zo::mkn_element_size(w.type);
    return element ? static_cast<uint32_t>(w.data.size() / element) : 0;
}

// A frame's writes drawn at random: mostly small records, a few larger than
// a batch gathers, some with keys, deletes of present and absent records.
std::vector<write> draw_frame(std::mt19937 &random, uint32_t writes) {
    const uint16_t types[] = {mkn_data_u8, mkn_data_u16, mkn_data_float};
    std::vector<write> frame;
    for (uint32_t i = 0; i < writes; ++i) {
        write w{
            types[random() % 3], static_cast<uint16_t>(random() % 90), random() % 6 == 0, {}, {}};
        const uint32_t element = zo::mkn_element_size(w.type);
        const uint32_t kind = random() % 20;
        const uint32_t count = kind == 0
                                   ? zo::mkn_batch::max_record_bytes / element + 1 + random() % 300
                               : kind == 1 ? 0
                                           : 1 + random() % 40;
        w.data.resize(size_t{count} * element);
        for (uint8_t &b : w.data) b = static_cast<uint8_t>(random());
        if (random() % 7 == 0) w.key = "KEY" + std::to_string(random() % 1000);
        frame.push_back(std::move(w));
    }
    return frame;
}

// The frame's writes all fit one batch: nothing goes in before it ends.
bool gathered_whole(const std::vector<write> &frame) {
    if (frame.size() > zo::mkn_batch::max_changes) return false;
    size_t bytes = 0;
    for (const write &w : frame) {
        const size_t record = w.data.size() + (w.key.empty() ? 0 : w.key.size() + 1);
        if (!w.remove && record > zo::mkn_batch::max_record_bytes) return false;
        bytes += w.remove ? 0 : record;
    }
    return bytes <= zo::mkn_batch::max_bytes;
}

std::vector<result_code> write_one_by_one(makernote *m, const std::vector<write> &frame) {
    std::vector<result_code> results;
    for (const write &w : frame)
        results.push_back(w.remove
                              ? zo_mkn_delete_record(m, w.type, w.id)
                              : zo_mkn_add_record(m, w.type, w.id, w.data.data(), element_count(w),
                                                  w.key.empty() ? nullptr : w.key.c_str()));
    return results;
}

void write_through_writer(makernote *m, const std::vector<write> &frame) {
    for (const write &w : frame) {
        if (w.remove)
            zo::mkn_batch_delete(m, w.type, w.id);
        else
            zo::mkn_batch_add(m, w.type, w.id, w.data.data(), element_count(w),
                              w.key.empty() ? nullptr : w.key.c_str());
    }
}

// Frames of random writes, in containers roomy and tight (records refused
// for want of room part of the way through), batched and one by one: the
// prepared bytes match after every frame, and a batch leaves the container
// untouched until it ends.
TEST(MakernoteBatch, LeavesTheContainerAsTheSameWritesOneByOne) {
    const struct {
        const char *name;
        uint32_t capacity;
        uint32_t writes;
    } cases[] = {
        {"roomy", 1u << 20, 45},
        {"more_writes_than_a_batch_holds", 1u << 20, 3 * zo::mkn_batch::max_changes},
        {"tight", 6000, 45},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(17);
        mkn_ptr plain = make(c.capacity), batched = make(c.capacity);
        uint32_t refused = 0, held_whole = 0;
        for (int frame_index = 0; frame_index < 30; ++frame_index) {
            const std::vector<write> frame = draw_frame(random, c.writes);
            for (result_code rc : write_one_by_one(plain.get(), frame))
                refused += rc == result_out_of_memory;
            const std::vector<uint8_t> before = prepared_copy(batched.get());
            {
                const zo::mkn_batch batch(batched.get());
                write_through_writer(batched.get(), frame);
                if (gathered_whole(frame)) {
                    ++held_whole;
                    EXPECT_EQ(prepared_copy(batched.get()), before) << "frame " << frame_index;
                }
            }
            ASSERT_EQ(prepared_copy(batched.get()), prepared_copy(plain.get()))
                << "frame " << frame_index;
        }
        // Some frames of small records only were held whole until the end.
        if (c.writes <= zo::mkn_batch::max_changes) {
            EXPECT_GT(held_whole, 0u);
        }
        if (c.capacity < 10000) {
            EXPECT_GT(refused, 0u);
        } else {
            EXPECT_EQ(refused, 0u);
        }
    }
}

// What the container refuses on its arguments the batch refuses at once,
// and gathers nothing for it.
TEST(MakernoteBatch, RefusesBadArgumentsAsTheContainerDoes) {
    mkn_ptr m = make(4096);
    const std::string long_key(zo::mkn_max_key_length + 1, 'k');
    const uint32_t word = 5;
    const struct {
        uint16_t type;
        const void *data;
        uint32_t count;
        const char *key;
    } cases[] = {
        {99, &word, 1, nullptr},
        {mkn_data_u32, nullptr, 1, nullptr},
        {mkn_data_u32, &word, 1, long_key.c_str()},
    };
    {
        const zo::mkn_batch batch(m.get());
        for (const auto &c : cases) {
            EXPECT_EQ(zo::mkn_batch_add(m.get(), c.type, 1, c.data, c.count, c.key),
                      zo_mkn_add_record(m.get(), c.type, 1, c.data, c.count, c.key));
            EXPECT_EQ(zo::mkn_batch_add(m.get(), c.type, 1, c.data, c.count, c.key),
                      result_bad_argument);
        }
    }
    EXPECT_EQ(prepared_copy(m.get()).size(), ZO_MKN_HEADER_SIZE);
}

// The gathered copy is the record as it was at the write: a run may reuse
// its buffer and its key before the batch ends.
TEST(MakernoteBatch, KeepsTheDataAndKeyAsTheyWereAtTheWrite) {
    mkn_ptr m = make(4096);
    {
        const zo::mkn_batch batch(m.get());
        std::array<uint8_t, 3> local{1, 2, 3};
        char key[] = "KEY";
        ASSERT_EQ(zo::mkn_batch_add(m.get(), mkn_data_u8, 1, local.data(), 3, key), result_ok);
        local.fill(0xEE);
        key[0] = 'X';
    }
    const uint8_t expected[] = {1, 2, 3};
    EXPECT_TRUE(makernote_reader(m.get()).has_record(mkn_data_u8, 1, expected, 3, "KEY"));
}

// A batch opened inside another gathers nothing of its own, writes to
// another container go straight in, and the outer batch adds everything
// when it ends.
TEST(MakernoteBatch, OnlyTheOuterBatchGathersAndOnlyForItsContainer) {
    mkn_ptr m = make(4096), other = make(4096);
    const uint16_t value = 7;
    {
        const zo::mkn_batch outer(m.get());
        {
            const zo::mkn_batch inner(m.get());
            const zo::mkn_batch elsewhere(other.get());
            zo::mkn_batch_add(m.get(), mkn_data_u16, 3, &value, 1, nullptr);
            zo::mkn_batch_add(other.get(), mkn_data_u16, 4, &value, 1, nullptr);
        }
        EXPECT_EQ(makernote_reader(m.get()).occurrences(mkn_data_u16, 3), 0u);
        EXPECT_EQ(makernote_reader(other.get()).occurrences(mkn_data_u16, 4), 1u);
    }
    EXPECT_EQ(makernote_reader(m.get()).occurrences(mkn_data_u16, 3), 1u);
    // Without a container nothing opens and nothing is written.
    const zo::mkn_batch none(nullptr);
    EXPECT_EQ(zo::mkn_batch_add(nullptr, mkn_data_u16, 3, &value, 1, nullptr), result_ok);
}

// Once the records exist, a frame's batch of the same records allocates
// nothing: every allocation failing, each record still arrives.
TEST(MakernoteBatch, AFrameOfRecordsAlreadyHeldAllocatesNothing) {
    mkn_ptr plain = make(1u << 20), batched = make(1u << 20);
    std::mt19937 random(5);
    std::vector<write> adds;
    for (write &w : draw_frame(random, 40))
        if (!w.remove) adds.push_back(std::move(w));
    write_one_by_one(plain.get(), adds);
    write_one_by_one(batched.get(), adds);
    for (write &w : adds) std::reverse(w.data.begin(), w.data.end());
    write_one_by_one(plain.get(), adds);
    {
        const zo_test::alloc_failure every_allocation(0, true);
        const zo::mkn_batch batch(batched.get());
        write_through_writer(batched.get(), adds);
    }
    EXPECT_EQ(prepared_copy(batched.get()), prepared_copy(plain.get()));
}

// Runs on several threads at once, each with its own batch per frame on the
// one container: every record arrives whole, as one by one.
TEST(MakernoteBatch, BatchesOfSeveralThreadsAllArriveWhole) {
    mkn_ptr m = make(1u << 20);
    constexpr int threads = 4, records = 50, frames = 20;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&m, t] {
            for (int frame = 0; frame < frames; ++frame) {
                const zo::mkn_batch batch(m.get());
                for (int r = 0; r < records; ++r) {
                    const std::array<uint32_t, 4> values{uint32_t(t), uint32_t(r), 7u,
                                                         uint32_t(frame)};
                    const uint16_t id = static_cast<uint16_t>(t * records + r);
                    zo::mkn_batch_add(m.get(), mkn_data_u32, id, values.data(), 4, nullptr);
                    if (r % 7 == 0) zo::mkn_batch_delete(m.get(), mkn_data_u32, id);
                }
            }
        });
    }
    for (std::thread &w : workers) w.join();
    const makernote_reader reader(m.get());
    ASSERT_TRUE(reader.valid());
    const uint32_t kept = threads * (records - (records + 6) / 7);
    EXPECT_EQ(reader.records().size(), kept);
    for (int t = 0; t < threads; ++t) {
        for (int r = 0; r < records; ++r) {
            if (r % 7 == 0) continue;
            const std::array<uint32_t, 4> last{uint32_t(t), uint32_t(r), 7u, frames - 1u};
            EXPECT_TRUE(reader.has_record(mkn_data_u32, static_cast<uint16_t>(t * records + r),
                                          {reinterpret_cast<const uint8_t *>(last.data()), 16}, 4));
        }
    }
}

}  // namespace
