// The characterization's calibration points and the NVM positions are outside
// input: every position is worked in wide integers and clamped to 32 bits
// once, and every float result is clamped before it is truncated, so no
// combination of codes and positions overflows.
#include "core/config/focus_range.h"
#include "toolkit/saturating_cast.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <optional>

#include "core/config/t3aplus_tuning.h"
#include "toolkit/byte_reader.h"

namespace {

// Two products of 32-bit values can come close to 2^63 between them, and line_positions adds slope
// times a code on top, which int64_t may not hold. 128 bits keep the sum exact until clamp_i32.
__extension__ typedef __int128 wide_int;
using position_array = std::array<int64_t, 10>;
using code_array = std::array<uint16_t, 8>;

// Built-in calibration of a typical voice-coil module.
constexpr code_array builtin_codes = {6, 11, 15, 27, 46, 141, 180, 180};
// These four values are two points of the built-in line, (27, 200) and (141, 392). Code 0 then
// falls at 17616 / 114 = 154 and code 180 at 52176 / 114 = 457, both truncated.
constexpr int64_t builtin_code_far = 27;
constexpr int64_t builtin_position_far = 200;
constexpr int64_t builtin_code_near = 141;
constexpr int64_t builtin_position_near = 392;
// NVM positions are measured without the actuator's mechanical end margin.
constexpr int64_t nvm_margin = 80;

constexpr int64_t i32_min = std::numeric_limits<int32_t>::min();
constexpr int64_t i32_max = std::numeric_limits<int32_t>::max();

int64_t clamp_i32(wide_int v) {
    return static_cast<int64_t>(std::clamp<wide_int>(v, i32_min, i32_max));
}

int64_t trunc_i32(float v) {
    return zo::saturating_trunc<int32_t>(v);
}

// Positions [1] (code 0) and [2]..[9]; false (nothing written) for equal codes.
bool line_positions(int64_t c1, int64_t c2, int64_t p1, int64_t p2, const code_array &codes,
                    position_array &pos) {
    // Equal codes define no line and would divide by zero below. pos then keeps what the caller
    // put there, which is zeros for the callers here.
    if (c1 == c2) return false;
    const wide_int denominator = wide_int{c2} - c1;
    // The line is kept as one fraction, (slope * code + constant) / denominator, so each position
    // is truncated only once. At code c1 the numerator reduces to p1 * (c2 - c1), which gives p1
    // exactly.
    const wide_int constant = wide_int{c2} * p1 - wide_int{c1} * p2;
    const wide_int slope = wide_int{p2} - p1;
    pos[1] = clamp_i32(constant / denominator);
    for (size_t i = 0; i < codes.size(); ++i)
        pos[i + 2] = clamp_i32((slope * codes[i] + constant) / denominator);
    return true;
}

void store(const position_array &pos, focus_range *out) {
    // The builders shift positions after line_positions has clamped them, so they may have left
    // the 32-bit range again and need this second clamp.
    for (size_t i = 0; i < pos.size(); ++i)
        out->lens_positions[i] = static_cast<int32_t>(clamp_i32(pos[i]));
}

// Lower end when no lens range is known: a quarter of the travel below
// infinity, or, when that would not stay positive, a third of infinity.
int64_t fallback_lower_end(int64_t inf, int64_t shifted) {
    // With infinity 74 and position [8] at 377, the first term is 74 - 49 = 25 and the second -303
    // >> 3 = -38, so the result is 25.
    return std::max(inf - (2 * inf) / 3, shifted >> 3);
}

code_array cmc_codes(const cmc_optomechanics &rec) {
    const auto &c = rec.distance_codes;  // codes 7 .. 1
    return {c[6], c[5], c[4], c[3], c[2], c[1], c[0], rec.distance_code_8};
}

// Gap kept between infinity and the lower end: a fifth of the span, but at least offset_b. With
// offset_b 50, a span of 400 gives 80 and a span of 100 gives 50.
float margin(const cmc_optomechanics &rec, int64_t a, int64_t b) {
    const auto span = static_cast<float>(a > b ? a - b : b - a);
    return std::max(static_cast<float>(rec.offset_b), 0.2f * span);
}

// Takes infinity before it is mirrored, so it has to run before pos[1] is overwritten. With r =
// 1000, inf = 700 and m = 80 the result is 1000 - 780 = 220, which is 80 below the mirrored
// infinity of 300. The minimum keeps the result from going below zero.
int64_t lower_end_reversed(int64_t r, int64_t inf, float m) {
    const auto top = static_cast<float>(r);
    return trunc_i32(top - std::min(top, static_cast<float>(inf) + m));
}

int64_t lower_end_forward(int64_t inf, float m) {
    return std::max<int64_t>(trunc_i32(static_cast<float>(inf) - m), 0);
}

// Mirrors value after raising it to at least o, so the result cannot exceed r - o. With r = 1000
// and o = 100, 300 becomes 700 and 60 becomes 900.
int64_t mirror_end(int64_t r, int64_t o, int64_t value) {
    return value < o ? r - o : r - value;
}

void builtin_positions(position_array &pos) {
    line_positions(builtin_code_far, builtin_code_near, builtin_position_far, builtin_position_near,
                   builtin_codes, pos);
}

bool nvm_has_positions(const nvm_data *nvm) {
    return nvm && nvm->lens_position_macro && nvm->lens_position_infinity;
}

// The AF record's source-enable word; none without a readable AF record.
std::optional<uint16_t> af_source_bits(const t3aplus_tuning *set) {
    if (!set || !set->af_record) return std::nullopt;
    zo::byte_reader in(set->af_record, set->af_record_size);
    if (!in.skip(zo::af_flag_word_offset)) return std::nullopt;
    return in.get<uint16_t>();
}

}  // namespace

