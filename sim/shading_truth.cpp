#include "sim/shading_truth.h"

#include <cmath>
#include <memory>

#include "sim/cmc_builder.h"
#include "sim/tuning_writer.h"

namespace sim {

namespace {

// Where the white-balance record's tables start and its lux-row count sits.
constexpr size_t k_awb_tables_at = 78;
constexpr size_t k_awb_lux_row_count_at = 0x46;
constexpr size_t k_awb_lux_row_size = 8;  // u32 lux, u16 lowest and u16 highest CCT

}  // namespace

light_source_tables::light_source_tables(const camera_module &module, size_t light) {
    const std::unique_ptr<zo_test::cmc_builder> cmc = module.characterization();
    const cmc_lsc *lsc = cmc->data()->lsc;
    if (!lsc || light >= lsc->num_light_sources) return;
    const cmc_lsc_light_source &e = lsc->light_sources[light];
    const size_t cells = size_t{lsc->width} * lsc->height;
    for (size_t site = 0; site < 16; ++site) {
        if (!e.tables[site]) continue;
        storage_[site].assign(e.tables[site], e.tables[site] + cells);
        tables_.tables[site] = storage_[site].data();
    }
    tables_.width = lsc->width;
    tables_.height = lsc->height;
    tables_.fraction_bits = e.fraction_bits;
    tables_.color_order = cmc->data()->sensor ? cmc->data()->sensor->color_order : 0;
    tables_.updated = 1;
    tables_.luma_shading_strength = 1.0f;
}

size_t lit_by(const camera_module &module, const frame_truth &truth) {
    size_t best = 0;
    double nearest = 1e30;
    for (size_t i = 0; i < module.lights().size(); ++i) {
        const double d = std::fabs(1e6 / module.lights()[i].cct - 1e6 / truth.cct);
        if (d < nearest) {
            nearest = d;
            best = i;
        }
    }
    return best;
}

std::vector<uint8_t> with_estimation_lux_limits(std::vector<uint8_t> awb_record, uint16_t cct_low,
                                                uint16_t cct_high) {
    if (awb_record.size() < k_awb_tables_at) return awb_record;
    // Rows the record already has give way to the new ones.
    const size_t old_rows = size_t{awb_record[k_awb_lux_row_count_at]} |
                            size_t{awb_record[k_awb_lux_row_count_at + 1]} << 8;
    if (awb_record.size() < k_awb_tables_at + old_rows * k_awb_lux_row_size) return awb_record;
    const auto at = awb_record.begin() + k_awb_tables_at;
    awb_record.erase(at, at + std::ptrdiff_t(old_rows * k_awb_lux_row_size));
    // Two rows, dark and bright, admit the same range.
    zo_test::byte_sink rows;
    rows.u32(0).u16(cct_low).u16(cct_high).u32(1000000).u16(cct_low).u16(cct_high);
    awb_record.insert(awb_record.begin() + k_awb_tables_at, rows.out.begin(), rows.out.end());
    zo_test::put_u16(awb_record, k_awb_lux_row_count_at, 2);
    zo_test::put_u32(awb_record, 0, uint32_t(awb_record.size()));
    return awb_record;
}

}  // namespace sim
