// The second pass. The fine pass measures the focus values' noise with the
// lens held at its start, fails a scene whose regions never swung above that
// noise or swung only with the light, confirms a peak only by a rise and a
// fall beyond it, and a stop ends it at the peak it started from, whatever
// the tracking has made of the region's peak since. The main sweep makes the
// same noise check once it goes on past the middle of the range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "af/af_search.h"
#include "af/af_state.h"
#include "tests/support/af_builder.h"

namespace {

using zo_test::af_fixture;

constexpr int32_t chosen = 7;
constexpr int32_t target = 240;
constexpr int32_t level = 150000;
constexpr int32_t noise = 1000;  // every region moves by this from frame to frame

struct fine_pass {
    af_fixture f;
    af_state *af;
    int32_t frame = 0;
    // Regions from this index on are brighter by bright_scale: their focus
    // values and their noise are that many times the others'.
    int32_t bright_from = 0;
    int32_t bright_scale = 1;
    // The frame whose noise is loud times the others'.
    int32_t loud_frame = 0;
    int32_t loud = 1;
    // Where set, the regions but the chosen one read level plus this at lens
    // position p, and every frame goes into the search's sample log.
    int32_t (*others_above_level)(int32_t p) = nullptr;
    // Where set, the light of each frame (1 as it was): every region's focus
    // value and brightness follow it.
    double (*light)(int32_t frame) = nullptr;
    // The frame whose focus values all move by common, their brightness left
    // as it was (the sensor's noise shared by every region).
    int32_t common_frame = 0;
    int32_t common = 0;

    int32_t scale_of(int32_t r) const { return r >= bright_from ? bright_scale : 1; }

    // A still search whose coarse sweep ended at 264 past the peak at 240:
    // the fine pass starts two fine steps (of 6) beyond it, at 252. The
    // bright regions swing by bright_swing (their noise's share alone).
    explicit fine_pass(int32_t swing, int32_t bright = INT32_MAX, int32_t scale = 1,
                       int32_t bright_swing = 0, double (*light_of)(int32_t) = nullptr)
        : af(f.af()), bright_from(bright), bright_scale(scale), light(light_of) {
        zo_test::lay_out_regions(af);
        af->frame_use = af_use_still_request;
        af_start_search(af, 200);
        const int32_t n = zo::af_search_regions(*af);
        af->search.coarse_step = 24;
        af->search.candidate_count = static_cast<uint16_t>(n);
        af->search.candidate_mask[0] = ~0u;
        af->peak_state.chosen_region = chosen;
        for (int32_t r = 0; r < n; ++r) {
            const int32_t k = scale_of(r);
            const int32_t w = r >= bright_from ? bright_swing : swing;
            af->snapshots.search_min1[r] = k * level - w / 2;
            af->snapshots.search_max1[r] = k * level + w / 2;
        }
        take(264, level);
        zo::af_start_second_pass(*af, 264, target);
    }

    // One frame at lens position p: every region reads around level, the
    // chosen one reads v; the noise alternates in sign from region to region
    // and from frame to frame.
    void take(int32_t p, int32_t v) {
        ++af->frame_count;
        ++frame;
        af->lens_position = p;
        af_region_statistics &rs = af->region_statistics;
        const int32_t n = zo::af_search_regions(*af);
        const int32_t slot = zo::af_ring_slot(af->frame_count, 0) * af->work.regions;
        for (int32_t r = 0; r < n; ++r) {
            const int32_t wobble = ((r + frame) % 2 ? 1 : -1) * scale_of(r) * noise / 2 *
                                   (frame == loud_frame ? loud : 1);
            const int32_t other = others_above_level ? level + others_above_level(p) : level;
            rs.fv1[r] = (r == chosen ? v : scale_of(r) * other) + wobble +
                        (frame == common_frame ? common : 0);
            if (light) {
                rs.fv1[r] = static_cast<int32_t>(rs.fv1[r] * light(frame));
                rs.luma_ring[slot + r] = static_cast<int32_t>(4000 * scale_of(r) * light(frame));
            }
            rs.fv1_ring[slot + r] = rs.fv1[r];
            rs.position_ring[slot + r] = p;
        }
        if (others_above_level) zo::af_log_sample(*af, p);
    }

