/*
 * Builds light-source tables for tests by sampling a locus at given colour temperatures. Each
 * sample is serialized to bytes, low byte first, as point pairs on both sides of the locus.
 * locus_tuning owns these bytes and the gains, and its set points into them, so whatever resizes
 * the storage must also renew the pointers.
 */
#include "sim/locus_builder.h"

#include <cmath>

namespace zo_test {

// At 5000 K, mired is 200 and the point is (0.6, 0.78).
std::array<float, 2> synthetic_locus(float cct) {
    const float mired = 1e6f / cct;
    return {0.3f + 0.0015f * mired, 1.1f - 0.0018f * mired + 1e-6f * mired * mired};
}

namespace {

void put_q10(std::vector<uint8_t> &out, float v) {
    const long q = std::lround(v * 1024.0f);
    // Clamped before narrowing, so a negative coordinate becomes 0 instead of wrapping. As an
    // example, 0.6 becomes 614 and is stored as the bytes 0x66, 0x02.
    const uint16_t w = static_cast<uint16_t>(q < 0 ? 0 : (q > 65535 ? 65535 : q));
    out.push_back(static_cast<uint8_t>(w & 0xff));
    out.push_back(static_cast<uint8_t>(w >> 8));
}

// One 26-byte entry: CCT, then P1..P6. The pairs straddle the locus along
// its normal, P1 to P2 running so that hotter points lie to their left.
void put_entry(std::vector<uint8_t> &out, uint16_t cct,
               const std::function<std::array<float, 2>(float)> &locus,
               const std::array<float, 3> &half_widths) {
    out.push_back(static_cast<uint8_t>(cct & 0xff));
    out.push_back(static_cast<uint8_t>(cct >> 8));
    const auto at = locus(cct);
    // Direction of rising CCT, and its normal.
    const auto hotter = locus(cct * 1.01f), cooler = locus(cct / 1.01f);
    float tx = hotter[0] - cooler[0], ty = hotter[1] - cooler[1];
    const float len = std::hypot(tx, ty);
    tx /= len;
    ty /= len;
    // The tangent turned a quarter to the left, which puts the first point of each pair on the
    // left when facing hotter.
    const float nx = -ty, ny = tx;
    // Three widths, each with two points of two 16-bit values, make 24 bytes, which with the CCT
    // fill the entry.
    for (float w : half_widths) {
        put_q10(out, at[0] + w * nx);
        put_q10(out, at[1] + w * ny);
        put_q10(out, at[0] - w * nx);
        put_q10(out, at[1] - w * ny);
    }
}

}  // namespace

std::vector<uint8_t> locus_entries(const std::vector<uint16_t> &ccts,
                                   const std::function<std::array<float, 2>(float cct)> &locus,
                                   const std::array<float, 3> &half_widths) {
    std::vector<uint8_t> out;
    for (uint16_t cct : ccts) put_entry(out, cct, locus, half_widths);
    return out;
}

locus_tuning::locus_tuning(const locus_tuning_layout &layout) {
    set_.awb.record_id = 260;
    set_.awb.locus_point_count = layout.point_count;
    const size_t count = layout.levels.size();
    tables_.resize(count);
    entries_.resize(count);
    gains_.resize(count);
    for (size_t t = 0; t < count; ++t) {
        entries_[t] = locus_entries(layout.ccts, layout.locus, layout.half_widths);
        // Levels without a gain of their own get 1024 for both values.
        const std::array<uint16_t, 2> gain = t < layout.table_gain.size()
                                                 ? layout.table_gain[t]
                                                 : std::array<uint16_t, 2>{1024, 1024};
        // The same gain pair is repeated for each CCT, keeping gains and entries equal in number.
        gains_[t].assign(layout.ccts.size(), gain);
        zo::awb_light_source_table &table = tables_[t];
        table.level = layout.levels[t];
        table.entry_count = static_cast<uint16_t>(layout.ccts.size());
        table.entries =
            reinterpret_cast<const uint8_t(*)[zo::awb_light_source_entry_size]>(entries_[t].data());
        table.gains = reinterpret_cast<uint16_t(*)[2]>(gains_[t].data());
    }
    set_.awb_light_source_tables = tables_.data();
    set_.awb_light_source_table_count = static_cast<uint16_t>(count);
}

void locus_tuning::truncate(unsigned table, uint16_t count) {
    // Tables can only shrink; an unknown table or a larger count changes nothing.
    if (table >= tables_.size() || count > tables_[table].entry_count) return;
    entries_[table].resize(size_t{count} * zo::awb_light_source_entry_size);
    entries_[table].shrink_to_fit();  // so that a read past count is caught
    gains_[table].resize(count);
    gains_[table].shrink_to_fit();
    tables_[table].entry_count = count;
    // Shrinking may have moved the storage, so both pointers are taken again.
    tables_[table].entries =
        reinterpret_cast<const uint8_t(*)[zo::awb_light_source_entry_size]>(entries_[table].data());
    tables_[table].gains = reinterpret_cast<uint16_t(*)[2]>(gains_[table].data());
    // data() of an empty vector need not be null, so an empty table gets its null entries pointer
    // explicitly.
    if (!count) tables_[table].entries = nullptr;
}

}  // namespace zo_test
