/*
 * Builds tone-mapping tuning records from the library's built-in defaults and tells whether a
 * tuning file selects GTM. Each function makes its own default set, copies or encodes what it
 * needs, and releases the set before it returns or throws. The writers in sim/tuning_writer.h do
 * the encoding.
 */
#include "sim/tone_tuning.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <span>
#include <stdexcept>

#include "core/config/t3aplus_tuning.h"
#include "sim/tuning_writer.h"

namespace sim {

std::vector<uint8_t> gtm_selecting_record() {
    t3aplus_tuning *defaults = t3aplus_default();
    if (!defaults || !defaults->gtm) {
        t3aplus_parse_deinit(defaults);
        throw std::runtime_error("the built-in tuning has no GTM block");
    }
    zo::gtm_tuning_record block = *defaults->gtm;
    block.flags |= zo::gtm_selected_flag;
    const size_t n = block.table_length, m = block.lux_table_length;
    // The spans look straight into the default set's tables, so the record has to be complete
    // before the set is released below.
    std::vector<uint8_t> record =
        zo_test::gtm_record_of(block, std::span<const float>(defaults->gtm_mid_table, n),
                               std::span<const float>(defaults->gtm_low_table, n),
                               std::span<const float>(defaults->gtm_high_table, n),
                               std::span<const float>(defaults->gtm_lux_table, m));
    t3aplus_parse_deinit(defaults);
    return record;
}

bool tuning_selects_gtm(const std::vector<uint8_t> &tuning_file) {
    t3aplus_tuning *set = t3aplus_default();
    if (!set) throw std::bad_alloc();
    // binary_data takes a pointer to mutable bytes, hence the cast.
    const binary_data blob{const_cast<uint8_t *>(tuning_file.data()),
                           static_cast<uint32_t>(tuning_file.size())};
    // The file is decoded into a set that already holds the defaults, and the flag is read from
    // the result.
    t3aplus_parse(&blob, set);
    const bool gtm = set->gtm && (set->gtm->flags & zo::gtm_selected_flag) != 0;
    t3aplus_parse_deinit(set);
    return gtm;
}

namespace {

// The built-in GBCE head with the module's margin and its base curve.
struct gbce_builtin {
    zo::gbce_head head{};
    std::vector<uint16_t> curve;
};

// The curve is copied because its source belongs to the default set released here. Only table 0 is
// taken, with the head's curve_length entries.
gbce_builtin builtin_gbce(uint16_t white_margin_low_q16) {
    t3aplus_tuning *defaults = t3aplus_default();
    if (!defaults || !defaults->gbce || !defaults->gbce_table_count || !defaults->gbce_tables[0]) {
        t3aplus_parse_deinit(defaults);
        throw std::runtime_error("the built-in tuning has no GBCE block");
    }
    gbce_builtin out;
    out.head = *defaults->gbce;
    out.head.white_margin_low = white_margin_low_q16;
    out.curve.assign(defaults->gbce_tables[0], defaults->gbce_tables[0] + out.head.curve_length);
    t3aplus_parse_deinit(defaults);
    return out;
}

}  // namespace

std::vector<uint8_t> gbce_record(uint16_t white_margin_low_q16) {
    const gbce_builtin b = builtin_gbce(white_margin_low_q16);
    return zo_test::gbce_record_of(b.head, b.curve);
}

std::vector<uint8_t> gbce_record_with_face_curve(double face_exponent) {
    const gbce_builtin b = builtin_gbce(module_white_margin_low_q16);
    std::vector<uint16_t> face(b.curve.size());
    // Levels are treated as fractions of 255 and clamped there first. With an exponent of 0.5,
    // level 64 becomes 255 x sqrt(64 / 255), rounded to 128, while 0 and 255 stay where they are
    // for any positive exponent.
    std::transform(b.curve.begin(), b.curve.end(), face.begin(), [face_exponent](uint16_t v) {
        return uint16_t(
            std::lround(255.0 * std::pow(std::min(v, uint16_t{255}) / 255.0, face_exponent)));
    });
    // The spans borrow b.curve and face, which both live until the record is built.
    const std::span<const uint16_t> curves[] = {b.curve, b.curve, b.curve, face};
    return zo_test::gbce_record_of(b.head, std::span<const std::span<const uint16_t>>(curves));
}

}  // namespace sim