    // The fine pass's decision for a frame taken where it asked the lens to be.
    void step(int32_t v) {
        take(af->next_position, v);
        zo::af_second_pass_step(*af, af->lens_position);
    }
};

// A scene whose regions swing by swing, and the pass's status once it has
// taken the frames held at its start, the second look's included.
struct texture_case {
    const char *name;
    int32_t swing;
    int32_t status;
};
int32_t status_after_the_hold(fine_pass &s) {
    for (int held = 0; held < 4; ++held) s.step(level);
    return s.af->results.status;
}

TEST(AfFinePass, HoldsAtTheStartAndFailsASceneWithoutTexture) {
    // Noise alone swings a region by a few of its deviations over a search.
    fine_pass s(3 * noise);
    EXPECT_EQ(s.af->next_position, 252);
    s.step(level);
    // The lens holds for the second sample at the start, and then, with no
    // texture above the first pair's noise, for two more before it fails.
    for (int held = 2; held <= 3; ++held) {
        SCOPED_TRACE(held);
        EXPECT_EQ(s.af->results.lens_action, 0);
        EXPECT_EQ(s.af->results.status, af_status_searching);
        s.step(level);
    }
    EXPECT_EQ(s.af->results.lens_action, 0);
    EXPECT_EQ(s.af->results.status, af_status_searching);
    s.step(level);
    EXPECT_EQ(s.af->results.status, af_status_failed);
    EXPECT_EQ(s.af->results.lens_action, 0);
    EXPECT_TRUE(s.af->search.stopped);
}

// A dark subject beside a sky ten times brighter, whose regions swing only by
// their noise, ten times the subject's: texture is judged against each
// region's own noise, so the subject's regions, swinging by twenty times
// theirs, are texture, and the sky's noise alone is none.
TEST(AfFinePass, ADarkSubjectBesideABrightSkyIsTextured) {
    for (const texture_case &c : {texture_case{"textured_subject", 20 * noise, af_status_searching},
                                  texture_case{"flat_subject", 3 * noise, af_status_failed}}) {
        SCOPED_TRACE(c.name);
        const int32_t n = 15;  // the regions the fixture lays out
        fine_pass s(c.swing, n / 2, 10, 10 * 3 * noise);
        ASSERT_EQ(zo::af_search_regions(*s.af), n);
        EXPECT_EQ(status_after_the_hold(s), c.status);
    }
}

// A subject in a few regions before a background of noise alone: the
// subject's regions swing by twelve times their noise, the rest by three, and
// the mean over all of them stays below the texture factor. Outside a still
// request three such regions are the subject's texture, and the pass goes on
// rather than parking the lens until the scene changes; two may be noise,
// and a still request keeps the mean's verdict (its own sample log measures
// on after a failure).
TEST(AfFinePass, AFewRegionsSwungFarBeyondTheNoiseAreASubject) {
    struct subject_case {
        const char *name;
        uint32_t use;
        int32_t regions;  // of the subject
        int32_t status;
    };
    for (const subject_case &c :
         {subject_case{"three_regions", af_use_continuous_still, 3, af_status_searching},
          subject_case{"two_regions", af_use_continuous_still, 2, af_status_failed},
          subject_case{"in_a_still_request", af_use_still_request, 3, af_status_failed}}) {
        SCOPED_TRACE(c.name);
        fine_pass s(3 * noise);
        s.af->frame_use = c.use;
        for (int32_t r = 0; r < c.regions; ++r) {
            s.af->snapshots.search_min1[r] = level - 6 * noise;
            s.af->snapshots.search_max1[r] = level + 6 * noise;
        }
        EXPECT_EQ(status_after_the_hold(s), c.status);
    }
}

// One pair of frames gives a rough estimate of the noise: a frame drawn loud
// makes a textured scene read as flat. Before failing, the lens holds for two
// frames more and the noise is taken over the three pairs; a scene whose
// regions swing by noise alone still fails.
TEST(AfFinePass, ALoudFirstPairIsMeasuredAgainBeforeTheSceneFails) {
    for (const texture_case &c : {texture_case{"textured", 13 * noise, af_status_searching},
                                  texture_case{"flat", 3 * noise, af_status_failed}}) {
        SCOPED_TRACE(c.name);
        fine_pass s(c.swing);
        // The second frame at the start, where the first pair is measured.
        s.loud_frame = 3;
        s.loud = 3;
        EXPECT_EQ(status_after_the_hold(s), c.status);
        // The textured scene's pass takes its first fine step from there.
        EXPECT_EQ(s.af->results.lens_action, c.status == af_status_searching ? 1 : 0);
    }
}

TEST(AfFinePass, ConfirmsAPeakThatRisesAndFallsBeyondTheNoise) {
    struct peak_case {
        const char *name;
        std::vector<int32_t> samples;  // from 246 on, one fine step each
        int32_t status, position;
        // Between the frames held at the start every region moved by this, in
        // video (a still request keeps its regions' own margins).
        int32_t common = 0;
        int32_t reach = 0;  // how far from position the lens may end
    };
    for (const peak_case &c :
         {peak_case{"clear_peak",
                    {level + 20000, level + 30000, level + 20000},
                    af_status_success,
                    target},
          // Within five deviations of the noise (5 000) a bump is not a peak:
          // the pass sweeps on and, finding none, keeps the coarse peak.
          peak_case{"noise_sized_bump",
                    {level + 2000, level + 4000, level + 2000, level},
                    af_status_success,
                    target},
          // A rise beyond the noise to a sample in the middle of the pass and
          // falls from it within the noise: a bump on a flank, no peak; the
          // search fails where the lens stands.
          peak_case{
              "bump_on_a_flank",
              {level + 2000, level + 8000, level + 6000, level + 5000, level + 6000, level + 7000},
              af_status_failed,
              216},
          // A peak the pass rose to but never saw fall: its largest sample.
          peak_case{"still_rising",
                    {level + 10000, level + 20000, level + 30000, level + 40000, level + 50000,
                     level + 60000, level + 70000, level + 80000},
                    af_status_success,
                    204},
          // Every sample the pass compares carries the change the held pair
          // showed common to all regions, 7 000 (some 5 000 deviations of it
          // on each value): a bump of 9 000 at 234, twice the regions' own
          // margin, is no peak either.
          peak_case{"common_sized_bump",
                    {level, level, level + 9000, level},
                    af_status_success,
                    target,
                    7000,
                    3},
          // A peak far above both still stands.
          peak_case{"clear_peak_over_common_noise",
                    {level + 40000, level + 80000, level + 40000},
                    af_status_success,
                    target,
                    7000}}) {
        SCOPED_TRACE(c.name);
        fine_pass s(100 * noise);
        s.common_frame = s.frame + 1;
        s.common = c.common;
        if (c.common != 0) s.af->frame_use = af_use_video;
        s.step(level);
        s.step(level);
        std::vector<int32_t> positions;
        for (const int32_t v : c.samples) {
            ASSERT_EQ(s.af->results.status, af_status_searching);
            positions.push_back(s.af->next_position);
            s.step(v);
        }
        EXPECT_EQ(s.af->results.status, c.status);
        EXPECT_LE(std::abs(s.af->next_position - c.position), c.reach);
        if (c.samples.size() == 3) {
            // Confirmed on the first sample that fell.
            EXPECT_EQ(positions.back(), target - 6);
        }
    }
}

// The chosen region's peak, confirmed at 240, and the sum over every region
// sharpest one fine step beside it. Where the other regions share the
// chosen one's peak, the sum, which carries less noise, places it. Where the
// chosen region measured the sum's sharpest place less sharp than its own
// peak beyond the noise, the others are sharpest elsewhere (a farther
// background beside the subject), and their mixture's place is no place of
// the subject's: the region's own peak stands. So it does where the chosen
// region's top is broad, and the others still climb at the pass's start, 252
// (a wall beyond its end): their slope tilts the sum's top towards the wall
// by a fine step, within the chosen region's noise, yet always the same way.
// Nor is the sum's place taken where its sharpest sample is one the pass never
// took (the coarse sweep's, at 243, between the pass's places): the chosen
// region has no sample of the pass there to show that it shares the sum's top.
TEST(AfFinePass, TakesTheSumsPlaceOnlyWhereTheChosenRegionSharesIt) {
    struct sum_case {
        const char *name;
        int32_t (*others_above_level)(int32_t p);
        std::vector<int32_t> chosen_above_level;  // at 246, 240 and 234
        int32_t position;
        // A sample the search logged before the pass: where, and what the
        // other regions and the chosen one read there above level.
        int32_t logged_at = 0;
        int32_t logged_others = 0;
        int32_t logged_chosen = 0;
    };
    for (const sum_case &c :
         {sum_case{"shared_peak",
                   [](int32_t p) {
                       return p == 246 ? 1000 : p == 240 ? 4000 : p == 234 ? 2500 : 0;
                   },
                   {20000, 30000, 20000},
                   239},
          sum_case{"background_beside_it",
                   [](int32_t p) { return p == 246   ? 4000
                                          : p == 240 ? 3000
                                                     : 0; },
                   {20000, 30000, 20000},
                   target},
          sum_case{"wall_beyond_the_start",
                   [](int32_t p) { return p == 252   ? 2200
                                          : p == 246 ? 1800
                                          : p == 240 ? 300
                                                     : 0; },
                   {27000, 30000, 20000},
                   242},
          sum_case{"sharpest_where_the_pass_never_measured",
                   [](int32_t p) {
                       return p == 246 ? 1000 : p == 240 ? 4000 : p == 234 ? 2500 : 0;
                   },
                   {20000, 30000, 20000},
                   target,
                   243,
                   5000,
                   25000}}) {
        SCOPED_TRACE(c.name);
        fine_pass s(100 * noise);
        s.others_above_level = c.others_above_level;
        if (c.logged_at != 0) {
            af_region_statistics &rs = s.af->region_statistics;
            for (int32_t r = 0; r < zo::af_search_regions(*s.af); ++r)
                rs.fv1[r] = level + (r == chosen ? c.logged_chosen : c.logged_others);
            zo::af_log_sample(*s.af, c.logged_at);
        }
        s.step(level);
        s.step(level);
        for (const int32_t v : c.chosen_above_level) {
            ASSERT_EQ(s.af->results.status, af_status_searching);
            s.step(level + v);
        }
        EXPECT_EQ(s.af->results.status, af_status_success);
        EXPECT_EQ(s.af->next_position, c.position);
    }
}

// A light flickering by a tenth either way from frame to frame moves every
// region with its brightness: the noise, the change common to all regions
// divided out, does not show it, yet the search's swing does. A scene whose
// values per unit of brightness hold still has no texture and fails; one
// whose regions rose by far more than the flicker as the lens came to the
// pass's start is textured under the same light.
double flickering(int32_t frame) {
    return frame % 2 ? 1.1 : 0.9;
}
double dimming(int32_t frame) {
    return frame < 4 ? 1.0 : 0.67;
}
int32_t rose_at_the_start(int32_t p) {
    return p == 264 ? 0 : level / 2;
}

TEST(AfFinePass, ASwingTheLightMadeIsNoTexture) {
    struct light_case {
        const char *name;
        bool flicker;
        bool rose;
        bool fails;  // after the frames held at the start
    };
    for (const light_case &c :
         {light_case{"flicker_alone", true, false, true}, light_case{"steady", false, false, false},
          light_case{"texture_under_flicker", true, true, false}}) {
        SCOPED_TRACE(c.name);
        fine_pass s(100 * noise, INT32_MAX, 1, 0, c.flicker ? flickering : nullptr);
        if (c.rose) s.others_above_level = rose_at_the_start;
        EXPECT_EQ(status_after_the_hold(s) == af_status_failed, c.fails);
    }
    // Continuous focus stopped before the noise is known, or whose scene
    // changed once it was (the light dimming by a third): with the light's
    // swing alone there is no peak to conclude on. Under a steady light a
    // stop before the noise is known leaves no evidence for the peak the
    // pass started from either: the pass goes on measuring.
    for (const bool flicker : {true, false}) {
        for (const bool change : {false, true}) {
            SCOPED_TRACE(testing::Message() << "flicker " << flicker << " change " << change);
            fine_pass s(100 * noise, INT32_MAX, 1, 0,
                        flicker ? (change ? dimming : flickering) : nullptr);
            s.af->frame_use = af_use_continuous_still;
            for (int32_t i = 0; i < (change ? 2 : 1); ++i) s.step(level);
            ASSERT_EQ(s.af->results.status, af_status_searching);
            if (!change) s.af->search.candidate_count = 0;
            s.step(level);
            if (flicker) {
                EXPECT_NE(s.af->results.status, af_status_success);
            } else if (!change) {
                EXPECT_EQ(s.af->results.status, af_status_searching);
            }
        }
    }
}

TEST(AfFinePass, AStopEndsItAtThePeakItStartedFrom) {
    struct stop_case {
        const char *name;
        int32_t held;   // frames of the pass before the stop
        bool textured;  // the regions' swings once the noise is known
        int32_t status;
    };
    // Once the noise is known, a stop that counted a failure (too few
    // candidates) leaves the peak unproven on a textured scene too: the pass
    // has not seen it above the noise, and the search's samples bracket none.
    for (const stop_case &c : {stop_case{"before_the_noise_is_known", 1, false, af_status_success},
                               stop_case{"textured", 3, true, af_status_failed},
                               stop_case{"without_texture", 3, false, af_status_failed}}) {
        SCOPED_TRACE(c.name);
        fine_pass s(100 * noise);
        for (int32_t i = 0; i < c.held; ++i) s.step(level);
        ASSERT_EQ(s.af->results.status, af_status_searching);
        // The tracking moves the region's peak during the pass.
        s.af->peak_state.peak1[chosen] = 98;
        if (!c.textured) {
            const int32_t n = zo::af_search_regions(*s.af);
            for (int32_t r = 0; r < n; ++r)
                s.af->snapshots.search_max1[r] = s.af->snapshots.search_min1[r];
        }
        // Too few candidates left: the stop test ends the search.
        s.af->search.candidate_count = 0;
        s.step(level);
        EXPECT_EQ(s.af->results.status, c.status);
        if (c.status == af_status_success) {
            EXPECT_EQ(s.af->next_position, target);
        }
    }
}

// Continuous focus reports success only where the pass measured its place
// sharper than places on both sides by more than the noise: a peak the
// pass's own samples rise to and fall from, the other regions sharing it.
// A bump within the noise (five deviations: 5 000) or a pass still climbing
// at its last step is no such place: the pass walks on while it may and then
// fails. On the old code both reported success, at the coarse peak and at
// the pass's latest sample.
int32_t sharp_at_the_peak(int32_t p) {
    return std::max(0, 30000 - 1500 * std::abs(p - target));
}
int32_t bump_in_the_noise(int32_t p) {
    return std::max(0, 4000 - 500 * std::abs(p - target));
}
int32_t rising_to_near(int32_t p) {
    return 2000 * std::max(0, 252 - p);
}
int32_t flat(int32_t) {
    return 0;
}
TEST(AfFinePass, ContinuousFocusReportsSuccessOnlyWhereItMeasuredThePeak) {
    struct evidence_case {
        const char *name;
        int32_t (*chosen)(int32_t p);  // the chosen region above level at p
        int32_t (*others)(int32_t p);  // every other region
        int32_t status;
    };
    for (const evidence_case &c :
         {evidence_case{"peak_confirmed", sharp_at_the_peak, sharp_at_the_peak, af_status_success},
          evidence_case{"bump_in_the_noise", bump_in_the_noise, flat, af_status_failed},
          evidence_case{"still_rising", rising_to_near, flat, af_status_failed}}) {
        SCOPED_TRACE(c.name);
        fine_pass s(100 * noise);
        s.af->frame_use = af_use_continuous_still;
        s.others_above_level = c.others;
        for (int32_t frame = 0; frame < 40 && s.af->results.status == af_status_searching; ++frame)
            s.step(level + c.chosen(s.af->next_position));
        EXPECT_EQ(s.af->results.status, c.status);
        if (c.status == af_status_success) {
            EXPECT_LE(std::abs(s.af->next_position - target), 6);
        }
    }
}

// A still search's main sweep towards near from start (infinity unless
// given), with every region swung by swing1 (and, with a second filter, by
// swing2) so far, about to go on past the 300 mm position; each frame's values stand still but
// for the noise.
struct main_sweep {
    af_fixture f;
    af_state *af;
    int32_t n = 0;
    int32_t frame = 0;
    const int32_t p;  // just past the 300 mm position

