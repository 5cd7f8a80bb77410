#include "sim/tone_tuning.h"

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
    std::vector<uint8_t> record =
        zo_test::gtm_record_of(block, std::span<const float>(defaults->gtm_mid_table, n),
                               std::span<const float>(defaults->gtm_low_table, n),
                               std::span<const float>(defaults->gtm_high_table, n),
                               std::span<const float>(defaults->gtm_lux_table, m));
    t3aplus_parse_deinit(defaults);
    return record;
}

std::vector<uint8_t> gbce_record(uint16_t white_margin_low_q16) {
    t3aplus_tuning *defaults = t3aplus_default();
    if (!defaults || !defaults->gbce || !defaults->gbce_table_count || !defaults->gbce_tables[0]) {
        t3aplus_parse_deinit(defaults);
        throw std::runtime_error("the built-in tuning has no GBCE block");
    }
    zo::gbce_head head = *defaults->gbce;
    head.white_margin_low = white_margin_low_q16;
    std::vector<uint8_t> record = zo_test::gbce_record_of(
        head, std::span<const uint16_t>(defaults->gbce_tables[0], head.curve_length));
    t3aplus_parse_deinit(defaults);
    return record;
}

}  // namespace sim
