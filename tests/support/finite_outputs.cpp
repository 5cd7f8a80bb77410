/*
 * Checks the floats of each results record in a fixed order and returns the dotted name of the
 * first one that fails, or an empty string. An overload with floats to check starts a walk under
 * the record's name, returns at once for NULL, feeds the walk its fields and hands back the
 * finding. The walk ignores whatever follows its first finding, so the order of the calls decides
 * which field is reported. Arrays and nested records are tested before their indexed names are
 * built, which keeps finite records cheap.
 */
#include "tests/support/finite_outputs.h"

#include <cmath>
#include <string_view>

namespace zo_test {

namespace {

// Walks the floats of one record, keeping the name of the first bad one.
// Names are made only for a finding: a harness walks every record of every
// frame, and most of them are finite.
class walk {
public:
    // Keeps the pointer and does not copy the text, so the name must outlive the walk; the callers
    // here pass string literals.
    explicit walk(const char *record) : record_(record) {}

    void value(std::string_view name, float v) {
        // The sum binds before +=, so the name is appended to a temporary string, which is then
        // assigned. A string_view can be appended with += where a plain + may not accept it.
        if (found_.empty() && !std::isfinite(v)) found_ = std::string(record_) + "." += name;
    }
    // A white point or a gain: also not 0 or below.
    void positive(std::string_view name, float v) {
        // Written as a negated "greater than" so that NaN, for which every comparison is false,
        // counts as bad; a test for v <= 0 would let it through.
        if (found_.empty() && !(v > 0.0f && std::isfinite(v)))
            found_ = std::string(record_) + "." += name;
    }
    // Here v must point to count floats; only values() accepts NULL. The test is repeated in the
    // loop so that the indexed name is built for a bad element alone.
    void positives(std::string_view name, const float *v, size_t count) {
        for (size_t i = 0; i < count && found_.empty(); ++i)
            if (!(v[i] > 0.0f && std::isfinite(v[i])))
                positive(std::string(name) + "[" + std::to_string(i) + "]", v[i]);
    }
    // A NULL array has nothing to check, whatever its count says.
    void values(std::string_view name, const float *v, size_t count) {
        if (!v) return;
        for (size_t i = 0; i < count && found_.empty(); ++i)
            if (!std::isfinite(v[i]))
                value(std::string(name) + "[" + std::to_string(i) + "]", v[i]);
    }
    std::string result() const { return found_; }

private:
    const char *record_;
    std::string found_;
};

// indexed("exposures", 2) gives "exposures[2]".
std::string indexed(const std::string &name, size_t i) {
    return name + "[" + std::to_string(i) + "]";
}

// The records' own limits on their arrays (ten exposures, four plan entries,
// four gain stages, two flashes).
constexpr size_t k_ae_exposures = 10;
constexpr size_t k_plan_entries = 4;
constexpr size_t k_gain_stages = 4;

bool finite(const float *v, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// Must cover the same fields as exposure() below, which returns early when this says true: a field
// checked only there would go unreported.
bool finite(const exposure_parameters &p) {
    bool ok = std::isfinite(p.analog_gain) && std::isfinite(p.digital_gain) &&
              std::isfinite(p.aperture_fnumber);
    for (size_t s = 0; s < k_gain_stages; ++s) ok = ok && std::isfinite(p.stages[s].gain);
    return ok;
}

// A NULL parameters pointer is not a failure. Otherwise all four plan entries are read, so the
// array must hold that many.
bool finite(const ae_exposure_result &x) {
    bool ok = std::isfinite(x.distance);
    if (x.parameters)
        for (size_t k = 0; k < k_plan_entries; ++k) ok = ok && finite(x.parameters[k]);
    return ok;
}

// Builds its names only once something in p is bad, then lets the walk pick the first. A NaN in
// the second stage of "exposures[2].parameters[0]" ends up as
// "ae_results.exposures[2].parameters[0].stages[1].gain".
void exposure(walk &w, const std::string &name, const exposure_parameters &p) {
    if (finite(p)) return;
    w.value(name + ".analog_gain", p.analog_gain);
    w.value(name + ".digital_gain", p.digital_gain);
    w.value(name + ".aperture_fnumber", p.aperture_fnumber);
    for (size_t s = 0; s < k_gain_stages; ++s)
        w.value(indexed(name + ".stages", s) + ".gain", p.stages[s].gain);
}

// Shared by both parameter adaptor records, which differ here in the number of black levels, 16 or
// 4. The gains must be positive, while the other floats need only be finite.
void pa_common(walk &w, const float *ccm, const float *black, size_t black_count,
               const float *gains, float saturation, float luma, const pa_acm_set *acm) {
    w.values("ccm", ccm, 9);
    w.values("black_level", black, black_count);
    w.positives("color_gains", gains, 4);
    w.value("saturation_factor", saturation);
    w.value("luma_level", luma);
    if (acm && acm->matrices)
        for (size_t s = 0; s < acm->sector_count; ++s)
            if (!finite(acm->matrices[s], 9))
                w.values(indexed("acm->matrices", s), acm->matrices[s], 9);
}

}  // namespace

std::string first_non_finite(const ae_results *r) {
    walk w("ae_results");
    if (!r) return {};
    w.value("lux", r->lux);
    if (r->exposures) {
        // The record's count is capped, so a count of 12 still walks only indices 0 to 9.
        const size_t count =
            r->exposure_count < k_ae_exposures ? r->exposure_count : k_ae_exposures;
        for (size_t e = 0; e < count; ++e) {
            const ae_exposure_result &x = r->exposures[e];
            // Skips a sound exposure before any name is made. This relies on finite() looking at
            // both the distance and the parameters walked below.
            if (finite(x)) continue;
            const std::string name = indexed("exposures", e);
            w.value(name + ".distance", x.distance);
            if (x.parameters)
                for (size_t k = 0; k < k_plan_entries; ++k)
                    exposure(w, indexed(name + ".parameters", k), x.parameters[k]);
        }
    }
    if (r->aperture) w.value("aperture->fnumber", r->aperture->fnumber);
    return w.result();
}

std::string first_non_finite(const awb_results *r) {
    walk w("awb_results");
    if (!r) return {};
    // The four ratios must be above 0; the distance after them may be 0 or negative.
    w.positive("accurate_r_per_g", r->accurate_r_per_g);
    w.positive("accurate_b_per_g", r->accurate_b_per_g);
    w.positive("final_r_per_g", r->final_r_per_g);
    w.positive("final_b_per_g", r->final_b_per_g);
    w.value("distance_from_convergence", r->distance_from_convergence);
    return w.result();
}

// Auto focus hands out integers only; walked so that a harness need not know.
std::string first_non_finite(const af_results *) {
    return {};
}

std::string first_non_finite(const tone_results *r) {
    walk w("tone_results");
    if (!r) return {};
    // One size serves all three channels, and a missing channel is skipped. A bad red entry is
    // reported ahead of a bad green one, even at a higher index.
    w.values("gamma_lut_r", r->gamma_lut_r, r->gamma_lut_size);
    w.values("gamma_lut_g", r->gamma_lut_g, r->gamma_lut_size);
    w.values("gamma_lut_b", r->gamma_lut_b, r->gamma_lut_size);
    w.values("tone_map_lut", r->tone_map_lut, r->tone_map_lut_size);
    return w.result();
}

std::string first_non_finite(const pa_results_v1 *r) {
    walk w("pa_results_v1");
    if (!r) return {};
    pa_common(w, r->ccm, r->black_level, 16, r->color_gains, r->saturation_factor, r->luma_level,
              r->acm);
    return w.result();
}

std::string first_non_finite(const pa_results *r) {
    walk w("pa_results");
    if (!r) return {};
    pa_common(w, r->ccm, r->black_level, 4, r->color_gains, r->saturation_factor, r->luma_level,
              r->acm);
    return w.result();
}

std::string first_non_finite(const sa_results *r) {
    walk w("sa_results");
    if (!r) return {};
    // The bound comes from the declared array, so the loop follows a change of its size.
    for (size_t l = 0; l < std::size(r->light_weights); ++l)
        if (!std::isfinite(r->light_weights[l].weight))
            w.value(indexed("light_weights", l) + ".weight", r->light_weights[l].weight);
    w.value("luma_shading_strength", r->luma_shading_strength);
    return w.result();
}

std::string first_non_finite(const scd_results *r) {
    walk w("scd_results");
    if (!r) return {};
    w.value("raw_score", r->raw_score);
    w.value("smoothed_score", r->smoothed_score);
    w.value("ssim", r->ssim);
    w.value("mean_abs_diff", r->mean_abs_diff);
    return w.result();
}

// Histograms count in integers only.
std::string first_non_finite(const kvo_histogram *) {
    return {};
}

std::string first_non_finite_ae_debug_info(const float *value) {
    walk w("ae_debug_info");
    if (value) w.value("value", *value);
    return w.result();
}

}  // namespace zo_test
