// Per-unit correction of the AWB light-source gains: the module's NVM holds
// the channel responses of this unit under a few light sources, the
// characterization the gains of the golden unit under the same sources. Their
// ratio, interpolated over CCT, corrects each table entry.
//
// NVM and characterization are outside input: the NVM light sources are
// bounded by the capacity of its arrays, a characterized source without gains
// and any ratio that is not a finite value inside the plausible band fall
// back to no correction, so nothing here divides by zero or stores a value
// that does not fit.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "core/config/colour_science.h"
#include "core/config/tuning_configuration_internal.h"
#include "platform/zo_mkn.h"
#include "toolkit/byte_reader.h"
#include "toolkit/color_order.h"
#include "toolkit/numeric.h"

namespace zo {

namespace {

enum colour { colour_r = 0, colour_gr = 1, colour_gb = 2, colour_b = 3 };

// The NVM stores its chromaticities as 8-bit codes over 0.27 .. 0.49.
constexpr float code_step = 0.003921569f;  // 1/255 in single precision
constexpr float code_span = 0.22f;
constexpr float code_origin = 0.27f;
// Farther than this from every characterized source, an NVM source is some
// other light.
constexpr float match_radius = 0.005f;
// A unit differs from the golden one by a few percent; beyond this band the
// measurement is wrong, not the unit.
constexpr float ratio_low = 0.7f;
constexpr float ratio_high = 1.5f;
constexpr float gain_low = 0.8f;
constexpr float gain_high = 1.35f;
constexpr float q10 = 1024.0f;
constexpr int32_t flash_cct = 5500;
constexpr uint32_t max_sources = ZO_NVM_MAX_LIGHT_SOURCES;

struct unit_measurement {
    std::array<float, 4> black;               // by colour
    std::array<const uint16_t *, 4> channel;  // by colour, `count` entries each
    uint32_t count;
};

// NVM light sources matched to characterized ones, ascending by CCT.
struct matched_sources {
    std::array<uint32_t, max_sources> nvm_index{};
    std::array<uint32_t, max_sources> cmc_index{};
    std::array<int32_t, max_sources> cct{};
    uint32_t count = 0;
};

struct ratio_pair {
    float r;
    float b;
};

struct neighbours {
    uint32_t lower;
    uint32_t upper;
    float lower_weight;
    float upper_weight;
};

// Sites of R, Gr, Gb and B; codes other than the four Bayer orders read as 0.
std::array<color_site, 4> bayer_sites(uint32_t code) {
    color_order_sites sites{};
    if (code > 3 || check_color_order(code, &sites) != result_ok) check_color_order(0, &sites);
    return {sites.r, sites.gr, sites.gb, sites.b};
}

unit_measurement measure(const nvm_data &nvm, const cmc_data &cmc) {
    unit_measurement u{};
    const cmc_black_level_entry &black = cmc.black_level->entries[0];
    const auto sensor_sites = bayer_sites(cmc.sensor->color_order);
    const auto nvm_sites = bayer_sites(cmc.nvm_color_order->color_order);
    for (size_t c = 0; c < 4; ++c) {
        u.black[c] = black.level[4u * sensor_sites[c].y + sensor_sites[c].x];
        u.channel[c] = nvm.channel[2u * nvm_sites[c].y + nvm_sites[c].x];
    }
    u.count = std::min<uint32_t>(nvm.light_source_count, max_sources);
    return u;
}

bool plausible(const unit_measurement &u) {
    for (uint32_t j = 0; j < u.count; ++j)
        for (size_t c = 0; c < 4; ++c)
            if (!(static_cast<float>(u.channel[c][j]) > u.black[c])) return false;
    return true;
}

float from_code(uint8_t code) {
    return static_cast<float>(code) * code_step * code_span + code_origin;
}

bool already_matched(const matched_sources &m, uint32_t k) {
    for (uint32_t i = 0; i < m.count; ++i)
        if (m.cmc_index[i] == k) return true;
    return false;
}

void insert_by_cct(matched_sources &m, uint32_t j, uint32_t k, int32_t cct) {
    if (m.count >= max_sources) return;
    uint32_t at = 0;
    while (at < m.count && m.cct[at] < cct) ++at;
    for (uint32_t i = m.count; i > at; --i) {
        m.nvm_index[i] = m.nvm_index[i - 1];
        m.cmc_index[i] = m.cmc_index[i - 1];
        m.cct[i] = m.cct[i - 1];
    }
    m.nvm_index[at] = j;
    m.cmc_index[at] = k;
    m.cct[at] = cct;
    ++m.count;
}

matched_sources match(const nvm_data &nvm, const cmc_light_sources &lights, uint32_t count) {
    matched_sources m;
    for (uint32_t j = 0; j < count; ++j) {
        const float x = from_code(nvm.x_code[j]);
        const float y = from_code(nvm.y_code[j]);
        const uint32_t cct = xy_to_cct(x, y);
        float best = 1e10f;
        uint32_t best_k = 0;
        bool found = false;
        for (uint32_t k = 0; k < lights.num_light_sources; ++k) {
            if (already_matched(m, k)) continue;
            const double dx = lights.list[k].x / 65536.0 - x;
            const double dy = lights.list[k].y / 65536.0 - y;
            const auto distance = static_cast<float>(std::sqrt(dx * dx + dy * dy));
            if (distance < match_radius && distance < best) {
                best = distance;
                best_k = k;
                found = true;
            }
        }
        if (found)
            insert_by_cct(
                m, j, best_k,
                static_cast<int32_t>(std::min<uint32_t>(cct, std::numeric_limits<int32_t>::max())));
    }
    return m;
}

// Interpolation skips equal CCTs, so two sources at one CCT never divide by
// a zero span.
neighbours around(const matched_sources &m, int32_t cct) {
    interpolation_weights w{};
    linear_interpolate_i(m.cct.data(), m.cct.data(), m.count, cct, &w);
    const uint32_t last = m.count - 1;
    return {std::min(w.lower_index, last), std::min(w.upper_index, last), w.lower_weight,
            w.upper_weight};
}

bool in_band(float ratio) {
    return ratio >= ratio_low && ratio <= ratio_high;
}

ratio_pair ratios(const unit_measurement &u, const matched_sources &m,
                  const cmc_light_sources &lights, uint32_t i) {
    const uint32_t e = m.nvm_index[i];
    const cmc_light_source &golden = lights.list[m.cmc_index[i]];
    if (golden.r_gain == 0 || golden.b_gain == 0) return {1.0f, 1.0f};
    const float g = static_cast<float>(u.channel[colour_gr][e] + u.channel[colour_gb][e]) -
                    u.black[colour_gb] - u.black[colour_gr];
    const float r = 2.0f * (static_cast<float>(u.channel[colour_r][e]) - u.black[colour_r]) / g /
                    (static_cast<float>(golden.r_gain) / q10);
    const float b = 2.0f * (static_cast<float>(u.channel[colour_b][e]) - u.black[colour_b]) / g /
                    (static_cast<float>(golden.b_gain) / q10);
    if (!in_band(r) || !in_band(b)) return {1.0f, 1.0f};
    return {r, b};
}

uint16_t blended_gain(const neighbours &n, float lower, float upper) {
    float v = n.lower_weight * lower + n.upper_weight * upper;
    v = v > gain_high ? gain_high : (v >= gain_low ? v : gain_low);
    return static_cast<uint16_t>(v * q10);
}

uint16_t scaled(uint16_t value, uint16_t gain) {
    return static_cast<uint16_t>(std::min<uint32_t>((uint32_t{value} * gain) >> 10, 0xffff));
}

bool applies(const t3aplus_tuning *set, const nvm_data *nvm, const cmc_data *cmc) {
    if (!nvm || !set || !set->awb_light_source_tables || set->awb.algorithm_version <= 2)
        return false;
    if (!cmc || !cmc->light_sources || cmc->light_sources->num_light_sources == 0 ||
        !cmc->light_sources->list || !cmc->nvm_color_order || !cmc->black_level ||
        cmc->black_level->num_entries == 0 || !cmc->black_level->entries || !cmc->sensor)
        return false;
    return nvm->light_source_count != 0;
}

uint16_t entry_cct(const uint8_t (&entry)[awb_light_source_entry_size]) {
    byte_reader in(entry, sizeof entry);
    return in.get<uint16_t>().value_or(0);
}

void correct_tables(t3aplus_tuning &set, const unit_measurement &u, const matched_sources &m,
                    const cmc_light_sources &lights) {
    for (uint32_t t = 0; t < set.awb_light_source_table_count; ++t) {
        const awb_light_source_table &table = set.awb_light_source_tables[t];
        if (!table.entries || !table.gains) continue;
        for (uint32_t e = 0; e < table.entry_count; ++e) {
            const neighbours n = around(m, entry_cct(table.entries[e]));
            const ratio_pair lower = ratios(u, m, lights, n.lower);
            const ratio_pair upper = ratios(u, m, lights, n.upper);
            table.gains[e][0] = blended_gain(n, lower.r, upper.r);
            table.gains[e][1] = blended_gain(n, lower.b, upper.b);
        }
    }
}

void scale_flash(cmc_data &cmc, const unit_measurement &u, const matched_sources &m,
                 makernote *mkn) {
    const cmc_light_sources &lights = *cmc.light_sources;
    const neighbours n = around(m, flash_cct);
    const ratio_pair lower = ratios(u, m, lights, n.lower);
    const ratio_pair upper = ratios(u, m, lights, n.upper);
    const float record[4] = {lower.r, lower.b, upper.r, upper.b};
    write_flash_ratios(mkn, record);
    const uint16_t gain_r = blended_gain(n, lower.r, upper.r);
    const uint16_t gain_b = blended_gain(n, lower.b, upper.b);
    cmc_flash_white_point &white = *cmc.flash_white_point;
    white.r = scaled(white.r, gain_r);
    white.b = scaled(white.b, gain_b);
    for (uint32_t i = 0; i < white.num_map_points; ++i) {
        cmc.flash_white_map[i].r = scaled(cmc.flash_white_map[i].r, gain_r);
        cmc.flash_white_map[i].b = scaled(cmc.flash_white_map[i].b, gain_b);
    }
}

}  // namespace

void calibrate_light_sources(t3aplus_tuning *set, const nvm_data *nvm, cmc_data *cmc,
                             makernote *mkn, bool first_build) {
    if (!applies(set, nvm, cmc)) return;
    const unit_measurement u = measure(*nvm, *cmc);
    if (!plausible(u)) return;
    const matched_sources m = match(*nvm, *cmc->light_sources, u.count);
    if (m.count == 0) return;
    correct_tables(*set, u, m, *cmc->light_sources);
    if (set->awb_light_source_table_count > 0)
        write_light_source_table(mkn, debug_records.light_sources_after_calibration, set);
    if (first_build && cmc->flash_white_point && cmc->flash_white_map) scale_flash(*cmc, u, m, mkn);
}

}  // namespace zo
