/*
 * Builds one frame of statistics, and a batch of sensor events, from whatever bytes the caller's
 * reader still holds. read_from draws a 16-bit mask, adds to the builder the parts whose bits are
 * set, takes grid sizes from grid_sides, and finally stores the builder's record in input. Reads
 * go through pick, whose fallback stands in when the reader has no value, so a short input still
 * gives a frame. The order of the reads is the input format: moving one changes what existing
 * seeds decode to.
 */
#include "fuzz/support/fuzzed_frame.h"

#include <algorithm>
#include <iterator>

namespace zo_fuzz {

// k_recorded_grid must stay fourth, because k_recorded_side is index 3. The last two entries each
// pass the limit by one on a single side.
grid_sides::grid_sides(side_pair limit)
    : sides{{16, 12},
            {1, 1},
            {2, 3},
            k_recorded_grid,
            limit,
            {uint16_t(limit.width + 1), limit.height},
            {7, uint16_t(limit.height + 1)}} {}

// A byte of 10 gives 10 % 7 = 3, the recorded grid; without a byte the index is 0, 16 x 12.
side_pair grid_sides::read(zo::byte_reader &in) const {
    return sides[pick<uint8_t>(in, 0) % std::size(sides)];
}

void fuzzed_statistics::read_from(zo::byte_reader &in, const grid_sides &sides, uint64_t frame,
                                  const ae_results *last_ae, bool recorded) {
    s.frame_id = frame + 1;
    s.timestamp = 33333 * (frame + 1);
    s.orientation = pick<uint8_t>(in, 0) % 9;
    s.no_lux_update = pick<uint8_t>(in, 0) & 1;
    const uint16_t parts = pick<uint16_t>(in, 0);
    // Scale counts in sixteenths, so the fallback 16 leaves the cells alone; 24 turns 200 into
    // 300, which is held at 255.
    const uint8_t scale = pick<uint8_t>(in, 16);
    const uint8_t saturate = pick<uint8_t>(in, 0);
    for (std::vector<rgbs_cell> &grid : s.cells)
        for (size_t k = 0; k < grid.size(); ++k) {
            rgbs_cell &c = grid[k];
            const auto scaled = [&](uint8_t v) {
                return uint8_t(std::min<uint32_t>(255u, uint32_t(v) * scale / 16u));
            };
            c.gr = scaled(c.gr);
            c.r = scaled(c.r);
            c.b = scaled(c.b);
            c.gb = scaled(c.gb);
            // With saturate 3, the first three cells of every seven get the count 3; a multiple of
            // 8 marks none.
            if (k % 7 < saturate % 8u) c.saturation = saturate;
        }
    if (parts & 1) {
        const side_pair a = sides.read(in);
        s.set_af(a.width, a.height, parts & 2);
    }
    if (parts & 4) s.set_histograms(pick<uint8_t>(in, 0) % 2 ? 256 : 64);
    if (parts & 8) s.set_weight_grid(s.grids[0].width, s.grids[0].height, pick<uint8_t>(in, 1));
    if (parts & 16) {
        const side_pair h = sides.read(in);
        s.set_hdr(h.width, h.height, pick<uint8_t>(in, 20) % 33, parts & 32);
    }
    if (parts & 64) s.set_faces(pick<uint8_t>(in, 1) % 12, pick<uint8_t>(in, 0) % 3);
    if (parts & 128) {
        const side_pair t = sides.read(in);
        s.set_shading(t.width, t.height, pick<uint8_t>(in, 10) % 17, pick<uint16_t>(in, 1024));
    }
    if (parts & 256) {
        const side_pair d = sides.read(in);
        s.set_depth(d.width, d.height);
    }
    if (parts & 512) {
        const side_pair r = sides.read(in);
        s.set_ir(r.width, r.height);
    }
    if (parts & 1024) s.set_flash(pick<uint8_t>(in, 0) % 6);
    if (parts & 2048) s.set_uncorrected();
    // This bit is inverted: a mask of 0 keeps the AE results, without which the grids and
    // histograms are not taken.
    s.with_ae = !(parts & 4096);
    s.with_pa = parts & 8192;
    s.with_awb = parts & 16384;
    if (recorded)
        for (size_t e = 0; e < s.cells.size(); ++e) {
            exposure_parameters &p = s.parameters[e];
            p.exposure_time = pick<uint32_t>(in, p.exposure_time);
            p.analog_gain = pick<float>(in, p.analog_gain);
            p.stages[0].gain = p.analog_gain;
            const double total = double(p.exposure_time) * std::max(0.0f, p.analog_gain);
            // The clamp keeps the conversion to 32 bits in range. With 0.0f as the first argument,
            // max turns a NaN gain into 0.
            p.total_target_exposure = uint32_t(std::min(4.0e9, total));
            for (rgbs_cell &c : s.cells[e]) in.read_bytes(&c, sizeof c);
        }
    // Taken once the builder is complete; the swap of AE results below touches only this record.
    input = s.input();
    // A camera stack hands back the AE results that set this frame.
    if ((parts & 32768) && last_ae) input.ae_results = last_ae;
}

void hand_sensor_events(zo_kvo_handle *h, zo::byte_reader &in, uint64_t timestamp) {
    const uint8_t events = pick<uint8_t>(in, 0);
    if (!events) return;
    sensor_event_axes axes[4]{};
    // Newest first, 1000 microseconds apart, with x and y in eighths from -16 to 15.875.
    for (uint32_t k = 0; k < 4; ++k)
        axes[k] = {timestamp - 1000 * k,       0,     pick<int8_t>(in, 0) / 8.0f,
                   pick<int8_t>(in, 0) / 8.0f, 9.81f, 0};
    sensor_event_timing timing[2]{};
    for (sensor_event_timing &t : timing) t = {timestamp, pick<uint8_t>(in, 0), 0};
    // One byte gives all three counts, none above its array's length: 76 gives 76 % 5 = 1, 9 % 5 =
    // 4 and 1 % 3 = 1. The first two lists share one array.
    sensor_events e{axes,    events % 5u, axes,   (events >> 3) % 5u, nullptr, 0,
                    nullptr, 0,           timing, (events >> 6) % 3u};
    zo_kvo_sensor_events_set_v1(h, &e);
}

}  // namespace zo_fuzz
