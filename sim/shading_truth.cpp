/*
 * Supplies lens-shading tables for one characterized light, finds which characterized light is
 * closest to the scene's, and rewrites the lux limits inside a finished white-balance record. The
 * record is edited as raw bytes, so its row count and its size field have to be brought into line
 * with the new rows.
 */
#include "sim/shading_truth.h"

#include <cmath>
#include <memory>
#include <utility>

#include "sim/cmc_builder.h"
#include "sim/tuning_writer.h"

namespace sim {

namespace {

// Where the white-balance record's tables start and its lux-row count sits.
constexpr size_t k_awb_tables_at = 78;
constexpr size_t k_awb_lux_row_count_at = 0x46;
constexpr size_t k_awb_lux_row_size = 8;  // u32 lux, u16 lowest and u16 highest CCT

}  // namespace

// Without shading data, or with an index past the last light, tables_ stays zeroed.
light_source_tables::light_source_tables(const camera_module &module, size_t light) {
    const std::unique_ptr<zo_test::cmc_builder> cmc = module.characterization();
    const cmc_lsc *lsc = cmc->data()->lsc;
    if (!lsc || light >= lsc->num_light_sources) return;
    const cmc_lsc_light_source &e = lsc->light_sources[light];
    const size_t cells = size_t{lsc->width} * lsc->height;
    for (size_t site = 0; site < 16; ++site) {
        if (!e.tables[site]) continue;
        // The characterization builder is local to this constructor, so the cells are copied.
        // tables_ then points into storage_, which must not be resized afterwards.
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

// Distances are taken in mired. A 3350 K scene (298.5) is 51.6 from a 2856 K light and 48.5 from a
// 4000 K one, so it picks 4000 K although 2856 K is nearer in kelvin. A tie keeps the earlier
// light, and an empty list gives 0.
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
    // Two rows, dark and bright, admit the same range.
    return with_estimation_lux_limits(std::move(awb_record),
                                      {{0, cct_low, cct_high}, {1000000, cct_low, cct_high}});
}

std::vector<uint8_t> with_estimation_lux_limits(std::vector<uint8_t> awb_record,
                                                const std::vector<lux_limit_row> &rows) {
    if (awb_record.size() < k_awb_tables_at) return awb_record;
    // Rows the record already has give way to the new ones.
    const size_t old_rows = size_t{awb_record[k_awb_lux_row_count_at]} |
                            size_t{awb_record[k_awb_lux_row_count_at + 1]} << 8;
    // A record too short for its own row count comes back unchanged, which keeps the erase below
    // within its bounds.
    if (awb_record.size() < k_awb_tables_at + old_rows * k_awb_lux_row_size) return awb_record;
    const auto at = awb_record.begin() + k_awb_tables_at;
    awb_record.erase(at, at + std::ptrdiff_t(old_rows * k_awb_lux_row_size));
    zo_test::byte_sink out;
    for (const lux_limit_row &row : rows) out.u32(row.lux).u16(row.cct_low).u16(row.cct_high);
    awb_record.insert(awb_record.begin() + k_awb_tables_at, out.out.begin(), out.out.end());
    zo_test::put_u16(awb_record, k_awb_lux_row_count_at, static_cast<uint16_t>(rows.size()));
    // The size is written last, once the rows are in place: a 200-byte record with one old row and
    // two new ones becomes 200 - 8 + 16 = 208 bytes.
    zo_test::put_u32(awb_record, 0, uint32_t(awb_record.size()));
    return awb_record;
}

}  // namespace sim