extern "C" {

ZO_KVO_API void calculate_lens_positions(int32_t c1, int32_t c2, int32_t p1, int32_t p2,
                                         uint16_t code1, uint16_t code2, uint16_t code3,
                                         uint16_t code4, uint16_t code5, uint16_t code6,
                                         uint16_t code7, uint16_t code8, focus_range *out) {
    if (!out) return;
    position_array pos{};
    if (!line_positions(c1, c2, p1, p2, {code1, code2, code3, code4, code5, code6, code7, code8},
                        pos))
        return;
    for (size_t i = 1; i < pos.size(); ++i) out->lens_positions[i] = static_cast<int32_t>(pos[i]);
}

ZO_KVO_API void focus_range_no_cmc_no_nvm(focus_range *out) {
    if (!out) return;
    position_array pos{};
    builtin_positions(pos);
    const int64_t inf = pos[1], d = inf - pos[8];
    const int64_t quarter = inf - ((d < 0 ? -d : d) >> 2);
    pos[0] = quarter > 0 ? quarter : fallback_lower_end(inf, d);
    store(pos, out);
    out->reversed = 0;
}

ZO_KVO_API void focus_range_no_cmc_nvm(const nvm_data *nvm, focus_range *out) {
    if (!out) return;
    position_array pos{};
    // The two positions are ordered before the line is built, so lens positions rise with the code
    // whichever of them is larger; that is why reversed stays 0.
    const int64_t a = nvm_has_positions(nvm) ? *nvm->lens_position_macro : 0;
    const int64_t b = nvm_has_positions(nvm) ? *nvm->lens_position_infinity : 0;
    // Equal positions would make a flat line with one lens position for every distance, so the
    // built-in line is used instead. Missing NVM positions arrive here as 0 and 0 and take the
    // same path.
    if (a == b)
        builtin_positions(pos);
    else
        line_positions(builtin_code_far, builtin_code_near, std::min(a, b), std::max(a, b),
                       builtin_codes, pos);
    for (size_t k = 1; k < pos.size(); ++k) pos[k] -= nvm_margin;
    const int64_t inf = pos[1];
    // NVM positions 200 and 392 put infinity at 154 on the line and at 74 after the margin. That
    // is not above 80, so the fallback supplies 25.
    pos[0] = inf > nvm_margin ? inf - nvm_margin : fallback_lower_end(inf, inf - pos[8]);
    store(pos, out);
    out->reversed = 0;
}

ZO_KVO_API void focus_range_cmc_no_nvm(const cmc_optomechanics *rec, focus_range *out) {
    if (!out) return;
    if (!rec) {
        focus_range_no_cmc_no_nvm(out);
        return;
    }
    const int64_t p1 = rec->calibration_position_far, p2 = rec->calibration_position_near;
    const int64_t r = rec->lens_position_max, o = rec->lens_position_min;
    const bool reversed = p1 > p2;
    position_array pos{};
    line_positions(rec->calibration_code_far, rec->calibration_code_near, p1, p2, cmc_codes(*rec),
                   pos);
    if (rec->actuator_kind == 2) {
        for (size_t k = 1; k <= 9; ++k) pos[k] -= rec->offset_a;
    } else if (rec->actuator_kind == 0) {
        for (size_t k = 1; k <= 8; ++k) pos[k] += rec->offset_b;
    }
    const float m = margin(*rec, p2, p1);
    if (reversed) {
        pos[0] = lower_end_reversed(r, pos[1], m);
        for (size_t k = 1; k <= 7; ++k) pos[k] = r - pos[k];
        pos[8] = mirror_end(r, o, pos[8]);
        pos[9] = mirror_end(r, o, pos[9]);
    } else {
        // Only a negative minimum shifts the positions: with o = -50, a position of 100 becomes
        // 150. The lower end is computed afterwards because it is measured from the shifted
        // infinity.
        const int64_t mn = std::min<int64_t>(o, 0);
        for (size_t k = 1; k <= 9; ++k) pos[k] -= mn;
        pos[0] = lower_end_forward(pos[1], m);
    }
    store(pos, out);
    out->reversed = reversed ? 1 : 0;
}

ZO_KVO_API void focus_range_cmc_nvm(const cmc_optomechanics *rec, const nvm_data *nvm,
                                    focus_range *out) {
    if (!out) return;
    if (!rec) {
        focus_range_no_cmc_nvm(nvm, out);
        return;
    }
    if (!nvm_has_positions(nvm)) {
        focus_range_cmc_no_nvm(rec, out);
        return;
    }
    const int64_t r = rec->lens_position_max, o = rec->lens_position_min;
    const int64_t mn = std::min<int64_t>(o, 0);
    const bool reversed = rec->calibration_position_far > rec->calibration_position_near;
    int64_t inf = *nvm->lens_position_infinity, macro = *nvm->lens_position_macro;
    // For a reversed record a falling NVM pair is mirrored first, so infinity never lies above
    // macro when the line is built. With r = 1000, the pair 700 and 300 becomes 300 and 700.
    if (macro < inf && reversed) {
        inf = r - inf;
        macro = r - macro;
    }
    position_array pos{};
    line_positions(rec->calibration_code_far, rec->calibration_code_near, inf, macro,
                   cmc_codes(*rec), pos);
    if (rec->actuator_kind == 2) {
        // The offset comes off only if infinity stays at offset_b or more afterwards. With
        // offset_a = 100 and offset_b = 20, an infinity of 150 becomes 50, while 110 leaves the
        // positions as they are.
        if (pos[1] >= int64_t{rec->offset_a} + rec->offset_b)
            for (size_t k = 1; k <= 8; ++k) pos[k] -= rec->offset_a;
    } else if (rec->actuator_kind == 0) {
        for (size_t k = 1; k <= 8; ++k) pos[k] += rec->offset_b;
    }
    const float m = margin(*rec, inf, macro);
    if (reversed) {
        pos[0] = lower_end_reversed(r, pos[1], m);
        for (size_t k = 1; k <= 7; ++k) pos[k] = r - pos[k];
        pos[8] = mirror_end(r, o, pos[8]);
        pos[9] = std::min(r - mn, mirror_end(r, o, pos[9]));
    } else {
        for (size_t k = 1; k <= 8; ++k) pos[k] -= mn;
        pos[0] = lower_end_forward(pos[1], m);
        pos[9] = std::min(pos[9] - mn, r - mn);
    }
    store(pos, out);
    out->reversed = reversed ? 1 : 0;
}

ZO_KVO_API focus_range *calculate_focus_range(const nvm_data *nvm, const cmc_data *cmc,
                                              const t3aplus_tuning *record_set) {
    auto *range = static_cast<focus_range *>(std::calloc(1, sizeof(focus_range)));
    if (!range) return nullptr;
    const bool nvm_usable = nvm_has_positions(nvm) && nvm->af_valid != 0;
    // Set before the tuning flags are consulted, so it reports usable NVM positions even when the
    // flags then keep them from being used.
    if (nvm_usable) range->nvm_used = 1;
    const cmc_optomechanics *rec = cmc ? cmc->optomechanics : nullptr;
    bool cmc_allowed = true, nvm_allowed = true;
    // Without a readable flag word both sources stay allowed.
    if (const auto bits = af_source_bits(record_set)) {
        cmc_allowed = (*bits & zo::af_flag_cmc_focus_allowed) != 0;
        nvm_allowed = (*bits & zo::af_flag_nvm_focus_allowed) != 0;
    }
    const bool use_cmc = rec && cmc_allowed, use_nvm = nvm_usable && nvm_allowed;
    if (use_cmc && use_nvm)
        focus_range_cmc_nvm(rec, nvm, range);
    else if (use_nvm)
        focus_range_no_cmc_nvm(nvm, range);
    else if (use_cmc)
        focus_range_cmc_no_nvm(rec, range);
    else
        focus_range_no_cmc_no_nvm(range);
    return range;
}

}  // extern "C"