    explicit main_sweep(int32_t swing1, int32_t swing2 = -1, int32_t start = -1)
        : af(f.af()), p(af->range_a.lens_positions[6] + 1) {
        zo_test::lay_out_regions(af);
        af->frame_use = af_use_still_request;
        af_start_search(af, start >= 0 ? start : af->range_a.lens_positions[1]);
        af->results.status = af_status_searching;
        af->search.direction = -1;
        af->search.coarse_step = 24;
        n = zo::af_search_regions(*af);
        af->search.candidate_count = static_cast<uint16_t>(n);
        af->search.candidate_mask[0] = ~0u;
        af_region_statistics &rs = af->region_statistics;
        if (swing2 >= 0) {
            rs.has_filter2 = 1;
            rs.fv2 = af->work.fv2_storage;
        }
        for (int32_t r = 0; r < n; ++r) {
            af->snapshots.search_min1[r] = level - swing1 / 2;
            af->snapshots.search_max1[r] = level + swing1 / 2;
            if (swing2 < 0) continue;
            af->snapshots.search_min2[r] = level - swing2 / 2;
            af->snapshots.pass_max2[r] = level + swing2 / 2;
        }
    }
    ~main_sweep() {
        af->region_statistics.fv2 = nullptr;
        af->region_statistics.has_filter2 = 0;
    }

