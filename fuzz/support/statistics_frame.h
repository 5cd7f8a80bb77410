// One frame of the statistics target's input as libFuzzer's data provider
// reads it: every record of a frame's statistics, each present or not, with
// every count, size, index, shift and flag from the input and the caller's
// arrays as large as the sizes they claim. An array holds either its own bytes
// (a recorded frame) or a pattern of up to 64 bytes repeated. The target and
// the seed writer (tools/provider_seeds) read an input through this one piece
// of code, so that a seed written from a simulated frame is checked to decode
// back to that frame.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "zo_kvo.h"

namespace zo_fuzz::stats {

// The caller's arrays are allocated at the sizes they claim, so a claim is cut
// to this many elements by shortening its second side.
inline constexpr size_t k_max_cells = 1u << 16;
// Arrays of entries the counts may claim far beyond.
inline constexpr uint32_t k_entries = 8;
// Values on both sides of ZO_KVO_MAX_GRID_SIDE (200) and of the signed 16-bit limit, besides 0 and
// the largest side the type holds.
inline constexpr uint16_t k_sides[] = {0,   1,   2,   3,   5,   8,     40,    79,    80,   81,
                                       199, 200, 201, 300, 999, 32767, 32768, 40000, 65535};
inline constexpr uint32_t k_color_orders[] = {0u, 3u, 4u, 128u, 256u};
inline constexpr size_t k_pattern = 64;
inline constexpr int k_max_frames = 4;
inline constexpr uint32_t k_max_histogram_bins = 300;

struct side_pair {
    uint16_t width;
    uint16_t height;
};

inline side_pair sides(FuzzedDataProvider &in) {
    const auto pick = [&] {
        return in.ConsumeBool() ? in.PickValueInArray(k_sides) : in.ConsumeIntegral<uint16_t>();
    };
    side_pair s{};
    // Two statements fix the order of the draws, width before height.
    s.width = pick();
    s.height = pick();
    // The product is widened first, since 65535 x 65535 overflows int. A claim of 300 x 999
    // becomes 300 x 218; the quotient is at least 1, so a cut never empties the grid.
    if (s.width && size_t(s.width) * s.height > k_max_cells)
        s.height = uint16_t(k_max_cells / s.width);
    return s;
}

inline size_t cells(side_pair s) {
    return size_t(s.width) * s.height;
}

// Half of the draws stay within the k_entries slots; the rest may be any 32-bit claim.
inline uint32_t small_count(FuzzedDataProvider &in) {
    return in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 7)
                            : in.ConsumeIntegral<uint32_t>();
}

// Owns the arrays of one frame's statistics.
struct caller_frame {
    // Growing the outer vector moves the inner ones without moving their storage, so pointers
    // already handed out stay valid. An inner vector must not be resized once array has returned
    // its address.
    std::vector<std::vector<uint8_t>> bytes;

    // An absent or empty array is null and draws nothing more from the input.
    template <typename T>
    T *array(FuzzedDataProvider &in, size_t count, bool present = true) {
        if (!present || count == 0) return nullptr;
        std::vector<uint8_t> &b = bytes.emplace_back(count * sizeof(T));
        // A whole array asks for all its bytes, but ConsumeBytes returns fewer when the input runs
        // short; what came is then repeated like a pattern.
        const bool whole = in.ConsumeBool();
        std::vector<uint8_t> fill =
            in.ConsumeBytes<uint8_t>(whole ? b.size() : std::min(k_pattern, b.size()));
        // An exhausted input gives no bytes, and a step of 0 would keep the loop below from
        // ending. Otherwise a 10-byte array with a 4-byte fill is copied as 4, 4 and 2.
        if (fill.empty()) fill.assign(1, 0x5a);
        for (size_t at = 0; at < b.size(); at += fill.size())
            std::memcpy(b.data() + at, fill.data(), std::min(fill.size(), b.size() - at));
        return reinterpret_cast<T *>(b.data());
    }

    // The record's pointer members are input bytes as well at this point, so a pointer meant to
    // lead to an array has to be assigned afterwards.
    template <typename T>
    T *record(FuzzedDataProvider &in) {
        return array<T>(in, 1, in.ConsumeBool());
    }
};

// What the toolbox is made with.
struct statistics_setup {
    int kind = 0;  // characterization: 0 none, 1 Bayer, 2 RGB-IR
    bool makernote = false;
    uint32_t grid_width_max = 0, grid_height_max = 0, exposures_max = 0;

