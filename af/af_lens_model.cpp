// The thin-lens model: lens positions to focus and image distances and back,
// anchored on the lens extensions at 1200 mm and 100 mm and on their positions
// in a focus range; the two focus ranges and their tilt offset.
#include "af/af_lens_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "af/af_calibration.h"
#include "af/af_defaults.h"
#include "af/af_numeric.h"
#include "core/config/tuning_configuration.h"
#include "platform/zo_cmc.h"
#include "toolkit/saturating_cast.h"

namespace zo {

namespace {

namespace d = af_defaults;

// Also the ceiling of calculate_focus_distance, which returns it for a null lens, too.
constexpr uint16_t infinity_mm = 10000;
constexpr uint16_t most_hyperfocal_mm = 1800;
constexpr uint16_t default_fnumber_x100 = 240;

// Indices into the ten lens_positions of a focus range. The formulas here use only the infinity,
// 1200 mm and 100 mm entries; the ends of travel serve to judge a learned range.
enum range_index : int {
    start_of_travel = 0,
    infinity = 1,
    at_1200mm = 3,
    at_100mm = 7,
    end_of_travel = 9,
};
// Indices into the extension table, where 100 mm comes before 1200 mm, the reverse of the order in
// a focus range.
enum extension_index : int { ext_100mm = 1, ext_1200mm = 5 };

// The two reference lines of the lens; the built-in range or extensions stand
// in for ones the formulas cannot use.
struct lens_line {
    int64_t p1;  // infinity position
    int64_t p3;  // 1200-mm position
    int64_t p7;  // 100-mm position
    int64_t e100;
    int64_t e1200;
    double focal_um;  // F
};

// Callers divide by p7 - p3 or by e100 - e1200 without a check of their own, so equal anchors are
// replaced here. The two extensions are replaced as a pair, because a mix of lens and built-in
// values would give a meaningless slope.
lens_line line_of(const lens_model &lens, const focus_range &given) {
    const focus_range range = usable_or_builtin(given);
    lens_line l{};
    l.p1 = range.lens_positions[infinity];
    l.p3 = range.lens_positions[at_1200mm];
    l.p7 = range.lens_positions[at_100mm];
    l.e100 = lens.extension[ext_100mm];
    l.e1200 = lens.extension[ext_1200mm];
    if (l.e100 == l.e1200) {
        l.e100 = d::range_inf_to_100mm;
        l.e1200 = d::range_inf_to_1200mm;
    }
    // In micrometres; 32 bits hold every focal length the record can give.
    l.focal_um = 10.0 * lens.focal_length;
    return l;
}

// The sum is formed in 64 bits, so a position pushed past the 32-bit range stops at its limit
// instead of wrapping.
int32_t offset_position(int64_t position, int64_t offset) {
    return saturate_i32(position + offset);
}

void set_default_lens(lens_model &lens) {
    lens.focal_length = d::default_focal_length;
    std::copy(std::begin(d::lens_extensions), std::end(d::lens_extensions), lens.extension);
    lens.offset_up_to_horz = d::lens_offset_up_to_horz;
    lens.offset_horz_to_down = d::lens_offset_horz_to_down;
    lens.min_distance_mm = d::min_focusing_distance;
    lens.pixel_size = d::pixel_height;
    lens.pixel_size_2 = d::pixel_width;
    lens.hyperfocal_mm = most_hyperfocal_mm;
    lens.movement_time_us = static_cast<uint64_t>(d::default_lens_movement_time);
    lens.per_step_timing = 0;
    lens.range_max = d::default_lens_range_upper_limit;
    lens.range_min = 0;
}

// The result is the squared focal length over the blur term, capped at 1800. Focal length 300,
// pixel size 140 and f-number 240 give 90000 / 67.2, cut to 1339; focal length 400 gives about
// 2381 and so 1800. A zero pixel size or f-number also ends at the cap, and comparing before the
// cast keeps the cast in range.
uint16_t hyperfocal_distance(uint16_t focal_length, uint16_t pixel_size, uint16_t fnumber) {
    const double blur = pixel_size * 0.002 * fnumber;
    const double h = blur > 0 ? double(focal_length) * focal_length / blur : HUGE_VAL;
    return h < most_hyperfocal_mm ? static_cast<uint16_t>(h) : most_hyperfocal_mm;
}

}  // namespace

focus_range builtin_focus_range() {
    focus_range r{};
    std::copy(std::begin(d::focus_range_positions), std::end(d::focus_range_positions),
              r.lens_positions);
    return r;
}

// Only equality is refused, as it would make the slope's divisor zero; a range that runs backwards
// passes.
bool focus_range_usable(const focus_range &range) {
    return range.lens_positions[at_1200mm] != range.lens_positions[at_100mm];
}

// Stricter than focus_range_usable: the ends of travel must also differ and not be negative. An
// all-zero range fails, so a cleared one leads to the fallback.
bool learned_range_valid(const focus_range &range) {
    const int32_t start = range.lens_positions[start_of_travel];
    const int32_t end = range.lens_positions[end_of_travel];
    return start >= 0 && end > 0 && start != end && focus_range_usable(range);
}

// Only the positions are replaced; both flags stay those of the given range.
focus_range usable_or_builtin(const focus_range &range) {
    if (focus_range_usable(range)) return range;
    focus_range r = builtin_focus_range();
    r.reversed = range.reversed;
    r.nvm_used = range.nvm_used;
    return r;
}

// A negative minimum widens the range, but a positive one doesn't narrow it: maximum 1023 with
// minimum -100 gives 1124 positions, with minimum 100 still 1024. Limits in the wrong order, or a
// span beyond 32 bits, give 0.
int64_t lens_range_positions(const tuning_configuration *tuning) {
    const cmc_optomechanics *om = tuning && tuning->cmc ? tuning->cmc->optomechanics : nullptr;
    if (!om) return d::default_lens_range_limit;
    const int64_t max = om->lens_position_max;
    const int64_t min = om->lens_position_min;
    if (max < min) return 0;
    // Internal positions run from 0 to maximum - min(minimum, 0).
    const int64_t span = max - std::min<int64_t>(min, 0);
    if (span > std::numeric_limits<int32_t>::max()) return 0;
    return span + 1;
}

// Both ranges are computed anew from bases without an offset, so repeated calls don't add up. The
// lens's configured range must be set before this runs.
void apply_tilt_offset(af_state &af) {
    const focus_range learned = learned_base_range(af.calibration_parameters);
    const focus_range base_a = learned_range_valid(learned) ? learned : builtin_focus_range();
    const focus_range base_b = usable_or_builtin(af.lens.configured_range);
    offset_focus_range_parameters(&base_a, &af.range_a, &af.lens, af.gravity_applied);
    offset_focus_range_parameters(&base_b, &af.range_b, &af.lens, af.gravity_applied);
}

}  // namespace zo

