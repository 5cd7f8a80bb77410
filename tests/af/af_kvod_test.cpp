#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "af/af_calibration.h"
#include "af/af_module.h"
#include "af/af_state.h"
#include "platform/zo_mkn.h"
#include "tests/support/af_builder.h"
#include "tests/support/cmc_builder.h"

namespace {

using zo_test::af_fixture;

constexpr uint32_t version = 0x00170517;

// A kvod_data container that owns its serialised bytes.
class kvod_blob {
public:
    kvod_blob() : mkn_(zo_mkn_init(0, 1 << 20, 0)) {}
    ~kvod_blob() { zo_mkn_uninit(mkn_); }
    makernote *mkn() { return mkn_; }
    void add(uint16_t id, const void *data, uint32_t size) {
        zo_mkn_add_record(mkn_, mkn_data_u8, id, data, size, nullptr);
    }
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
    EXPECT_EQ(u16_at(record, zo::af_record_field::infinity_estimate_bin),
              (af->lens.offset_up_to_horz + af->range_a.lens_positions[1]) / b.step);
}

TEST(af_kvod, without_saved_state_starts_from_the_defaults) {
    af_fixture f;
    ASSERT_NE(f.af(), nullptr);
    expect_defaults(f.af());
}

TEST(af_kvod, saves_and_restores_the_sections) {
    zo_test::cmc_builder cmc;
    kvod_blob saved;
    {
        af_fixture f({}, cmc.data());
        ASSERT_NE(f.af(), nullptr);
        std::span<uint8_t> record = zo::record_bytes(f.af());
        for (size_t k = 144; k < 400; ++k) record[k] = uint8_t(k);
        focus_range learned = f.af()->range_a;
        learned.lens_positions[1] += 3;
        zo::set_learned_base_range(f.af()->calibration_parameters, learned);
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

TEST(af_kvod, a_lens_range_of_other_bins_loads_nothing) {
    zo_test::cmc_builder cmc;
    kvod_blob saved;
    {
        af_fixture f({}, cmc.data());
        std::span<uint8_t> record = zo::record_bytes(f.af());
        record[200] = 9;
        af_get_kvod(f.af(), saved.mkn());
    }
    cmc.optomechanics().lens_position_max = 2047;
    af_fixture g({}, cmc.data(), saved.blob());
    ASSERT_NE(g.af(), nullptr);
    EXPECT_EQ(zo::record_bytes(g.af())[200], 0);
    expect_defaults(g.af());
    EXPECT_EQ(af_set_kvod(saved.blob(), g.af(), 3), result_bad_data);
}

struct version_case {
    const char *name;
    std::vector<uint32_t> words;
};

class af_kvod_version : public testing::TestWithParam<version_case> {};

TEST_P(af_kvod_version, a_foreign_version_loads_nothing_and_reports_8) {
    af_fixture f;
    std::vector<uint8_t> record(f.af()->calibration_record_size, 5);
    kvod_blob saved;
    const std::vector<uint32_t> &words = GetParam().words;
    saved.add(4, words.data(), uint32_t(words.size() * 4));
    saved.add(2, record.data(), uint32_t(record.size()));
    EXPECT_EQ(af_set_kvod(saved.blob(), f.af(), 2) & result_bad_data, result_bad_data);
    EXPECT_EQ(zo::record_bytes(f.af())[300], 0);
}

INSTANTIATE_TEST_SUITE_P(
    af, af_kvod_version,
    testing::Values(version_case{"second_word_differs", {version, version + 1}},
                    version_case{"short", {version}},
                    version_case{"longer_than_two_words", {version, version, version}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(af_kvod, a_section_of_another_size_is_refused) {
    af_fixture f;
    const uint32_t words[2] = {version, version};
    std::vector<uint8_t> short_section(f.af()->calibration_parameters_size - 8, 5);
    kvod_blob saved;
    saved.add(4, words, 8);
    saved.add(3, short_section.data(), uint32_t(short_section.size()));
    EXPECT_EQ(af_set_kvod(saved.blob(), f.af(), 3), result_bad_data);
    EXPECT_EQ(zo::parameters_bytes(f.af())[100], 0);
    EXPECT_EQ(af_set_kvod(saved.blob(), f.af(), 7), result_bad_data);
    EXPECT_EQ(af_set_kvod(saved.blob(), nullptr, 3), result_bad_argument);
}

TEST(af_kvod, loaded_slots_are_cleared) {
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
    saved.add(3, parameters.data(), uint32_t(parameters.size()));
    af_fixture g({}, nullptr, saved.blob());
    ASSERT_NE(g.af(), nullptr);
    std::span<uint8_t> loaded = zo::record_bytes(g.af());
    for (size_t at : zo::af_record_field::slots)
        EXPECT_EQ(zo::section_get<uint64_t>(loaded, at), 0u);
    EXPECT_EQ(loaded[144], 0xAB);
}

TEST(af_kvod, another_module_identity_drops_the_learned_range) {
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
    std::memcpy(other.module_identity, "another-module-0", 16);
    cmc.data()->general = &other;
    af_fixture g({}, cmc.data(), saved.blob());
    ASSERT_NE(g.af(), nullptr);
    EXPECT_EQ(g.af()->range_a.lens_positions[1], g.af()->range_b.lens_positions[1]);
    EXPECT_EQ(0, std::memcmp(
                     zo::parameters_bytes(g.af()).data() + zo::af_parameters_field::module_identity,
                     "another-module-0", 16));
}

TEST(af_kvod, get_kvod_needs_a_state_and_a_container) {
    af_fixture f;
    kvod_blob saved;
    EXPECT_EQ(af_get_kvod(nullptr, saved.mkn()), result_bad_argument);
    EXPECT_EQ(af_get_kvod(f.af(), nullptr), result_bad_argument);
}

}  // namespace