    void read_from(FuzzedDataProvider &in) {
        kind = in.ConsumeIntegralInRange<int>(0, 2);
        makernote = in.ConsumeBool();
        // Both limits run from 0 to beyond ZO_KVO_MAX_GRID_SIDE, so limits that are empty or too
        // large are tried too.
        grid_width_max = in.ConsumeIntegralInRange<uint32_t>(0, 250);
        grid_height_max = in.ConsumeIntegralInRange<uint32_t>(0, 250);
        exposures_max = in.ConsumeIntegralInRange<uint32_t>(0, 6);
    }
};

// Every argument of one frame's intake.
struct statistics_frame {
    // Owns the storage that the pointers below lead to, so they last as long as this member; in a
    // copy of the frame they would still lead into the original.
    caller_frame c;
    uint64_t frame_id = 0, timestamp = 0;
    ae_results *ae = nullptr;
    uint32_t grid_count = 0;
    std::array<const rgbs_grid *, k_entries> grids{};
    hdr_rgbs_grid *hdr = nullptr;
    uint32_t af_count = 0;
    std::array<const af_grid *, k_entries> af{};
    uint32_t histogram_count = 0;
    std::array<const kvo_histogram *, k_entries> histograms{};
    face_state *faces = nullptr;
    shading_table_set *shading = nullptr;
    uint32_t depth_count = 0;
    std::array<const depth_grid *, k_entries> depth{};
    ir_grid *ir = nullptr;
    const statistics_aux_record *aux = nullptr;
    const pa_results_v1 *pa = nullptr;
    const awb_results *awb = nullptr;
    // Counts beyond the arrays are claims the toolbox must refuse before it
    // reads them; an honest frame claims no more than its arrays hold.
    bool honest = false;
    uint8_t no_lux_update = 0;
    uint32_t camera_orientation = 0;

    // An honest frame with a grid_count of 1000 claims 8, the number of slots; any other passes
    // 1000 on.
    static uint32_t claimed(uint32_t count) { return std::min(count, k_entries); }
    uint32_t grids_claimed() const { return honest ? claimed(grid_count) : grid_count; }
    uint32_t af_claimed() const { return honest ? claimed(af_count) : af_count; }
    uint32_t histograms_claimed() const {
        return honest ? claimed(histogram_count) : histogram_count;
    }
    // Capped whether or not the frame is honest, unlike the three counts above.
    uint32_t depth_claimed() const { return claimed(depth_count); }

    // The order of the draws is the format that seeds are written in. The provider takes integers
    // and flags from the end of the data and array bytes from the front, so an added or moved draw
    // shifts everything read after it.
    void read_from(FuzzedDataProvider &in) {
        // The small ranges make successive frames likely to repeat an id and timestamp, the pair
        // that names a frame.
        frame_id = in.ConsumeIntegralInRange<uint64_t>(0, 3);
        timestamp = in.ConsumeIntegralInRange<uint64_t>(0, 3);

        ae = c.record<ae_results>(in);
        if (ae) {
            ae->exposure_count = small_count(in);
            ae->exposures = c.array<ae_exposure_result>(in, k_entries, in.ConsumeBool());
            // Runs over the allocated records, not exposure_count, which may claim far more.
            for (uint32_t k = 0; ae->exposures && k < k_entries; ++k) {
                ae_exposure_result &r = ae->exposures[k];
                // Either a small index, where duplicates and gaps are likely, or the one the fill
                // bytes left.
                r.index = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 6) : r.index;
                r.parameters = c.record<exposure_parameters>(in);
                r.units = c.record<sensor_units>(in);
                // Intake refuses a stage count other than the characterization's, 2 without a
                // gain-stage table; arbitrary fill bytes would seldom match it.
                if (r.parameters && in.ConsumeBool()) r.parameters->stage_count = 2;
            }
            ae->flash_count = small_count(in);
            ae->flash = c.array<flash_result>(in, 2, in.ConsumeBool());
            ae->weight_grid = c.record<weight_grid>(in);
            if (ae->weight_grid) {
                const side_pair s = sides(in);
                *ae->weight_grid = {s.width, s.height,
                                    c.array<uint8_t>(in, cells(s), in.ConsumeBool())};
            }
        }

        grid_count = small_count(in);
        // All slots are read whatever grid_count says, so the count does not shift later draws,
        // and a null slot can lie inside the claimed range.
        for (const rgbs_grid *&g : grids) {
            rgbs_grid *grid = c.record<rgbs_grid>(in);
            if (grid) {
                // The size is drawn before the cells because it sets their allocation. Braces
                // evaluate from left to right, which keeps the draws below in a fixed order.
                const side_pair s = sides(in);
                *grid = {c.array<rgbs_cell>(in, cells(s), in.ConsumeBool()), s.width, s.height,
                         in.ConsumeIntegral<uint8_t>(), in.ConsumeIntegral<uint8_t>()};
            }
            g = grid;
        }

