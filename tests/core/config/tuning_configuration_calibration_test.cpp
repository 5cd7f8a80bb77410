/*
 * Checks how per-unit light source measurements from NVM become white balance gains. Each test
 * describes characterized sources in a cmc_builder, makes an nvm_data with chosen ratios to them
 * and a table_fixture with chosen entry CCTs, then passes them to zo::calibrate_light_sources,
 * which writes the gains in place. Results are read back from the fixture's gains, from the flash
 * data inside the characterization and from the makernote records. Gains count in 1/1024 and are
 * cut, not rounded, so a ratio of 1.2 (1228.8) is expected as 1228.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "core/config/colour_science.h"
#include "core/config/tuning_configuration_internal.h"
#include "platform/zo_mkn.h"
#include "tests/support/cmc_builder.h"
#include "tests/support/makernote_reader.h"

namespace {

constexpr float code_x(uint8_t code) {
    return float(code) * 0.003921569f * 0.22f + 0.27f;
}

// One AWB light-source table of the given entry CCTs, all gains 1024.
struct table_fixture {
    std::vector<uint8_t> entries;
    std::vector<uint16_t> gains;
    zo::awb_light_source_table table{};
    t3aplus_tuning set{};

    // The table points into the two vectors and the set points at the table, so a fixture has to
    // stay where it was built; a copy would still refer to the first object's members.
    explicit table_fixture(const std::vector<uint16_t> &ccts)
        : entries(ccts.size() * zo::awb_light_source_entry_size, 0), gains(ccts.size() * 2, 1024) {
        for (size_t i = 0; i < ccts.size(); ++i) {
            // The CCT is stored low byte first: 5000 is 0x1388, so the entry starts with 0x88,
            // 0x13.
            entries[i * zo::awb_light_source_entry_size] = uint8_t(ccts[i]);
            entries[i * zo::awb_light_source_entry_size + 1] = uint8_t(ccts[i] >> 8);
        }
        table.entry_count = uint16_t(ccts.size());
        table.entries =
            reinterpret_cast<const uint8_t(*)[zo::awb_light_source_entry_size]>(entries.data());
        table.gains = reinterpret_cast<uint16_t(*)[2]>(gains.data());
        // The calibration acts on version 3; with version 2 it leaves the gains alone, as
        // MissingInputsSkipTheCalibration shows.
        set.awb.algorithm_version = 3;
        set.awb_light_source_tables = &table;
        set.awb_light_source_table_count = 1;
    }
    // Reads the array that table.gains points to, so it returns R and B as the calibration left
    // them.
    std::array<uint16_t, 2> gain(size_t e) const { return {gains[2 * e], gains[2 * e + 1]}; }
};

// NVM sources with black 64 on every site and G = 1000 above black, so the
// unit's ratios to a golden source with gains 1.0 are exactly the given ones
// (raster order of colour order 0: Gr R / B Gb).
struct nvm_source {
    uint8_t x_code, y_code;
    float r_ratio, b_ratio;
};

// Each green holds 500 above black, so R at ratio 1.2 becomes 64 + 600 = 664, and 600 against the
// mean green of 500 gives 1.2 back.
nvm_data make_nvm(const std::vector<nvm_source> &sources) {
    nvm_data nvm{};
    nvm.light_source_count = uint8_t(sources.size());
    for (size_t j = 0; j < sources.size() && j < ZO_NVM_MAX_LIGHT_SOURCES; ++j) {
        nvm.x_code[j] = sources[j].x_code;
        nvm.y_code[j] = sources[j].y_code;
        nvm.channel[0][j] = 564;
        // The 0.5f rounds to the nearest count before the cast drops the fraction; without it a
        // product just under a whole number would lose a count and shift the expected gain.
        nvm.channel[1][j] = uint16_t(64 + 500 * sources[j].r_ratio + 0.5f);
        nvm.channel[2][j] = uint16_t(64 + 500 * sources[j].b_ratio + 0.5f);
        nvm.channel[3][j] = 564;
    }
    return nvm;
}

// Characterized sources at the NVM code grid, gains 1.0.
zo_test::light_source_layout at_codes(uint32_t id, uint8_t x, uint8_t y, double r_gain = 1.0,
                                      double b_gain = 1.0) {
    return {id, code_x(x), code_x(y), 0.5, 0.5, r_gain, b_gain};
}

// Every test gets its own makernote, so a record found in it was written by that test's own calls.
struct Calibration : testing::Test {
    zo_test::cmc_builder cmc;
    makernote *mkn = zo_mkn_init(0, 1 << 16, 0);
    ~Calibration() override { zo_mkn_uninit(mkn); }

    // Cut to whole kelvin because table entries hold integers, which lets a test place an entry on
    // a source's CCT.
    int32_t cct_of(uint8_t x, uint8_t y) { return int32_t(xy_to_cct(code_x(x), code_x(y))); }
    // With first set the flash data is scaled and record 125 is written; without it neither
    // happens, as FirstBuildScalesTheFlashDataOnce checks.
    void run(table_fixture &t, const nvm_data &nvm, bool first = false) {
        zo::calibrate_light_sources(&t.set, &nvm, cmc.data(), mkn, first);
    }
};

using gain_pair = std::array<uint16_t, 2>;
// Also the starting value in table_fixture, so it stands both for an entry that was skipped and
// for one corrected by 1.0.
constexpr gain_pair unity = {1024, 1024};

TEST_F(Calibration, EntriesTakeTheRatiosOfTheirCctNeighbours) {
    cmc.set_light_sources({at_codes(1, 0, 0), at_codes(2, 100, 100), at_codes(3, 200, 150)});
    const nvm_data nvm =
        make_nvm({{0, 0, 1.2f, 0.9f}, {100, 100, 1.0f, 1.1f}, {200, 150, 0.9f, 1.3f}});
    // The expectations depend on this order of CCTs, so it is asserted first; the bound of 65000
    // keeps the last entry above every source.
    const int32_t low = cct_of(200, 150), mid = cct_of(100, 100), high = cct_of(0, 0);
    ASSERT_LT(low, mid);
    ASSERT_LT(mid, high);
    ASSERT_LT(high, 65000);
    table_fixture t({1000, uint16_t(mid), uint16_t((low + mid) / 2), 65000});
    run(t, nvm);
    EXPECT_EQ(t.gain(0), (gain_pair{921, 1331})) << "below the lowest: its ratios alone";
    EXPECT_EQ(t.gain(1), (gain_pair{1024, 1126})) << "on a matched CCT: that source";
    // Halfway between two CCTs the ratios average: R (0.9 + 1.0) / 2 = 0.95 and B (1.3 + 1.1) / 2
    // = 1.2. The tolerance covers the cuts to whole kelvin and whole gain.
    EXPECT_NEAR(t.gain(2)[0], 0.95 * 1024, 1.5);
    EXPECT_NEAR(t.gain(2)[1], 1.2 * 1024, 1.5);
    EXPECT_EQ(t.gain(3), (gain_pair{1228, 921})) << "above the highest";
}

// Code 0 is a real position and not a sign of an absent source. A single matched source then
// serves the whole CCT range, so the entry at 5000 takes its ratios.
TEST_F(Calibration, ZeroCodesSitAt027) {
    cmc.set_light_sources({at_codes(1, 0, 0)});
    const nvm_data nvm = make_nvm({{0, 0, 1.2f, 1.2f}});
    table_fixture t({5000});
    run(t, nvm);
    EXPECT_EQ(t.gain(0), (gain_pair{1228, 1228}));

    // 0.006 away is another light.
    cmc.set_light_sources({{1, 0.276, 0.27, 0.5, 0.5}});
    table_fixture far({5000});
    run(far, nvm);
    EXPECT_EQ(far.gain(0), unity);
}

// Both sources lie at distance 0. Had the second been chosen, the entry would have stayed at 1024,
// so 1228 shows that the first one won.
TEST_F(Calibration, ATieGoesToTheLowestIndex) {
    // The second source's gain 2.0 would give ratios 0.6, outside the band.
    cmc.set_light_sources({at_codes(1, 100, 100), at_codes(2, 100, 100, 2.0, 2.0)});
    table_fixture t({5000});
    run(t, make_nvm({{100, 100, 1.2f, 1.2f}}));
    EXPECT_EQ(t.gain(0), (gain_pair{1228, 1228}));
}

TEST_F(Calibration, AMatchedSourceIsNotMatchedTwice) {
    // Both NVM sources are nearest to the first; the second takes the other,
    // 0.003 away. Their CCTs are equal: the later one sorts first.
    const float x = code_x(100);
    cmc.set_light_sources({{1, x, x, 0.5, 0.5}, {2, x + 0.003, x, 0.5, 0.5}});
    const nvm_data nvm = make_nvm({{100, 100, 1.2f, 1.2f}, {100, 100, 0.8f, 0.8f}});
    // One entry below, one above and one on the shared CCT tell the two apart: 0.8 gives 819 and
    // 1.2 gives 1228. The entry on the CCT shows which of the equals is taken.
    table_fixture t({1000, 60000, uint16_t(cct_of(100, 100))});
    run(t, nvm);
    EXPECT_EQ(t.gain(0), (gain_pair{819, 819}));
    EXPECT_EQ(t.gain(1), (gain_pair{1228, 1228}));
    EXPECT_EQ(t.gain(2), (gain_pair{819, 819}));

    // With the other source 0.006 away the second NVM source matches nothing.
    cmc.set_light_sources({{1, x, x, 0.5, 0.5}, {2, x + 0.006, x, 0.5, 0.5}});
    table_fixture alone({1000, 60000});
    run(alone, nvm);
    // One matched source is left, so both ends of the range get its 1.2.
    EXPECT_EQ(alone.gain(0), (gain_pair{1228, 1228}));
    EXPECT_EQ(alone.gain(1), (gain_pair{1228, 1228}));
}

// r and b are the unit's ratios before division by the characterized source's gains golden_r and
// golden_b.
struct ratio_case {
    const char *what;
    float r, b;
    double golden_r, golden_b;
    gain_pair expected;
};

class CalibrationRatios : public Calibration, public testing::WithParamInterface<ratio_case> {};

TEST_P(CalibrationRatios, AreBandedAndClamped) {
    const ratio_case &c = GetParam();
    SCOPED_TRACE(c.what);
    cmc.set_light_sources({at_codes(1, 100, 100, c.golden_r, c.golden_b)});
    table_fixture t({5000});
    run(t, make_nvm({{100, 100, c.r, c.b}}));
    EXPECT_EQ(t.gain(0), c.expected);
}

// Two limits apply in turn. A ratio outside 0.7 to 1.5 in either channel discards the pair; one
// inside is then clamped to 0.8 to 1.35, so 1.45 gives 1.35 x 1024 = 1382. The division comes
// first: 1.2 / 1.25 = 0.96 gives 983.
INSTANTIATE_TEST_SUITE_P(
    Cases, CalibrationRatios,
    testing::Values(ratio_case{"inside the band", 1.1f, 0.9f, 1.0, 1.0, {1126, 921}},
                    ratio_case{"1.45 clamps to 1.35", 1.45f, 1.0f, 1.0, 1.0, {1382, 1024}},
                    ratio_case{"0.75 clamps to 0.8", 1.0f, 0.75f, 1.0, 1.0, {1024, 819}},
                    ratio_case{"R above 1.5 drops both", 1.6f, 1.1f, 1.0, 1.0, unity},
                    ratio_case{"B below 0.7 drops both", 1.1f, 0.6f, 1.0, 1.0, unity},
                    ratio_case{"the golden gain divides", 1.2f, 1.2f, 1.25, 1.0, {983, 1228}},
                    ratio_case{"a golden source without R gain", 1.2f, 1.2f, 0.0, 1.0, unity},
                    ratio_case{"a golden source without B gain", 1.2f, 1.2f, 1.0, 0.0, unity}));

TEST_F(Calibration, ANeighbourWithoutGainsBlendsAsNoCorrection) {
    const nvm_data nvm = make_nvm({{200, 150, 1.2f, 0.9f}, {100, 100, 1.2f, 0.9f}});
    const int32_t low = cct_of(200, 150), high = cct_of(100, 100);
    ASSERT_LT(low, high);
    const uint16_t midway = uint16_t((low + high) / 2);
    // Either neighbour without an R or a B gain counts as ratio 1.0, never as
    // a failure or a division by zero; the other keeps its 1.2 / 0.9.
    for (int gainless = 0; gainless < 4; ++gainless) {
        SCOPED_TRACE(gainless);
        // Bit 0 chooses the missing gain, R when set and B when clear; gainless below 2 puts it on
        // the lower CCT, otherwise on the higher one.
        const double r_gain = (gainless & 1) ? 0.0 : 1.0, b_gain = (gainless & 1) ? 1.0 : 0.0;
        const bool lower = gainless < 2;
        cmc.set_light_sources({at_codes(1, 200, 150, lower ? r_gain : 1.0, lower ? b_gain : 1.0),
                               at_codes(2, 100, 100, lower ? 1.0 : r_gain, lower ? 1.0 : b_gain)});
        // Entry 1 sits on the gainless source and entry 2 on the other, whichever of the two is
        // lower.
        table_fixture t({midway, uint16_t(lower ? low : high), uint16_t(lower ? high : low)});
        run(t, nvm);
        // The blend of 1.2 with 1.0 is 1.1, and that of 0.9 with 1.0 is 0.95.
        EXPECT_NEAR(t.gain(0)[0], 1.1 * 1024, 2);
        EXPECT_NEAR(t.gain(0)[1], 0.95 * 1024, 2);
        EXPECT_EQ(t.gain(1), unity) << "on the gainless source";
        EXPECT_EQ(t.gain(2), (gain_pair{1228, 921})) << "on the other";
    }
}

TEST_F(Calibration, AFlashNeighbourWithoutGainsLeavesTheFlashData) {
    cmc.set_light_sources({at_codes(1, 100, 100, 1.0, 0.0)});
    cmc.set_flash_white_map({800, 600}, {{1000, 500}});
    table_fixture t({5000});
    run(t, make_nvm({{100, 100, 1.2f, 0.9f}}), true);
    const cmc_data &c = *cmc.data();
    EXPECT_EQ(c.flash_white_point->r, 800);
    EXPECT_EQ(c.flash_white_point->b, 600);
    EXPECT_EQ(c.flash_white_map[0].r, 1000);
    EXPECT_EQ(c.flash_white_map[0].b, 500);
    // Record 125 is absent when the calibration is skipped, so four ratios of 1.0 show that the
    // flash step ran and multiplied by one.
    EXPECT_EQ(zo_test::makernote_reader(mkn).values<float>(mkn_data_float, 125),
              (std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f}));
}

// The first source is usable and would give 1228; a single channel at black in another source is
// enough to stop gains and records alike.
TEST_F(Calibration, ABlackOrDimChannelSkipsEverything) {
    cmc.set_light_sources({at_codes(1, 100, 100)});
    nvm_data nvm = make_nvm({{100, 100, 1.2f, 1.2f}, {0, 0, 1.0f, 1.0f}});
    nvm.channel[3][1] = 64;  // Gb of the second source at black
    table_fixture t({5000});
    run(t, nvm, true);
    EXPECT_EQ(t.gain(0), unity);
    zo_test::makernote_reader records(mkn);
    EXPECT_EQ(records.find(mkn_data_u16, 123), nullptr);
    EXPECT_EQ(records.find(mkn_data_float, 125), nullptr);
}

TEST_F(Calibration, ColourOrdersPlaceBlacksAndChannels) {
    cmc.set_light_sources({at_codes(1, 100, 100)});
    // The blacks are laid out in the sensor's order and the channels in the NVM's, so the two
    // orders differ here; mixing them up would subtract the wrong black, such as 10 instead of 30
    // from R.
    cmc.sensor().color_order = 3;         // Gb B / R Gr
    cmc_nvm_color_order nvm_order{0, 1};  // R Gr / Gb B
    cmc_black_level_entry black{};
    black.level[0] = 10;  // Gb
    black.level[1] = 20;  // B
    black.level[4] = 30;  // R
    black.level[5] = 40;  // Gr
    const cmc_black_level blacks{1, &black};
    cmc.data()->nvm_color_order = &nvm_order;
    cmc.data()->black_level = &blacks;
    nvm_data nvm = make_nvm({{100, 100, 1.0f, 1.0f}});
    nvm.channel[0][0] = 630;  // R: 600 above black
    nvm.channel[1][0] = 540;  // Gr
    nvm.channel[2][0] = 510;  // Gb: G = 1000
    nvm.channel[3][0] = 470;  // B: 450 above black
    table_fixture t({5000});
    run(t, nvm);
    // R is 600 x 2 / 1000 = 1.2 and B is 450 x 2 / 1000 = 0.9.
    EXPECT_EQ(t.gain(0), (gain_pair{1228, 921}));

    // Codes other than the Bayer four read as code 0.
    nvm_order.color_order = 300;
    cmc.sensor().color_order = 300;
    // With equal blacks only the channel order matters, and make_nvm lays the channels out for
    // code 0.
    for (float &level : black.level) level = 64;
    table_fixture reread({5000});
    run(reread, make_nvm({{100, 100, 1.1f, 0.9f}}));
    EXPECT_EQ(reread.gain(0), (gain_pair{1126, 921}));
}

TEST_F(Calibration, MissingInputsSkipTheCalibration) {
    cmc.set_light_sources({at_codes(1, 100, 100)});
    const nvm_data nvm = make_nvm({{100, 100, 1.2f, 1.2f}});
    // Builds new inputs for each call, so what one spoil breaks does not carry over to the next.
    const auto gains_after = [&](auto &&spoil) {
        zo_test::cmc_builder fresh;
        fresh.set_light_sources({at_codes(1, 100, 100)});
        table_fixture t({5000});
        nvm_data n = nvm;
        spoil(t, *fresh.data(), n);
        zo::calibrate_light_sources(&t.set, &n, fresh.data(), mkn, false);
        return t.gain(0);
    };
    // The control case: unspoiled inputs do change the gain, so unity below means the calibration
    // was skipped.
    EXPECT_EQ(gains_after([](table_fixture &, cmc_data &, nvm_data &) {}), (gain_pair{1228, 1228}));
    EXPECT_EQ(gains_after([](table_fixture &t, cmc_data &, nvm_data &) {
                  t.set.awb.algorithm_version = 2;
              }),
              unity);
    EXPECT_EQ(
        gains_after([](table_fixture &, cmc_data &c, nvm_data &) { c.black_level = nullptr; }),
        unity);
    EXPECT_EQ(gains_after([](table_fixture &, cmc_data &c, nvm_data &) { c.sensor = nullptr; }),
              unity);
    EXPECT_EQ(
        gains_after([](table_fixture &, cmc_data &c, nvm_data &) { c.nvm_color_order = nullptr; }),
        unity);
    EXPECT_EQ(
        gains_after([](table_fixture &, cmc_data &, nvm_data &n) { n.light_source_count = 0; }),
        unity);
    // This call has no table to inspect; it only has to return.
    zo::calibrate_light_sources(nullptr, &nvm, cmc.data(), mkn, true);
    table_fixture t({5000});
    zo::calibrate_light_sources(&t.set, nullptr, cmc.data(), mkn, true);
    zo::calibrate_light_sources(&t.set, &nvm, nullptr, mkn, true);
    EXPECT_EQ(t.gain(0), unity);
}

TEST_F(Calibration, ALightSourceCountBeyondTheArraysIsBounded) {
    cmc.set_light_sources({at_codes(1, 100, 100)});
    // The fillers at code 255 lie too far from code 100 to match, yet need channels above black,
    // since a dim one would skip the whole calibration.
    std::vector<nvm_source> sources(ZO_NVM_MAX_LIGHT_SOURCES, {255, 255, 1.0f, 1.0f});
    sources[0] = {100, 100, 1.2f, 0.9f};
    nvm_data nvm = make_nvm(sources);
    nvm.light_source_count = 255;
    table_fixture t({5000});
    run(t, nvm);
    EXPECT_EQ(t.gain(0), (gain_pair{1228, 921}));
}

TEST_F(Calibration, FirstBuildScalesTheFlashDataOnce) {
    cmc.set_light_sources({at_codes(1, 100, 100)});
    cmc.set_flash_white_map({800, 600}, {{1000, 500}, {65535, 65535}});
    const nvm_data nvm = make_nvm({{100, 100, 1.2f, 0.9f}});
    table_fixture t({5000});
    run(t, nvm, false);
    EXPECT_EQ(cmc.data()->flash_white_point->r, 800);
    EXPECT_EQ(zo_test::makernote_reader(mkn).find(mkn_data_float, 125), nullptr);

    run(t, nvm, true);
    const cmc_data &c = *cmc.data();
    EXPECT_EQ(c.flash_white_point->r, (800 * 1228) >> 10);
    EXPECT_EQ(c.flash_white_point->b, (600 * 921) >> 10);
    EXPECT_EQ(c.flash_white_map[0].r, (1000 * 1228) >> 10);
    EXPECT_EQ(c.flash_white_map[0].b, (500 * 921) >> 10);
    // 65535 x 1228 / 1024 is about 78590, which would wrap in 16 bits; B with 921 stays in range
    // at 58943.
    EXPECT_EQ(c.flash_white_map[1].r, 65535) << "a product beyond 16 bits saturates";
    EXPECT_EQ(c.flash_white_map[1].b, (65535 * 921) >> 10);
    zo_test::makernote_reader records(mkn);
    const auto ratios = records.values<float>(mkn_data_float, 125);
    ASSERT_EQ(ratios.size(), 4u);
    // The record keeps the ratios as floats, before the cut to 1/1024 steps that the flash data
    // goes through.
    EXPECT_FLOAT_EQ(ratios[0], 1.2f);
    EXPECT_FLOAT_EQ(ratios[1], 0.9f);
    EXPECT_FLOAT_EQ(ratios[2], 1.2f);
    EXPECT_FLOAT_EQ(ratios[3], 0.9f);
    // Thirteen values for each table entry, and this table has one.
    EXPECT_EQ(records.values<uint16_t>(mkn_data_u16, 123).size(), 13u);
}

}  // namespace
