// One flipped bit of the white-balance record in the simulated module's
// tuning file, through the whole instance: whatever the bit does to the locus,
// no entry point hands out a white point or colour gain that is not positive
// and finite, nor any float that is not finite.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "sim/loop.h"
#include "sim/presets.h"
#include "tests/support/finite_outputs.h"

namespace {

// Offsets in the record: the lux-row count, and where the lux rows start.
constexpr size_t lux_row_count_at = 0x46;
constexpr size_t tables_at = 78;
constexpr size_t entry_size = 26;

std::vector<uint8_t> module_awb_record() {
    for (std::vector<uint8_t> &r : sim::camera_module().tuning_records())
        if (r.size() >= 8 && (r[6] | r[7] << 8) == 260) return r;
    return {};
}

// The bit of a u16 of a light-source entry of table 0: word 0 is the CCT,
// words 1 to 12 the pairs P1 to P6 (R/G, then B/G; Q10).
size_t entry_bit(const std::vector<uint8_t> &record, size_t entry, size_t word, size_t bit) {
    uint16_t lux_rows = 0;
    std::memcpy(&lux_rows, &record[lux_row_count_at], sizeof lux_rows);
    const size_t entries_at = tables_at + 8 * size_t{lux_rows} + 6;  // after level and count
    return 8 * (entries_at + entry * entry_size + 2 * word) + bit;
}

std::string first_unsound(const sim::frame_outputs &o) {
    const std::string found =
        zo_test::first_non_finite(o.ae, o.awb, o.af, o.tone, o.pa, o.sa, o.scd);
    if (!found.empty()) return found;
    return zo_test::first_non_finite_ae_debug_info(zo_kvo_ae_get_debug_info(o.handle));
}

struct flip_outcome {
    std::string first_unsound;  // with the frame it was handed out on
    int awb_refusals = 0;
    // Refusals after which white balance handed out other results than the
    // frame before.
    int refusals_not_held = 0;
};

bool same(const sim::awb_sample &a, const sim::awb_sample &b) {
    return a.accurate_r_g == b.accurate_r_g && a.accurate_b_g == b.accurate_b_g &&
           a.final_r_g == b.final_r_g && a.final_b_g == b.final_b_g && a.cct == b.cct &&
           a.distance == b.distance;
}

flip_outcome run_flipped(std::vector<uint8_t> record, size_t bit, const char *preset, int frames) {
    record[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    sim::loop_options options;
    options.tuning_records = {record};
    flip_outcome out;
    int frame = 0;
    options.outputs = [&](const sim::frame_outputs &o) {
        if (out.first_unsound.empty()) {
            const std::string bad = first_unsound(o);
            if (!bad.empty()) out.first_unsound = bad + " on frame " + std::to_string(frame);
        }
        ++frame;
    };
    const sim::run r = sim::run_loop(sim::preset(preset), frames, 1, options);
    for (size_t f = 0; f < r.size(); ++f) {
        if (r[f].awb.rc != result_bad_data) continue;
        ++out.awb_refusals;
        if (f > 0 && r[f].awb.value && r[f - 1].awb.value)
            out.refusals_not_held += !same(*r[f].awb.value, *r[f - 1].awb.value);
    }
    return out;
}

struct found_flip {
    const char *name;
    const char *preset;  // where it was found
    size_t entry, word, bit;
};

// The bits of the light-source table that made white balance hand out a
// negative white point with success, found by flipping each bit of the
// module's table in turn over the simulator's scenes (10 frames each, seed
// 1). The first two raise an R/G of the locus past 16, which the decoder
// refuses. The other two are values a sensor can have, so the decoder takes
// them; the locus they bend is what placed white at negative ratios.
const found_flip found_flips[] = {
    {"entry_2_p6_r_per_g_plus_16", "green_wall", 2, 11, 14},
    {"entry_6_p6_r_per_g_plus_16", "green_wall", 6, 11, 14},
    {"entry_6_p5_r_per_g_plus_8", "daylight_office", 6, 9, 13},
    {"entry_7_p5_b_per_g_plus_a_32nd", "daylight_office", 7, 10, 5},
};

void PrintTo(const found_flip &f, std::ostream *os) {
    *os << f.name;
}

class AwbFlippedTuning : public testing::TestWithParam<found_flip> {};

TEST_P(AwbFlippedTuning, HandsOutOnlySoundWhitePointsAndGains) {
    const found_flip &f = GetParam();
    const std::vector<uint8_t> record = module_awb_record();
    ASSERT_FALSE(record.empty());
    const flip_outcome out =
        run_flipped(record, entry_bit(record, f.entry, f.word, f.bit), f.preset, 16);
    EXPECT_EQ(out.first_unsound, "");
    // What white balance refuses leaves the results of its last sound run.
    EXPECT_EQ(out.refusals_not_held, 0);
    RecordProperty("awb_refusals", out.awb_refusals);
}

INSTANTIATE_TEST_SUITE_P(Found, AwbFlippedTuning, testing::ValuesIn(found_flips),
                         [](const testing::TestParamInfo<found_flip> &info) {
                             return std::string(info.param.name);
                         });

// Any bit of the record but its id (which would make it another record
// beside the module's own), drawn with a fixed seed.
TEST(AwbFlippedTuningSample, AnySingleBitHandsOutOnlySoundWhitePointsAndGains) {
    const std::vector<uint8_t> record = module_awb_record();
    ASSERT_FALSE(record.empty());
    std::mt19937 rng(1);
    std::uniform_int_distribution<size_t> pick(0, 8 * record.size() - 1);
    int drawn = 0;
    while (drawn < 40) {
        const size_t bit = pick(rng);
        if (bit / 8 == 6 || bit / 8 == 7) continue;
        ++drawn;
        SCOPED_TRACE("byte " + std::to_string(bit / 8) + " bit " + std::to_string(bit % 8));
        const flip_outcome out = run_flipped(record, bit, "daylight_office", 6);
        EXPECT_EQ(out.first_unsound, "");
        EXPECT_EQ(out.refusals_not_held, 0);
    }
}

}  // namespace