        hdr = c.record<hdr_rgbs_grid>(in);
        if (hdr) {
            const side_pair s = sides(in);
            *hdr = {c.array<hdr_rgbs_cell>(in, cells(s), in.ConsumeBool()), s.width, s.height,
                    in.ConsumeIntegral<uint8_t>(), in.ConsumeIntegral<uint8_t>()};
        }

        af_count = small_count(in);
        for (const af_grid *&a : af) {
            af_grid *grid = c.record<af_grid>(in);
            if (grid) {
                // Each response array has its own presence flag, so a grid may carry both, one or
                // neither.
                const side_pair s = sides(in);
                *grid = {s.width,
                         s.height,
                         in.ConsumeIntegral<uint16_t>(),
                         in.ConsumeIntegral<uint16_t>(),
                         c.array<int32_t>(in, cells(s), in.ConsumeBool()),
                         c.array<int32_t>(in, cells(s), in.ConsumeBool())};
            }
            a = grid;
        }

        histogram_count = small_count(in);
        for (const kvo_histogram *&h : histograms) {
            kvo_histogram *histogram = c.record<kvo_histogram>(in);
            if (histogram) {
                const uint32_t bins = in.ConsumeIntegralInRange<uint32_t>(0, k_max_histogram_bins);
                // The bin count is drawn even when the fill bytes' value is kept, and that value
                // may be any 32-bit number.
                histogram->bins = in.ConsumeBool() ? bins : histogram->bins;
                // Bounds the allocation. With 256 bins n is 256 and each array may be present;
                // with 5000 n is 4096, the comparison below fails and all six stay null, so no
                // array is shorter than its bins claim.
                const size_t n = std::min<size_t>(histogram->bins, 4096);
                for (uint32_t **a : {&histogram->r, &histogram->g, &histogram->b, &histogram->sum,
                                     &histogram->channels, &histogram->luma})
                    *a = c.array<uint32_t>(in, n, in.ConsumeBool() && n == histogram->bins);
            }
            h = histogram;
        }

        faces = c.record<face_state>(in);
        // Room for the ten faces that are used at most; num_faces keeps its fill bytes and may
        // claim any number.
        if (faces) faces->faces = c.array<face_record>(in, 10, in.ConsumeBool());

        shading = c.record<shading_table_set>(in);
        if (shading) {
            const side_pair s = sides(in);
            shading->width = s.width;
            shading->height = s.height;
            // Without this draw, as with the colour order below, the field keeps its fill bytes,
            // so values outside the drawn choices occur too.
            if (in.ConsumeBool())
                shading->fraction_bits = in.ConsumeIntegralInRange<uint32_t>(0, 16);
            if (in.ConsumeBool()) shading->color_order = in.PickValueInArray(k_color_orders);
            for (uint16_t *&table : shading->tables)
                table = c.array<uint16_t>(in, cells(s), in.ConsumeBool());
        }

        depth_count = small_count(in);
        for (const depth_grid *&d : depth) {
            depth_grid *grid = c.record<depth_grid>(in);
            if (grid) {
                const side_pair s = sides(in);
                // The header's fixed 16 bytes do not depend on the grid's size, so it can be
                // present when the grid has no cells.
                grid->header = c.array<uint8_t>(in, 16, in.ConsumeBool());
                grid->defocus = c.array<int32_t>(in, cells(s), in.ConsumeBool());
                grid->confidence = c.array<uint32_t>(in, cells(s), in.ConsumeBool());
                grid->width = s.width;
                grid->height = s.height;
            }
            d = grid;
        }

        ir = c.record<ir_grid>(in);
        if (ir) {
            const side_pair s = sides(in);
            // Only the size and data are set; ir_level and gain_factor keep their fill bytes and
            // may be any float, NaN included.
            ir->width = s.width;
            ir->height = s.height;
            ir->data = c.array<uint16_t>(in, cells(s), in.ConsumeBool());
        }
        aux = c.record<statistics_aux_record>(in);
        pa = c.record<pa_results_v1>(in);
        awb = c.record<awb_results>(in);

        // Read after the arrays, so it changes no allocation, only what the claimed counts report.
        honest = in.ConsumeBool();
        no_lux_update = in.ConsumeIntegral<uint8_t>();
        camera_orientation = in.ConsumeIntegral<uint32_t>();
    }
};

}  // namespace zo_fuzz::stats
