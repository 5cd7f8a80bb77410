// The first float of a results record that is not finite, or the first
// white point or colour gain that is not positive (white balance's ratios,
// the parameter adaptor's gains), by its name
// ("ae_results.exposures[2].parameters[0].analog_gain"), or an empty string
// when every float the record reaches is sound. A NULL record has none.
// Needs only the public header, so that any harness can walk what an
// instance handed out:
//
//     const std::string bad = zo_test::first_non_finite(ae, awb, tone, pa, sa, scd);
//     if (!bad.empty()) ...
#pragma once

#include <string>

#include "zo_kvo.h"

namespace zo_test {

std::string first_non_finite(const ae_results *r);
std::string first_non_finite(const awb_results *r);
std::string first_non_finite(const af_results *r);
std::string first_non_finite(const tone_results *r);
std::string first_non_finite(const pa_results_v1 *r);
std::string first_non_finite(const pa_results *r);
std::string first_non_finite(const sa_results *r);
std::string first_non_finite(const scd_results *r);
std::string first_non_finite(const kvo_histogram *r);
// The float zo_kvo_ae_get_debug_info points to.
std::string first_non_finite_ae_debug_info(const float *value);

// Several records in turn: the first finding of the first record with one.
template <typename First, typename... Rest>
std::string first_non_finite(const First *first, const Rest *...rest) {
    std::string found = first_non_finite(first);
    if (!found.empty()) return found;
    return first_non_finite(rest...);
}

}  // namespace zo_test