using zo::lens_line;

extern "C" void update_optomechanics_parameters(lens_model *lens,
                                                const tuning_configuration *tuning) {
    if (!lens) return;
    const cmc_data *cmc = tuning ? tuning->cmc : nullptr;
    const cmc_optomechanics *om = cmc ? cmc->optomechanics : nullptr;
    if (om) {
        uint16_t fnumber = zo::default_fnumber_x100;
        if (om->has_aperture && cmc->aperture) fnumber = cmc->aperture->fnumber_x100;
        lens->focal_length = om->focal_length;
        std::copy(std::begin(om->lens_extension_um), std::end(om->lens_extension_um),
                  lens->extension);
        // The whole table is replaced, not just the two equal entries, so that its values stay
        // consistent with each other.
        if (lens->extension[zo::ext_100mm] == lens->extension[zo::ext_1200mm])
            std::copy(std::begin(zo::d::lens_extensions), std::end(zo::d::lens_extensions),
                      lens->extension);
        lens->offset_up_to_horz = om->offset_a;
        lens->offset_horz_to_down = om->offset_b;
        // Centimetres become millimetres, held to 16 bits: 7 gives 70, while 6554 would give 65540
        // and is stored as 65535.
        lens->min_distance_mm =
            static_cast<uint16_t>(std::min<uint32_t>(10u * om->min_distance_cm, 0xFFFF));
        lens->pixel_size = om->pixel_size;
        lens->pixel_size_2 = om->pixel_size_2;
        lens->movement_time_us = om->movement_time_us;
        lens->per_step_timing = 0;
        lens->range_max = om->lens_position_max;
        lens->range_min = om->lens_position_min;
        focus_range_cmc_no_nvm(om, &lens->cmc_range);
        lens->hyperfocal_mm = zo::hyperfocal_distance(om->focal_length, om->pixel_size, fnumber);
    } else {
        zo::set_default_lens(*lens);
    }
    // Stored as given, without a check. A missing range becomes all zeros, which usable_or_builtin
    // later swaps for the built-in positions.
    lens->configured_range = tuning && tuning->focus_range ? *tuning->focus_range : focus_range{};
}

// Range A prefers what was learned, while range B takes the configured range regardless of it. If
// the section, tuning or configured range is missing, both get the built-in positions and B also
// copies A's flags, which are left as they were.
extern "C" void init_focus_range_parameters(af_calibration_parameters *section,
                                            const tuning_configuration *tuning,
                                            focus_range *range_a, focus_range *range_b) {
    if (!range_a || !range_b) return;
    if (section && tuning && tuning->focus_range) {
        const focus_range configured = zo::usable_or_builtin(*tuning->focus_range);
        const focus_range learned = zo::learned_base_range(section);
        if (zo::learned_range_valid(learned)) {
            *range_a = learned;
        } else {
            *range_a = configured;
            // Written back so that apply_tilt_offset, which reads the learned range from the
            // section again, starts from the same base as range A.
            zo::set_learned_base_range(section, configured);
        }
        *range_b = configured;
        return;
    }
    const focus_range builtin = zo::builtin_focus_range();
    std::copy(std::begin(builtin.lens_positions), std::end(builtin.lens_positions),
              range_a->lens_positions);
    *range_b = *range_a;
}

