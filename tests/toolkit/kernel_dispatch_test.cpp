#include "toolkit/kernel_dispatch.h"

#include <gtest/gtest.h>

namespace {

using zo::kernel::variant;

constexpr variant kEvery[] = {variant::plain, variant::baseline, variant::avx2, variant::avx512};

// Families whose forms say which one ran: one with a form for every variant,
// one without a 512-bit form.
variant ran_plain() {
    return variant::plain;
}
variant ran_baseline() {
    return variant::baseline;
}
variant ran_avx2() {
    return variant::avx2;
}
variant ran_avx512() {
    return variant::avx512;
}
ZO_KVO_KERNEL_TABLE_ENTRY(which_form, ran_plain, ran_baseline, ran_avx2, ran_avx512);
ZO_KVO_KERNEL_TABLE_ENTRY(which_narrow_form, ran_plain, ran_baseline, ran_avx2);

variant best_supported() {
    if (zo::kernel::supported(variant::avx512)) return variant::avx512;
    return zo::kernel::supported(variant::avx2) ? variant::avx2 : variant::baseline;
}

TEST(KernelDispatch, RunsTheBestFastVariantUnlessForced) {
    const variant best = best_supported();
    EXPECT_EQ(zo::kernel::active(), best);
    EXPECT_FALSE(zo::kernel::plain());
    // A processor with the 512-bit forms runs the AVX2 ones too.
    EXPECT_TRUE(!zo::kernel::supported(variant::avx512) || zo::kernel::supported(variant::avx2));
    for (variant v : kEvery) {
        if (!zo::kernel::supported(v)) {
            EXPECT_FALSE(zo::kernel::force(v));
            EXPECT_EQ(zo::kernel::active(), best);
            continue;
        }
        EXPECT_TRUE(zo::kernel::force(v));
        EXPECT_EQ(zo::kernel::active(), v);
        EXPECT_EQ(zo::kernel::plain(), v == variant::plain);
    }
    zo::kernel::reset();
    EXPECT_EQ(zo::kernel::active(), best);
}

TEST(KernelDispatch, TheTableRunsTheChosenFormAndFollowsEveryForceAndReset) {
    const variant best = zo::kernel::active();
    // A family without a 512-bit form takes its AVX2 form there.
    auto narrow = [](variant v) { return v == variant::avx512 ? variant::avx2 : v; };
    EXPECT_EQ(which_form(), best);
    EXPECT_EQ(which_form.fast()(), best);
    EXPECT_EQ(which_narrow_form(), narrow(best));
    for (variant v : kEvery) {
        if (!zo::kernel::force(v)) continue;
        EXPECT_EQ(which_form(), v) << zo::kernel::name(v);
        EXPECT_EQ(which_narrow_form(), narrow(v)) << zo::kernel::name(v);
        // The fast forms stay at hand for the tests that compare them.
        const variant fast = v == variant::plain ? variant::baseline : v;
        EXPECT_EQ(which_form.fast()(), fast) << zo::kernel::name(v);
        EXPECT_EQ(which_narrow_form.fast()(), narrow(fast)) << zo::kernel::name(v);
    }
    zo::kernel::reset();
    EXPECT_EQ(which_form(), best);
}

TEST(KernelDispatch, EveryVariantHasItsName) {
    const char *names[] = {"plain", "baseline", "avx2", "avx512"};
    for (size_t i = 0; i < std::size(kEvery); ++i)
        EXPECT_STREQ(zo::kernel::name(kEvery[i]), names[i]);
}

}  // namespace
