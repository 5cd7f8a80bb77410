// The steps of a region's peak tracking (af_track_region_peak) that live in
// files of their own. Private to af/.
#pragma once

#include <cstdint>

#include "af/af_state.h"

namespace zo {

// Where the second sweep's test of a found peak leads: a drop, or on to the
// pruning after a turn (c), or straight to the interval tests (d); b goes to
// c once the search has turned, else to d.
enum class drop_route { drop, to_b, to_c, to_d };

// The main sweep's drop of a found peak whose region barely swung.
drop_route status2_drop_route(const af_state &af, int32_t r, int32_t p);

// A found peak the search cannot stand on, whatever the sweep's route.
bool drops_found_peak(const af_state &af, int32_t r, int32_t p);

// The falls and front-side regions among the candidates whose peak is found.
void count_found_peak(af_state &af, int32_t r);

// A candidate still climbing with no peak found.
void count_late_riser(af_state &af, int32_t r, int32_t p);

// What the accepted regions say about where the sweep stands.
void count_accepted_peak(af_state &af, int32_t r, int32_t p);

// Whether the region's peak may go to the peak statistics.
void update_report_bit(af_state &af, int32_t r);

}  // namespace zo
