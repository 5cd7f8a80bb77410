#include "toolkit/kernel_dispatch.h"

#include <gtest/gtest.h>

namespace {

using zo::kernel::variant;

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

}  // namespace
