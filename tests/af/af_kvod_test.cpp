/*
 * Checks that what the autofocus has learned passes from one state to the next through a makernote
 * container, and that saved data which does not fit leaves the defaults in place. The record and
 * parameters sections are written by af_get_kvod or added by hand; then a second state is built
 * from the prepared container, or af_set_kvod is called on an existing one. Where a cmc_builder is
 * used, both states share it, because the lens range and module identity in it decide what is
 * taken over. Refused data shows as a state that still holds its defaults or zeros.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "af/af_calibration.h"
#include "af/af_calibration_sections.h"
#include "af/af_module.h"
#include "af/af_search.h"
#include "af/af_self_calibration.h"
#include "af/af_state.h"
#include "platform/zo_mkn.h"
#include "tests/support/af_builder.h"
#include "tests/support/cmc_builder.h"

namespace {

using zo_test::af_fixture;

// Saved state carries this word twice, as eight bytes under id 4. The version cases below show
// that a differing second word or another length is enough for nothing to be loaded.
constexpr uint32_t version = 0x00170517;

// A kvod_data container that owns its serialised bytes.
class kvod_blob {
public:
    kvod_blob() : mkn_(zo_mkn_init(0, 1 << 20, 0)) {}
    ~kvod_blob() { zo_mkn_uninit(mkn_); }
    makernote *mkn() { return mkn_; }
    // Lets a test compose saved state by hand: id 4 takes the version words, id 2 the calibration
    // record and id 3 the calibration parameters.
    void add(uint16_t id, const void *data, uint32_t size) {
        zo_mkn_add_record(mkn_, mkn_data_u8, id, data, size, nullptr);
    }
    // Serialises again on each call, so records added since the last call are included. The
    // pointer leads to a member that the next call overwrites and that ends with this object, so
    // the blob must outlive its use.
    const binary_data *blob() {
        prepared_ = zo_mkn_prepare(mkn_, 0);
        return &prepared_;
    }

private:
    makernote *mkn_;
    binary_data prepared_{};
};

uint16_t u16_at(std::span<uint8_t> s, size_t at) {
    return zo::section_get<uint16_t>(s, at);
}

// The expected values are derived from the state's own bins and lens, not written as constants, so
// the check also holds for a lens with another range. The state must not be null.
void expect_defaults(af_state *af) {
    namespace pf = zo::af_parameters_field;
    const zo::af_lens_bins b = af->lens_bins;
    std::span<uint8_t> params = zo::parameters_bytes(af);
    std::span<uint8_t> record = zo::record_bytes(af);
    EXPECT_EQ(u16_at(params, pf::list_length), b.list_length);
    EXPECT_EQ(u16_at(params, pf::lens_step), b.step);
    EXPECT_EQ(u16_at(params, pf::near_estimates), 0x7F7F);
    EXPECT_EQ(zo::section_get<uint32_t>(params, pf::far_list_summaries(b) + 24), 0x01010101u);
    EXPECT_EQ(u16_at(record, zo::af_record_field::lowest_final_bin),
              (af->lens.range_max - af->lens.range_min) / b.step);
    // Uses the range in force. Had a learned range been taken over, range_a would have moved and
    // this bin with it, which is why callers also compare range_a with range_b.
    EXPECT_EQ(u16_at(record, zo::af_record_field::infinity_estimate_bin),
              (af->lens.offset_up_to_horz + af->range_a.lens_positions[1]) / b.step);
}

TEST(AfKvod, WithoutSavedStateStartsFromTheDefaults) {
    af_fixture f;
    ASSERT_NE(f.af(), nullptr);
    expect_defaults(f.af());
}

TEST(AfKvod, SavesAndRestoresTheSections) {
    zo_test::cmc_builder cmc;
    kvod_blob saved;
    {
        af_fixture f({}, cmc.data());
        ASSERT_NE(f.af(), nullptr);
        std::span<uint8_t> record = zo::record_bytes(f.af());
        // 144 to 399 are 256 bytes, so the pattern holds each byte value exactly once (255 is
        // followed by 0 at k = 256). A copy shifted by even one byte would therefore not match.
        for (size_t k = 144; k < 400; ++k) record[k] = uint8_t(k);
        focus_range learned = f.af()->range_a;
        // An offset of 3 from the configured position makes a restored range distinguishable from
        // a fresh one; range_b of the new state still holds the configured value to compare with.
        learned.lens_positions[1] += 3;
        zo::set_learned_base_range(f.af()->calibration_parameters, learned);
        // The default here is 0x7F7F, so a 5 in the new state proves that the defaults were not
        // written after loading.
        zo::section_put<uint16_t>(zo::parameters_bytes(f.af()),
                                  zo::af_parameters_field::near_estimates, 5);
        EXPECT_EQ(af_get_kvod(f.af(), saved.mkn()), result_ok);
    }
    af_fixture g({}, cmc.data(), saved.blob());
    ASSERT_NE(g.af(), nullptr);
    std::span<uint8_t> record = zo::record_bytes(g.af());
    for (size_t k = 144; k < 400; ++k) ASSERT_EQ(record[k], uint8_t(k));
    EXPECT_EQ(g.af()->range_a.lens_positions[1], g.af()->range_b.lens_positions[1] + 3);
    // Loaded sections are not overwritten by the defaults.
    EXPECT_EQ(u16_at(zo::parameters_bytes(g.af()), zo::af_parameters_field::near_estimates), 5);
}

TEST(AfKvod, ALensRangeOfOtherBinsLoadsNothing) {
    zo_test::cmc_builder cmc;
    kvod_blob saved;
    {
        af_fixture f({}, cmc.data());
        std::span<uint8_t> record = zo::record_bytes(f.af());
        record[200] = 9;
        af_get_kvod(f.af(), saved.mkn());
    }
    // Changed after the first state has saved and before the second is built, so the two differ in
    // lens range alone. The bins follow from that range, and sections laid out for other bins
    // cannot be read with the new ones.
    cmc.optomechanics().lens_position_max = 2047;
    af_fixture g({}, cmc.data(), saved.blob());
    ASSERT_NE(g.af(), nullptr);
    EXPECT_EQ(zo::record_bytes(g.af())[200], 0);
    expect_defaults(g.af());
    // Building a state succeeds even when its saved data is refused, so the error has to be asked
    // for by a direct call.
    EXPECT_EQ(af_set_kvod(saved.blob(), g.af(), 3), result_bad_data);
}

struct version_case {
    const char *name;
    std::vector<uint32_t> words;
};

class AfKvodVersion : public testing::TestWithParam<version_case> {};

TEST_P(AfKvodVersion, AForeignVersionLoadsNothingAndReports8) {
    af_fixture f;
    // The size is right and every byte is 5, so anything copied in spite of the version would show
    // at byte 300, which is 0 in a fresh record.
    std::vector<uint8_t> record(f.af()->calibration_record_size, 5);
    kvod_blob saved;
    const std::vector<uint32_t> &words = GetParam().words;
    saved.add(4, words.data(), uint32_t(words.size() * 4));
    saved.add(2, record.data(), uint32_t(record.size()));
    // Masked because the result is tested for the bad-data bits and may carry others as well.
    EXPECT_EQ(af_set_kvod(saved.blob(), f.af(), 2) & result_bad_data, result_bad_data);
    EXPECT_EQ(zo::record_bytes(f.af())[300], 0);
}

INSTANTIATE_TEST_SUITE_P(
    Af, AfKvodVersion,
    testing::Values(version_case{"second_word_differs", {version, version + 1}},
                    version_case{"short", {version}},
                    version_case{"longer_than_two_words", {version, version, version}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(AfKvod, ASectionOfAnotherSizeIsRefused) {
    af_fixture f;
    const uint32_t words[2] = {version, version};
    // Eight bytes short with a valid version, so the size is what gets it refused. Byte 100 would
    // read 5 if even the front part had been copied.
    std::vector<uint8_t> short_section(f.af()->calibration_parameters_size - 8, 5);
    kvod_blob saved;
    saved.add(4, words, 8);
    saved.add(3, short_section.data(), uint32_t(short_section.size()));
    EXPECT_EQ(af_set_kvod(saved.blob(), f.af(), 3), result_bad_data);
    EXPECT_EQ(zo::parameters_bytes(f.af())[100], 0);
    EXPECT_EQ(af_set_kvod(saved.blob(), f.af(), 7), result_bad_data);
    EXPECT_EQ(af_set_kvod(saved.blob(), nullptr, 3), result_bad_argument);
}

TEST(AfKvod, LoadedSlotsAreCleared) {
    af_fixture f;
    // A stored record whose slots (and first ring byte) are not zero, with
    // the parameters it was learned with.
    std::span<uint8_t> own = zo::record_bytes(f.af());
    std::vector<uint8_t> record(own.begin(), own.end());
    for (size_t at : zo::af_record_field::slots) std::memset(record.data() + at, 0xAB, 8);
    record[144] = 0xAB;
    std::span<uint8_t> parameters = zo::parameters_bytes(f.af());
    const uint32_t words[2] = {version, version};
    kvod_blob saved;
    saved.add(4, words, 8);
    saved.add(2, record.data(), uint32_t(record.size()));
    // The parameters go along because a record without them is refused as a whole, and then the
    // slots would be zero for the wrong reason.
    saved.add(3, parameters.data(), uint32_t(parameters.size()));
    af_fixture g({}, nullptr, saved.blob());
    ASSERT_NE(g.af(), nullptr);
    std::span<uint8_t> loaded = zo::record_bytes(g.af());
    for (size_t at : zo::af_record_field::slots)
        EXPECT_EQ(zo::section_get<uint64_t>(loaded, at), 0u);
    // The ring byte keeps its value, which shows that the record was loaded and that the clearing
    // is confined to the slots.
    EXPECT_EQ(loaded[144], 0xAB);
}

TEST(AfKvod, AnotherModuleIdentityDropsTheLearnedRange) {
    zo_test::cmc_builder cmc;
    kvod_blob saved;
    {
        af_fixture f({}, cmc.data());
        focus_range learned = f.af()->range_a;
        learned.lens_positions[1] += 3;
        zo::set_learned_base_range(f.af()->calibration_parameters, learned);
        af_get_kvod(f.af(), saved.mkn());
    }
    cmc_general other{};
    // The text is exactly 16 characters, so it fills the identity field and no terminator is
    // copied. The local struct is declared before the second state and so outlives it.
    std::memcpy(other.module_identity, "another-module-0", 16);
    cmc.data()->general = &other;
    af_fixture g({}, cmc.data(), saved.blob());
    ASSERT_NE(g.af(), nullptr);
    // The learned range belongs to one physical module. With another identity the new state falls
    // back to the configured range and stores the new identity in its parameters.
    EXPECT_EQ(g.af()->range_a.lens_positions[1], g.af()->range_b.lens_positions[1]);
    EXPECT_EQ(0, std::memcmp(
                     zo::parameters_bytes(g.af()).data() + zo::af_parameters_field::module_identity,
                     "another-module-0", 16));
}

// A state that has learned something in every part of both sections.
void learn(af_state *af) {
    zo_test::lay_out_regions(af);
    zo::af_mask_set(af->search.candidate_mask, 0);
    for (int i = 0; i < 30; ++i) {
        af->fv_descriptors.previous_fv1[0] = 100;
        // Of the 30 frames, the 10 with i divisible by 3 fall from 100 to 97 and the other 20 fall
        // to 50, so both slight and steep falls are fed in while the position runs from 150 to
        // 353.
        af->region_statistics.fv1[0] = i % 3 ? 50 : 97;
        add_calibration_data(af, 150 + 7 * i, 140 + 7 * i);
    }
    for (int32_t p : {160, 170, 400}) add_flp(af, p, 1);
    update_focus_range_parameters(af);
    update_infinity_position(af);
    zo::af_calibration_sections c = zo::af_sections(*af);
    // Written directly, so that these parts hold something whatever the frames above contributed.
    c.set_histogram(zo::af_histogram::focus_value, 0, 3, 77);
    c.set_offset(0, 1.3f);
}

std::vector<uint8_t> copy_of(std::span<uint8_t> s) {
    return {s.begin(), s.end()};
}

TEST(AfKvod, ANewStateRestoresWhatWasLearnedByteForByte) {
    zo_test::cmc_builder cmc;
    kvod_blob saved;
    af_fixture f({}, cmc.data());
    learn(f.af());
    ASSERT_EQ(af_get_kvod(f.af(), saved.mkn()), result_ok);
    // What was saved has zero slots and zero tails after the resolution keys.
    std::vector<uint8_t> stored(f.af()->calibration_record_size);
    // Asks for id 2 from the container itself, so the checks below see the stored bytes and not
    // those of a state that cleared them on loading.
    zo_mkn_record_header header{uint32_t(stored.size()), mkn_data_u8, 2};
    ASSERT_EQ(zo_mkn_get_record(saved.blob(), 0, &header, stored.data()), result_ok);
    const std::span<uint8_t> bytes(stored);
    for (size_t at : zo::af_record_field::slots)
        EXPECT_EQ(zo::section_get<uint64_t>(bytes, at), 0u);
    // There are 16 keys of 24 bytes, of which the first 8 bytes carry data. The other 16 must be
    // zero in the saved form, or equal keys could differ in bytes that mean nothing.
    const size_t keys = zo::af_record_field::resolution_keys(f.af()->lens_bins);
    for (size_t k = 0; k < 16; ++k)
        for (size_t b = 8; b < 24; ++b) EXPECT_EQ(stored[keys + 24 * k + b], 0) << k;
    // Guards the zero checks above: they would also pass on a record in which nothing had been
    // learned.
    EXPECT_NE(zo::section_get<uint16_t>(bytes, keys), 0);  // the learned grid's width
    af_fixture g({}, cmc.data(), saved.blob());
    ASSERT_NE(g.af(), nullptr);
    EXPECT_EQ(copy_of(zo::record_bytes(g.af())), copy_of(zo::record_bytes(f.af())));
    EXPECT_EQ(copy_of(zo::parameters_bytes(g.af())), copy_of(zo::parameters_bytes(f.af())));
    EXPECT_EQ(g.af()->range_a.lens_positions[1], f.af()->range_a.lens_positions[1]);
}

// One fault in saved state that an earlier state of the same lens wrote.
struct corruption_case {
    const char *name;
    // Changes copies of both sections in place. The bins are passed in because the offsets and
    // upper limits of many fields depend on them.
    void (*spoil)(std::vector<uint8_t> &record, std::vector<uint8_t> &parameters,
                  const zo::af_lens_bins &b);
    bool drop_record = false;
    bool drop_parameters = false;
};

// The width written is that of T, so a case that passes a plain int constant has to name uint16_t,
// or four bytes would be overwritten.
template <typename T>
void put(std::vector<uint8_t> &bytes, size_t at, T v) {
    zo::section_put(std::span<uint8_t>(bytes), at, v);
}

// Refers to the vectors and does not copy them, so a setter called on the result changes the bytes
// that are saved afterwards.
zo::af_calibration_sections view(std::vector<uint8_t> &record, std::vector<uint8_t> &parameters,
                                 const zo::af_lens_bins &b) {
    return zo::af_calibration_sections(record, parameters, b);
}

// Most rows go just past a limit. Bins run from 0, so b.bins is the first invalid one; the
// contrast is 67108863 + 1, and 32 times that is 2147483648, one more than an int32_t holds.
const corruption_case corruption_cases[] = {
    {"resolution_count_999", [](auto &r, auto &, const auto &) { put<uint16_t>(r, 128, 999); }},
    {"final_bin_beyond_the_bins",
     [](auto &r, auto &, const auto &b) { put<uint16_t>(r, 122, uint16_t(b.bins)); }},
    {"infinity_estimate_beyond_the_bins",
     [](auto &r, auto &, const auto &) { put<uint16_t>(r, 126, 0xFFFF); }},
    {"nan_weight_sum",
     [](auto &r, auto &, const auto &) { put(r, 8, std::numeric_limits<float>::quiet_NaN()); }},
    {"ring_average_above_a_byte",
     [](auto &r, auto &p, const auto &b) { view(r, p, b).set_average(5, 300); }},
    {"histogram_lowest_bin_41",
     [](auto &r, auto &p, const auto &b) {
         view(r, p, b).set_histogram_lowest(zo::af_histogram::focus_value, 0, 41);
     }},
    {"nan_in_focus_offset",
     [](auto &r, auto &p, const auto &b) {
         view(r, p, b).set_offset(0, std::numeric_limits<float>::quiet_NaN());
     }},
    {"contrast_whose_32_times_overflows",
     [](auto &r, auto &p, const auto &b) { view(r, p, b).set_contrast(0, 0x7FFFFFFF / 32 + 1); }},
    {"scale_of_zero", [](auto &r, auto &p, const auto &b) { view(r, p, b).set_scale(0, 0); }},
    {"list_longer_than_m",
     [](auto &r, auto &p, const auto &b) {
         auto c = view(r, p, b);
         put<uint16_t>(p, c.far_list().length, uint16_t(b.list_length + 1));
     }},
    {"list_entry_beyond_the_bins",
     [](auto &r, auto &p, const auto &b) {
         auto c = view(r, p, b);
         // Sets the second u16 length to 1 and the entry after the first list_length entries to
         // b.bins, so the bad entry is one that counts as used.
         put<uint16_t>(p, c.near_list().length + 2, 1);
         put<uint16_t>(p, c.near_list().entries + 2 * b.list_length, uint16_t(b.bins));
     }},
    {"list_end_index_beyond_m",
     [](auto &r, auto &p, const auto &b) {
         auto c = view(r, p, b);
         put<uint16_t>(p, c.far_list().end_index, uint16_t(b.list_length));
     }},
    {"learned_range_far_outside_the_lens",
     [](auto &, auto &p, const auto &) { put<int32_t>(p, 4, 0x7FFFFFFF); }},
    {"record_without_parameters", [](auto &, auto &, const auto &) {}, false, true},
    {"parameters_without_record", [](auto &, auto &, const auto &) {}, true, false},
};

class AfKvodCorruption : public testing::TestWithParam<corruption_case> {};

// One bad field discards both sections: even when the fault is in the parameters, the counts kept
// with the record are 0 afterwards and the learned range is not applied.
TEST_P(AfKvodCorruption, GivesTheDefaults) {
    zo_test::cmc_builder cmc;
    af_fixture f({}, cmc.data());
    learn(f.af());
    std::vector<uint8_t> record = copy_of(zo::record_bytes(f.af()));
    std::vector<uint8_t> parameters = copy_of(zo::parameters_bytes(f.af()));
    GetParam().spoil(record, parameters, f.af()->lens_bins);
    const uint32_t words[2] = {version, version};
    kvod_blob saved;
    saved.add(4, words, 8);
    // Leaving out either section has the same outcome as a spoiled one, since the two are valid
    // only as a pair.
    if (!GetParam().drop_record) saved.add(2, record.data(), uint32_t(record.size()));
    if (!GetParam().drop_parameters) saved.add(3, parameters.data(), uint32_t(parameters.size()));
    af_fixture g({}, cmc.data(), saved.blob());
    ASSERT_NE(g.af(), nullptr);
    expect_defaults(g.af());
    const zo::af_calibration_sections c = zo::af_sections(*g.af());
    EXPECT_EQ(c.resolution_count(), 0u);
    EXPECT_EQ(c.final_count(), 0u);
    EXPECT_EQ(g.af()->range_a.lens_positions[1], g.af()->range_b.lens_positions[1]);
}

INSTANTIATE_TEST_SUITE_P(Af, AfKvodCorruption, testing::ValuesIn(corruption_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(AfKvod, GetKvodNeedsAStateAndAContainer) {
    af_fixture f;
    kvod_blob saved;
    EXPECT_EQ(af_get_kvod(nullptr, saved.mkn()), result_bad_argument);
    EXPECT_EQ(af_get_kvod(f.af(), nullptr), result_bad_argument);
}

}  // namespace