// The sign of the tilt picks the coefficient, and one offset moves all ten positions: a
// coefficient of 40 at tilt -0.5 shifts them by -20. Short of saturation the gaps between
// positions stay the same, and so does the slope the distance formulas use. Only positions are
// written; the flags in out are untouched.
extern "C" void offset_focus_range_parameters(const focus_range *base, focus_range *out,
                                              const lens_model *lens, float tilt) {
    if (!base || !out || !lens) return;
    const float per_tilt = tilt > 0 ? lens->offset_up_to_horz : lens->offset_horz_to_down;
    const int64_t offset = zo::saturating_trunc<int32_t>(per_tilt * tilt);
    for (int k = 0; k < 10; ++k)
        out->lens_positions[k] = zo::offset_position(base->lens_positions[k], offset);
}

extern "C" uint16_t calculate_focus_distance(const lens_model *lens, int32_t lens_position,
                                             focus_range range) {
    if (!lens) return zo::infinity_mm;
    const lens_line l = zo::line_of(*lens, range);
    // Past this test the position lies beyond infinity's, so g below isn't zero when it divides.
    if (l.p1 >= lens_position) return zo::infinity_mm;
    // The image's distance beyond the focal length, in micrometres. With 150 micrometres over 300
    // positions, 200 positions past infinity give g = 100; for f = 4000 the distance is then
    // (16000000 + 400000) / 100000 = 164 mm.
    const float g = static_cast<float>(l.e100 - l.e1200) *
                    static_cast<float>(lens_position - l.p1) / static_cast<float>(l.p7 - l.p3);
    const float f = static_cast<float>(l.focal_um);
    const float numerator = f * f + f * g;
    const double u = numerator / (g * 1000.0);
    // Beyond infinity, or on the wrong side of the lens when the range runs
    // backwards: the far end of the scale.
    if (!(u >= 0) || u >= zo::infinity_mm) return zo::infinity_mm;
    return static_cast<uint16_t>(u);
}

// The inverse of calculate_focus_distance. For f = 4000 and 164 mm, image is 1600 and v is 4100;
// the 100 micrometres beyond f, at 300 positions per 150 micrometres, give 200 steps from the
// infinity position.
extern "C" int32_t calculate_lens_position_from_focus_distance(const lens_model *lens,
                                                               uint32_t distance_mm,
                                                               focus_range range) {
    if (!lens) return range.lens_positions[zo::infinity];
    const lens_line l = zo::line_of(*lens, range);
    // Distances nearer than the lens can focus, 0 included, count as its minimum distance.
    const double u = std::max<uint32_t>(distance_mm, lens->min_distance_mm);
    const double f = l.focal_um;
    // An object inside the focal length has no image: the formula's limit.
    const double image = (1000.0 * u - f) / 100.0;
    const double v = image > 0 ? 10.0 * f * u / image : HUGE_VAL;
    const double steps =
        (v - f) * static_cast<double>(l.p7 - l.p3) / static_cast<double>(l.e100 - l.e1200);
    return zo::offset_position(zo::saturate_i32(steps), l.p1);
}

// Takes the image distance itself, so no lens equation is needed: 4100 with f = 4000 leaves 100
// micrometres to turn into steps. At or below the focal length the answer is the infinity
// position.
extern "C" int32_t calculate_lens_position_from_focal_distance(const lens_model *lens,
                                                               int32_t focal_distance_um,
                                                               focus_range range) {
    if (!lens) return range.lens_positions[zo::infinity];
    const lens_line l = zo::line_of(*lens, range);
    if (focal_distance_um <= l.focal_um) return static_cast<int32_t>(l.p1);
    const double steps = (focal_distance_um - l.focal_um) * static_cast<double>(l.p7 - l.p3) /
                         static_cast<double>(l.e100 - l.e1200);
    return zo::offset_position(round_to_integer(static_cast<float>(steps)), l.p1);
}

// Uses another line than the functions above: from no extension at infinity to the full 100 mm
// extension, with the range and extensions taken as given. It therefore undoes
// calculate_lens_position_from_focal_distance only where the 1200 mm point lies on that same line.
extern "C" int32_t calculate_focal_distance_from_lens_position(int32_t lens_position,
                                                               const focus_range *range,
                                                               const lens_model *lens) {
    if (!range || !lens) return 0;
    const double f = 10.0 * lens->focal_length;
    const int64_t p1 = range->lens_positions[zo::infinity];
    const int64_t p7 = range->lens_positions[zo::at_100mm];
    // Equal or reversed anchors can't be divided by here, so the lens counts as focused at
    // infinity and the focal length is returned.
    if (p7 - p1 <= 0) return zo::saturate_i32(f);
    const double e100 = lens->extension[zo::ext_100mm];
    return zo::saturate_i32(
        e100 * static_cast<double>(lens_position - p1) / static_cast<double>(p7 - p1) + f);
}
