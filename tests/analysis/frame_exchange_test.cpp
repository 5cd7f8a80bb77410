// The WDR factor's two writers: whatever wrote last, GTM its factor or AE its
// reset to 1 under flicker avoidance, is what AE and GTM read next.
#include <gtest/gtest.h>

#include "analysis/frame_exchange.h"

namespace {

TEST(WdrFactorInEffect, IsWhicheverWriterWroteLast) {
    gtm_exchange gtm{};
    ae_lasting_exchange ae{};
    gtm.wdr_factor = 1.0f;
    // GTM writes its own factor: that is what holds.
    gtm_take_wdr_resets(gtm, ae);
    gtm.wdr_factor = 0.7f;
    EXPECT_EQ(wdr_factor_in_effect(gtm, ae), 0.7f);
    // AE resets it under flicker avoidance, then leaves flicker avoidance
    // before GTM runs again: the reset still holds.
    ++ae.wdr_resets;
    EXPECT_EQ(wdr_factor_in_effect(gtm, ae), 1.0f);
    EXPECT_EQ(wdr_factor_in_effect(gtm, ae), 1.0f);
    // GTM's next run starts from the reset and writes over it.
    gtm_take_wdr_resets(gtm, ae);
    EXPECT_EQ(gtm.wdr_factor, 1.0f);
    gtm.wdr_factor = 0.8f;
    EXPECT_EQ(wdr_factor_in_effect(gtm, ae), 0.8f);
    // A GTM run that writes nothing leaves its factor as it was.
    gtm_take_wdr_resets(gtm, ae);
    EXPECT_EQ(wdr_factor_in_effect(gtm, ae), 0.8f);
}

}  // namespace