    // The sweep's decision for a frame at lens position at.
    void take(int32_t at) {
        ++af->frame_count;
        ++frame;
        af->lens_position = at;
        af_region_statistics &rs = af->region_statistics;
        const int32_t slot = zo::af_ring_slot(af->frame_count, 0) * af->work.regions;
        for (int32_t r = 0; r < n; ++r) {
            const int32_t wobble = ((r + frame) % 2 ? 1 : -1) * noise / 2;
            rs.fv1[r] = level + wobble;
            rs.fv1_ring[slot + r] = rs.fv1[r];
            rs.position_ring[slot + r] = at;
            if (!rs.has_filter2) continue;
            rs.fv2[r] = level - wobble;
            rs.fv2_ring[slot + r] = rs.fv2[r];
        }
        zo::af_second_pass_step(*af, at);
    }
};

// A main sweep towards near that goes on past the 300 mm position holds one frame there; a
// scene whose regions never swung above the noise then fails, a textured one
// sweeps on from the held position.
TEST(AfMainSweep, PastTheMiddleHoldsOnceAndFailsASceneWithoutTexture) {
    for (const bool textured : {false, true}) {
        SCOPED_TRACE(textured);
        main_sweep s((textured ? 400 : 3) * noise);
        af_state *af = s.af;
        s.take(s.p);
        EXPECT_EQ(af->next_position, s.p);
        EXPECT_EQ(af->results.lens_action, 0);
        s.take(s.p);
        if (textured) {
            EXPECT_EQ(af->results.status, af_status_searching);
            EXPECT_GT(af->next_position, s.p);
            // Once: the sweep does not hold again.
            s.take(af->next_position);
            EXPECT_EQ(af->results.lens_action, 1);
        } else {
            EXPECT_EQ(af->results.status, af_status_failed);
        }
    }
}

// On the steep tail of a sharp subject's focus curve the first filter still
// reads its floor at the held position while the second, wider one already
// climbs: that climb above the second filter's own noise is texture, and the
// sweep goes on. A second filter that swung by noise alone fails the scene as
// the first does.
TEST(AfMainSweep, ASecondFilterThatClimbedAboveItsNoiseIsTexture) {
    for (const bool climbed : {false, true}) {
        SCOPED_TRACE(climbed);
        main_sweep s(3 * noise, (climbed ? 400 : 3) * noise);
        af_state *af = s.af;
        s.take(s.p);
        EXPECT_EQ(af->results.lens_action, 0);
        s.take(s.p);
        if (climbed) {
            EXPECT_EQ(af->results.status, af_status_searching);
            EXPECT_GT(af->next_position, s.p);
        } else {
            EXPECT_EQ(af->results.status, af_status_failed);
        }
    }
}

// A sweep that started well inside the range, more than a coarse step nearer
// than infinity, has not seen the travel behind its start: a hold that finds
// no texture starts the search again towards far, a coarse step beyond the
// first start, where it ends as failed if the scene has no texture there
// either. Within a coarse step of infinity the hold fails the scene.
TEST(AfMainSweep, AHoldWithoutTextureSweepsTheSideBehindAStartInsideTheRange) {
    struct start_case {
        int32_t beyond_infinity;
        bool turns;
    };
    for (const start_case c : {start_case{24, false}, start_case{25, true}, start_case{60, true}}) {
        SCOPED_TRACE(c.beyond_infinity);
        af_fixture probe;
        const int32_t start = probe.af()->range_a.lens_positions[1] + c.beyond_infinity;
        main_sweep s(3 * noise, -1, start);
        af_state *af = s.af;
        s.take(s.p);
        EXPECT_EQ(af->results.lens_action, 0);
        s.take(s.p);
        if (!c.turns) {
            EXPECT_EQ(af->results.status, af_status_failed);
            continue;
        }
        EXPECT_EQ(af->results.status, af_status_search_started);
        EXPECT_EQ(af->search.direction, 1);
        EXPECT_EQ(af->next_position, start - 24);
        EXPECT_EQ(af->results.lens_action, 1);
    }
}

}  // namespace
