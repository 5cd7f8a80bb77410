#include "toolkit/kernel_dispatch.h"

#include <gtest/gtest.h>

namespace {

using zo::kernel::variant;

// A family whose forms say which one ran.
variant ran_plain() {
    return variant::plain;
}
variant ran_baseline() {
    return variant::baseline;
}
variant ran_avx2() {
    return variant::avx2;
}
ZO_KVO_KERNEL_TABLE_ENTRY(which_form, ran_plain, ran_baseline, ran_avx2);

TEST(KernelDispatch, RunsTheBestFastVariantUnlessForced) {
    const variant best = zo::kernel::supported(variant::avx2) ? variant::avx2 : variant::baseline;
    EXPECT_EQ(zo::kernel::active(), best);
    EXPECT_FALSE(zo::kernel::plain());
    for (variant v : {variant::plain, variant::baseline, variant::avx2}) {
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
    EXPECT_EQ(which_form(), best);
    EXPECT_EQ(which_form.fast()(), best);
    for (variant v : {variant::plain, variant::baseline, variant::avx2}) {
        if (!zo::kernel::force(v)) continue;
        EXPECT_EQ(which_form(), v) << zo::kernel::name(v);
        // The fast forms stay at hand for the tests that compare them.
        EXPECT_EQ(which_form.fast()(), v == variant::plain ? variant::baseline : v)
            << zo::kernel::name(v);
    }
    zo::kernel::reset();
    EXPECT_EQ(which_form(), best);
}

}  // namespace
