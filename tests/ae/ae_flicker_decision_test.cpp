// The flicker decision: the vote over the stored classes, the correction of
// a steady pattern that matches no mains frequency, the debouncing of the
// detector's results and the decision step of an automatic run.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "ae/ae_flicker_decision.h"
#include "tests/support/ae_flicker_builder.h"

namespace {

using zo::flicker_decision_input;
using zo_test::flicker_detector_fixture;

// Runs the steps between a raw flicker class and the applied mode, each on state set by hand.
// history() builds a record for the vote, steady_pattern prepares a detector instance for
// correct_flicker_result, and debounce carries the accepted class and the record from one
// accept_flicker_result call to the next. The last test goes through decide_flicker_mode and reads
// the frame counter to see whether the detector ran. In a record, vote_counter gives both the next
// slot and the newest class, so classes are entered oldest first.
ae_persistent_record history(const std::vector<uint8_t> &classes_oldest_first) {
    ae_persistent_record r{};
    for (uint8_t c : classes_oldest_first) {
        // The counter runs on while the slot wraps: with 30 slots the 31st class lands in slot 30
        // % 30 = 0, over the oldest one, and the newest is at (vote_counter - 1) % 30.
        r.classes[r.vote_counter % ae_flicker_history_length] = c;
        ++r.vote_counter;
    }
    return r;
}

std::vector<uint8_t> repeated(uint8_t c, size_t n) {
    return std::vector<uint8_t>(n, c);
}

// The left operand holds the older classes, so in a chain the last term is the newest.
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(AeFlickerDecision, TheVoteWeighsNewerClassesMore) {
    // The newest class weighs 1 and each older one 1/30 less, and the leader needs more than 6
    // over the other class. Seven equal classes give 7 - 21/30 = 6.3 and pass; six give 6 - 15/30
    // = 5.5 and do not.
    struct Case {
        const char *name;
        std::vector<uint8_t> classes;
        // A lead is not enough, the newest class must agree with it. Twenty-five 2s followed by
        // five 1s weigh 10.83 against 4.67, a lead of 6.17 for 2, but the newest is 1 and no mode
        // results.
        uint8_t mode;
    } cases[] = {
        {"nothing stored", {}, flicker_none},
        // Thirty 1s weigh 15.5.
        {"thirty 1", repeated(1, 30), flicker_mode_50hz},
        {"the newest is 2", repeated(1, 30) + repeated(2, 1), flicker_none},
        {"seven 1 lead by 6.3", repeated(1, 7), flicker_mode_50hz},
        {"six 1 lead by 5.5", repeated(1, 6), flicker_none},
        {"seven 2", repeated(2, 7), flicker_mode_60hz},
        {"old 1, new 2", repeated(1, 20) + repeated(2, 20), flicker_mode_60hz},
        {"old 2, a few new 1", repeated(2, 25) + repeated(1, 5), flicker_none},
        {"alternating", repeated(1, 1) + repeated(2, 1) + repeated(1, 1) + repeated(2, 1),
         flicker_none},
        {"wrapped many times", repeated(2, 10) + repeated(1, 95), flicker_mode_50hz},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        ae_persistent_record r = history(c.classes);
        EXPECT_EQ(update_flicker_reduction_mode(&r), c.mode);
    }
    EXPECT_EQ(update_flicker_reduction_mode(nullptr), flicker_none);
    // Ages near the counter's largest values come out without overflow: 15
    // older 2s and 15 newer 1s.
    ae_persistent_record r = history(repeated(2, 15) + repeated(1, 15));
    // A multiple of 30 keeps the slots as history() filled them, with the newest class in slot 29.
    // The 1s then weigh 11.5 and the 2s 4, a lead of 7.5.
    r.vote_counter = 4294967280u;  // a multiple of 30
    EXPECT_EQ(update_flicker_reduction_mode(&r), flicker_mode_50hz);
}

// A steady band pattern that matches neither mains frequency for more than
// 70 frames: the pattern's frequency is the other mains frequency seen
// through the wrong period.
struct steady_pattern {
    flicker_detector_fixture det;
    steady_pattern() {
        flicker_detection_instance &d = det.first();
        // Amplitude and period are constant over their whole rings, so the pattern counts as
        // steady from the first call. Each test below spoils one of these conditions.
        d.last_amplitude = 20;
        for (float &a : d.amplitude_ring) a = 20.0f;
        for (float &p : d.combined_period) p = 5.0f;
    }
    // Raw result after `frames` corrections of a raw 3 with class c.
    uint32_t after(int frames, uint32_t c, int32_t *index) {
        uint32_t x = flicker_none;
        for (int i = 0; i < frames; ++i) {
            // The correction writes its answer into x, so each round starts again from an
            // undecided result, as a new frame would bring.
            x = flicker_none;
            correct_flicker_result(det.get(), &c, &x, index);
        }
        return x;
    }
};

TEST(AeFlickerDecision, ASteadyUnmatchedPatternTurnsToTheOtherClass) {
    struct Case {
        const char *name;
        uint32_t accepted;
        int frames;
        uint32_t result;
    } cases[] = {
        {"class 1, 70 frames", flicker_mode_50hz, 70, flicker_none},
        {"class 1, 71 frames", flicker_mode_50hz, 71, flicker_mode_60hz},
        {"class 2, 71 frames", flicker_mode_60hz, 71, flicker_mode_50hz},
        {"none accepted, 71 frames", flicker_none, 71, flicker_mode_50hz},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        steady_pattern p;
        // Starts at 2 so that a turn, which sets the index to 0, can be told from a call that left
        // it alone.
        int32_t index = 2;
        EXPECT_EQ(p.after(c.frames, c.accepted, &index), c.result);
        EXPECT_EQ(index, c.result == flicker_none ? 2 : 0);
    }
}

TEST(AeFlickerDecision, APatternNearAMainsFrequencyOrAWeakOneIsNotTurned) {
    {
        steady_pattern p;  // the newest measurement is 50 Hz
        const int32_t fifty = 51;
        // 51 is close enough to 50 to count as a mains frequency, so the steady count does not
        // even start.
        filter_put_data(p.det.first().median_filter, &fifty, 0, 0, 1);
        int32_t index = 1;
        EXPECT_EQ(p.after(100, flicker_mode_50hz, &index), uint32_t(flicker_none));
        EXPECT_EQ(p.det.first().steady_count, 0u);
    }
    {
        steady_pattern p;  // bands of 10 do not count as a pattern
        p.det.first().last_amplitude = 10;
        int32_t index = 1;
        EXPECT_EQ(p.after(100, flicker_mode_50hz, &index), uint32_t(flicker_none));
    }
    {
        steady_pattern p;  // the period wanders
        // The periods run from 0 to 8 while the amplitude stays at 20, so only the period is
        // unsteady here.
        for (size_t k = 0; k < 9; ++k) p.det.first().combined_period[k] = float(k);
        int32_t index = 1;
        EXPECT_EQ(p.after(100, flicker_mode_50hz, &index), uint32_t(flicker_none));
    }
    steady_pattern p;
    uint32_t c = flicker_mode_50hz, x = flicker_none;
    int32_t index = 0;
    // A null detector, class or result makes the call return before it counts; the null index
    // further down is accepted and the frame counts.
    correct_flicker_result(nullptr, &c, &x, &index);
    correct_flicker_result(p.det.get(), nullptr, &x, &index);
    correct_flicker_result(p.det.get(), &c, nullptr, &index);
    EXPECT_EQ(p.det.first().steady_count, 0u);
    correct_flicker_result(p.det.get(), &c, &x, nullptr);  // no index to turn
    EXPECT_EQ(p.det.first().steady_count, 1u);
}

// Keeps what must outlive a single result: the detector with its run counts, the accepted class
// and the saved history. Tests set the inputs in `in` before feeding.
struct debounce {
    flicker_detector_fixture det;
    flicker_decision_input in;
    uint32_t accepted = flicker_none;
    ae_persistent_record record{};
    uint32_t feed(uint32_t result, int32_t index = 0) {
        return zo::accept_flicker_result(det.get(), result, index, in, &accepted, &record);
    }
};

TEST(AeFlickerDecision, OneResultIsAcceptedAndEntersTheHistory) {
    debounce d;
    // One sample in the filter makes the reset visible, since the count has to fall from 1 to 0.
    const int32_t sample = 50;
    filter_put_data(d.det.first().median_filter, &sample, 0, 0, 1);
    EXPECT_EQ(d.feed(flicker_mode_60hz), uint32_t(flicker_mode_60hz));
    EXPECT_EQ(d.accepted, uint32_t(flicker_mode_60hz));
    EXPECT_EQ(d.record.vote_counter, 1u);
    EXPECT_EQ(d.record.classes[0], flicker_mode_60hz);
    EXPECT_EQ(d.record.flicker_mode, flicker_none);  // one class is no vote yet
    // The change needs fresh measurements.
    EXPECT_EQ(filter_get_count(d.det.first().median_filter), 0u);
    // An undecided result is passed through as the answer but does not replace the accepted class.
    EXPECT_EQ(d.feed(flicker_none), uint32_t(flicker_none));
    EXPECT_EQ(d.accepted, uint32_t(flicker_mode_60hz));
}

TEST(AeFlickerDecision, AlternatingModeNeedsFourEqualResultsFromFrameHundred) {
    struct Case {
        const char *name;
        bool alternating;
        uint64_t frame_id;
        // Equal results in a row until the class is accepted. The frame id stays fixed during the
        // loop, so the run is counted in calls.
        int needed;
    } cases[] = {
        {"not alternating", false, 500, 1},
        {"alternating, frame 99", true, 99, 1},
        {"alternating, frame 100", true, 100, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        debounce d;
        d.in.alternating = c.alternating;
        d.in.frame_id = c.frame_id;
        int frames = 0;
        // The bound of 10 ends the loop if no class is ever accepted, and the count check then
        // fails.
        while (d.accepted == flicker_none && frames < 10) {
            d.feed(flicker_mode_50hz);
            ++frames;
        }
        EXPECT_EQ(frames, c.needed);
        // A different result in between starts the run again.
        debounce e;
        e.in = d.in;
        for (int i = 0; i < c.needed - 1; ++i) e.feed(flicker_mode_50hz);
        e.feed(flicker_mode_60hz);
        // When one result is enough, no 50 Hz result was fed and the single 60 Hz one is accepted.
        // When four are needed, three 50 Hz results and one of 60 Hz complete no run.
        EXPECT_EQ(e.accepted, c.needed == 1 ? uint32_t(flicker_mode_60hz) : uint32_t(flicker_none));
    }
}

TEST(AeFlickerDecision, AHundredAndOneResultsWithoutFlickerLatchTheAlternatingMode) {
    debounce d;
    d.in.alternating = true;
    d.accepted = flicker_mode_50hz;
    for (int i = 0; i < 100; ++i) d.feed(flicker_none);
    EXPECT_EQ(d.det.first().none_latched, 0);
    d.feed(flicker_none);
    EXPECT_EQ(d.det.first().none_latched, 1);
    // Ten equal results are more than the four a change can need, so it is the latch that keeps
    // the old class.
    for (int i = 0; i < 10; ++i) d.feed(flicker_mode_60hz);
    EXPECT_EQ(d.accepted, uint32_t(flicker_mode_50hz));
    // Without an accepted class, or not alternating, nothing latches.
    for (bool alternating : {false, true}) {
        // Each round drops one of the two conditions: first the alternating mode is off, then no
        // class is accepted. 300 results are far beyond the 101 that would latch.
        debounce e;
        e.in.alternating = alternating;
        e.accepted = alternating ? flicker_none : flicker_mode_50hz;
        for (int i = 0; i < 300; ++i) e.feed(flicker_none);
        EXPECT_EQ(e.det.first().none_latched, 0);
    }
}

// A face that is not stable blocks the change altogether, while no faces or a stable one let the
// first result through.
TEST(AeFlickerDecision, FacesWithoutAStableOneHoldTheClass) {
    struct Case {
        bool faces, stable;
        uint32_t accepted;
    } cases[] = {
        {false, false, flicker_mode_50hz},
        {true, false, flicker_none},
        {true, true, flicker_mode_50hz},
    };
    for (const Case &c : cases) {
        debounce d;
        d.in.faces_present = c.faces;
        d.in.stable_face = c.stable;
        d.feed(flicker_mode_50hz);
        EXPECT_EQ(d.accepted, c.accepted);
    }
}

// The detector has three instances while a plan has up to ten exposures.
TEST(AeFlickerDecision, TheResetAfterAnAcceptedChangeStaysWithinTheInstances) {
    for (int32_t index : {-1, 0, 1, 2, 3, 9}) {
        SCOPED_TRACE(index);
        debounce d;
        const int32_t sample = 60;
        // Every instance gets one sample, so a count of 0 marks the one that was reset. Indices
        // -1, 3 and 9 name no instance and leave all three counts at 1, though the class is still
        // accepted.
        for (flicker_detection_instance &i : d.det.get()->instances)
            filter_put_data(i.median_filter, &sample, 0, 0, 1);
        d.feed(flicker_mode_60hz, index);
        EXPECT_EQ(d.accepted, uint32_t(flicker_mode_60hz));
        for (int32_t k = 0; k < 3; ++k)
            EXPECT_EQ(filter_get_count(d.det.get()->instances[k].median_filter),
                      k == index ? 0u : 1u);
    }
}

TEST(AeFlickerDecision, AHistoryOfThirtyOneClassesContinuesAtSlotOne) {
    debounce d;
    // The 31st class sits in slot 0 and the counter is 31, so the next one goes to 31 % 30 = 1,
    // which holds the oldest class.
    d.record = history(repeated(2, 31));
    // history() stores classes without voting, so the mode is worked out here to start from a
    // record that has one.
    d.record.flicker_mode = update_flicker_reduction_mode(&d.record);
    ASSERT_EQ(d.record.flicker_mode, flicker_mode_60hz);
    d.feed(flicker_mode_50hz);
    EXPECT_EQ(d.record.classes[1], flicker_mode_50hz);
    EXPECT_EQ(d.record.classes[2], flicker_mode_60hz);
    EXPECT_EQ(d.record.vote_counter, 32u);
    // The newest is 1 while 2 still leads: no mode.
    EXPECT_EQ(d.record.flicker_mode, flicker_none);
}

// The decision step's early outs: no frame to detect on, a class kept, and
// exposures whose bands cannot be measured.
TEST(AeFlickerDecision, TheRunDetectsOnlyOnExposuresThatShowBands) {
    // All 60 rows have the same level, so the detector finds no bands and a run that reaches it
    // falls back to the kept class or the tuning's mode.
    const zo_test::flicker_frame frame(std::vector<uint8_t>(60, 100), 16, 16000);
    struct Case {
        const char *name;
        uint32_t exposures, shortest, largest;
        bool tone_handover, alternating, keep_detecting;
        uint32_t accepted;
        // Used only once detection has run without a class. With a total of 7916 the step ends
        // earlier and gives no mode although the tuning says 2; with 7917 it gives 60 Hz.
        uint16_t tuning_default;
        uint32_t mode;
        bool detects;
    } cases[] = {
        {"no exposures", 0, 4000, 16000, false, false, false, flicker_none, 1, flicker_none, false},
        {"a class is kept", 1, 4000, 16000, false, false, false, flicker_mode_60hz, 1,
         flicker_mode_60hz, false},
        {"a class, keep detecting", 1, 4000, 16000, false, false, true, flicker_mode_60hz, 1,
         flicker_mode_60hz, true},
        {"time above 99999 us", 1, 100000, 400000, false, false, false, flicker_none, 1,
         flicker_none, false},
        {"total of 7916", 1, 4000, 7916, false, false, false, flicker_none, 2, flicker_none, false},
        {"total of 7917: the tuning's mode", 1, 4000, 7917, false, false, false, flicker_none, 2,
         flicker_mode_60hz, true},
        {"weak, with the tone module's hand-over", 1, 4000, 7000, true, false, false, flicker_none,
         3, flicker_none, true},
        {"weak, alternating", 1, 4000, 7000, false, true, false, flicker_none, 3, flicker_none,
         true},
        {"tuning mode 3", 1, 4000, 16000, false, false, false, flicker_none, 3, flicker_none, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        flicker_detector_fixture det;
        flicker_decision_input in;
        in.frame_time_us = 32500;
        in.exposure_count = c.exposures;
        in.shortest_exposure_time = c.shortest;
        in.largest_total_exposure = c.largest;
        in.tone_handover = c.tone_handover;
        in.alternating = c.alternating;
        in.keep_detecting = c.keep_detecting;
        in.default_flicker_mode = c.tuning_default;
        uint32_t accepted = c.accepted;
        ae_persistent_record record{};
        EXPECT_EQ(zo::decide_flicker_mode(det.get(), frame.statistics(), in, &accepted, &record),
                  c.mode);
        // The mode alone cannot show whether detection ran: a kept 60 Hz class gives the same mode
        // with and without it. The counter moves by one for each frame the detector takes.
        EXPECT_EQ(det.first().frame_counter, c.detects ? 1 : 0);
    }
}

}  // namespace
