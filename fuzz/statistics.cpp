// Arbitrary statistics records through intake: a toolbox of limits taken from
// the input (on a Bayer or an RGB-IR characterization, or none) takes a few
// frames whose every count, size, index, shift and flag comes from the input,
// with the caller's arrays as large as the sizes they claim. Whatever the
// toolbox keeps must lie within its limits, and reading it all back must stay
// inside its buffers.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "analysis/atbx_state.h"
#include "core/config/tuning_configuration.h"
#include "platform/zo_mkn.h"
#include "tests/support/cmc_builder.h"

namespace {

// The caller's arrays are allocated at the sizes they claim, so a claim is cut
// to this many elements by shortening its second side.
constexpr size_t k_max_cells = 1u << 16;
// Arrays of entries the counts may claim far beyond.
constexpr uint32_t k_entries = 8;
constexpr uint16_t k_sides[] = {0,   1,   2,   3,   5,   8,     40,    79,    80,   81,
                                199, 200, 201, 300, 999, 32767, 32768, 40000, 65535};

struct side_pair {
    uint16_t width;
    uint16_t height;
};

side_pair sides(FuzzedDataProvider &in) {
    const auto pick = [&] {
        return in.ConsumeBool() ? in.PickValueInArray(k_sides) : in.ConsumeIntegral<uint16_t>();
    };
    side_pair s{pick(), pick()};
    if (s.width && size_t(s.width) * s.height > k_max_cells)
        s.height = uint16_t(k_max_cells / s.width);
    return s;
}

size_t cells(side_pair s) {
    return size_t(s.width) * s.height;
}

// Owns the arrays of one frame's statistics.
struct caller_frame {
    std::vector<std::vector<uint8_t>> bytes;

    template <typename T>
    T *array(FuzzedDataProvider &in, size_t count, bool present = true) {
        if (!present || count == 0) return nullptr;
        std::vector<uint8_t> &b = bytes.emplace_back(count * sizeof(T));
        std::vector<uint8_t> fill = in.ConsumeBytes<uint8_t>(std::min<size_t>(64, b.size()));
        if (fill.empty()) fill.assign(1, 0x5a);
        for (size_t at = 0; at < b.size(); at += fill.size())
            std::memcpy(b.data() + at, fill.data(), std::min(fill.size(), b.size() - at));
        return reinterpret_cast<T *>(b.data());
    }

    template <typename T>
    T *record(FuzzedDataProvider &in) {
        return array<T>(in, 1, in.ConsumeBool());
    }
};

uint32_t small_count(FuzzedDataProvider &in) {
    return in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 7)
                            : in.ConsumeIntegral<uint32_t>();
}

atbx_frame *take_frame(FuzzedDataProvider &in, atbx_state *atbx) {
    caller_frame c;
    const uint64_t frame_id = in.ConsumeIntegralInRange<uint64_t>(0, 3);
    const uint64_t timestamp = in.ConsumeIntegralInRange<uint64_t>(0, 3);

    ae_results *ae = c.record<ae_results>(in);
    if (ae) {
        ae->exposure_count = small_count(in);
        ae->exposures = c.array<ae_exposure_result>(in, k_entries, in.ConsumeBool());
        for (uint32_t k = 0; ae->exposures && k < k_entries; ++k) {
            ae_exposure_result &r = ae->exposures[k];
            r.index = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 6) : r.index;
            r.parameters = c.record<exposure_parameters>(in);
            r.units = c.record<sensor_units>(in);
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

    const uint32_t grid_count = small_count(in);
    std::array<const rgbs_grid *, k_entries> grids{};
    for (const rgbs_grid *&g : grids) {
        rgbs_grid *grid = c.record<rgbs_grid>(in);
        if (grid) {
            const side_pair s = sides(in);
            *grid = {c.array<rgbs_cell>(in, cells(s), in.ConsumeBool()), s.width, s.height,
                     in.ConsumeIntegral<uint8_t>(), in.ConsumeIntegral<uint8_t>()};
        }
        g = grid;
    }

    hdr_rgbs_grid *hdr = c.record<hdr_rgbs_grid>(in);
    if (hdr) {
        const side_pair s = sides(in);
        *hdr = {c.array<hdr_rgbs_cell>(in, cells(s), in.ConsumeBool()), s.width, s.height,
                in.ConsumeIntegral<uint8_t>(), in.ConsumeIntegral<uint8_t>()};
    }

    const uint32_t af_count = small_count(in);
    std::array<const af_grid *, k_entries> af{};
    for (const af_grid *&a : af) {
        af_grid *grid = c.record<af_grid>(in);
        if (grid) {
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

    const uint32_t histogram_count = small_count(in);
    std::array<const kvo_histogram *, k_entries> histograms{};
    for (const kvo_histogram *&h : histograms) {
        kvo_histogram *histogram = c.record<kvo_histogram>(in);
        if (histogram) {
            const uint32_t bins = in.ConsumeIntegralInRange<uint32_t>(0, 300);
            histogram->bins = in.ConsumeBool() ? bins : histogram->bins;
            const size_t n = std::min<size_t>(histogram->bins, 4096);
            for (uint32_t **a : {&histogram->r, &histogram->g, &histogram->b, &histogram->sum,
                                 &histogram->channels, &histogram->luma})
                *a = c.array<uint32_t>(in, n, in.ConsumeBool() && n == histogram->bins);
        }
        h = histogram;
    }

    face_state *faces = c.record<face_state>(in);
    if (faces) faces->faces = c.array<face_record>(in, 10, in.ConsumeBool());

    shading_table_set *shading = c.record<shading_table_set>(in);
    if (shading) {
        const side_pair s = sides(in);
        shading->width = s.width;
        shading->height = s.height;
        if (in.ConsumeBool()) shading->fraction_bits = in.ConsumeIntegralInRange<uint32_t>(0, 16);
        if (in.ConsumeBool()) shading->color_order = in.PickValueInArray({0u, 3u, 4u, 128u, 256u});
        for (uint16_t *&table : shading->tables)
            table = c.array<uint16_t>(in, cells(s), in.ConsumeBool());
    }

    const uint32_t depth_count = small_count(in);
    std::array<const depth_grid *, k_entries> depth{};
    for (const depth_grid *&d : depth) {
        depth_grid *grid = c.record<depth_grid>(in);
        if (grid) {
            const side_pair s = sides(in);
            grid->header = c.array<uint8_t>(in, 16, in.ConsumeBool());
            grid->defocus = c.array<int32_t>(in, cells(s), in.ConsumeBool());
            grid->confidence = c.array<uint32_t>(in, cells(s), in.ConsumeBool());
            grid->width = s.width;
            grid->height = s.height;
        }
        d = grid;
    }

    ir_grid *ir = c.record<ir_grid>(in);
    if (ir) {
        const side_pair s = sides(in);
        ir->width = s.width;
        ir->height = s.height;
        ir->data = c.array<uint16_t>(in, cells(s), in.ConsumeBool());
    }
    const auto *aux = c.record<statistics_aux_record>(in);
    const auto *pa = c.record<pa_results_v1>(in);
    const auto *awb = c.record<awb_results>(in);

    // Counts beyond the arrays are claims the toolbox must refuse before it
    // reads them; within them, each entry is read.
    const auto claimed = [](uint32_t count) { return std::min(count, k_entries); };
    const bool honest = in.ConsumeBool();
    return atbx_frame_init(atbx, frame_id, timestamp, in.ConsumeIntegral<uint8_t>(), ae, aux,
                           grids.data(), honest ? claimed(grid_count) : grid_count, hdr, af.data(),
                           honest ? claimed(af_count) : af_count, histograms.data(),
                           honest ? claimed(histogram_count) : histogram_count, faces,
                           in.ConsumeIntegral<uint32_t>(), pa, shading, awb, depth.data(),
                           claimed(depth_count), ir);
}

// Reads everything the frame holds; a size beyond the toolbox's buffers is a
// fault, an access past them the sanitizer's to find.
void read_back(const atbx_state &atbx, const atbx_frame &frame) {
    const size_t capacity = atbx_grid_capacity(atbx);
    uint64_t sum = 0;
    if (frame.exposure_count > atbx.exposures_max) std::abort();
    for (uint32_t e = 0; e < atbx.exposures_max; ++e) {
        const atbx_exposure_slot &x = frame.exposures[e];
        for (const rgbs_grid *g : {x.rgbs, x.rgbs_uncorrected}) {
            if (!g) continue;
            if (g->width > atbx.grid_width_max || g->height > atbx.grid_height_max) std::abort();
            for (size_t k = 0; k < size_t(g->width) * g->height; ++k) sum += g->cells[k].saturation;
        }
        if (const af_grid *a = x.af_grid) {
            const size_t n = size_t(a->width) * a->height;
            if (n > capacity || !a->filter_response_1) std::abort();
            for (size_t k = 0; k < n; ++k)
                sum += uint32_t(a->filter_response_1[k]) +
                       (a->filter_response_2 ? uint32_t(a->filter_response_2[k]) : 0);
        }
        if (const kvo_histogram *h = x.histogram) {
            if (h->bins > atbx_histogram_bins) std::abort();
            for (uint32_t k = 0; k < h->bins; ++k) sum += h->r[k] + h->luma[k];
        }
        if (x.exposure_parameters) sum += x.exposure_parameters->stage_count;
    }
    for (const hdr_rgbs_grid *g : {frame.hdr_grid, frame.hdr_uncorrected_grid}) {
        if (!g) continue;
        if (g->width > atbx.grid_width_max || g->height > atbx.grid_height_max) std::abort();
        for (size_t k = 0; k < size_t(g->width) * g->height; ++k) sum += g->cells[k].saturation;
    }
    for (uint32_t d = 0; frame.depth_grids && d < frame.depth_grid_count; ++d) {
        const depth_grid &g = frame.depth_grids[d];
        const size_t n = size_t(g.width) * g.height;
        if (n > capacity || d >= atbx.exposures_max) std::abort();
        for (size_t k = 0; k < n; ++k) sum += uint32_t(g.defocus[k]) + g.confidence[k];
        sum += g.header[15];
    }
    if (frame.faces) {
        if (frame.faces->num_faces > int32_t(atbx_face_limit)) std::abort();
        for (int32_t f = 0; f < frame.faces->num_faces; ++f) {
            const face_record &r = frame.faces->faces[f];
            if (r.left < 0 || r.right > 8192 || r.right < r.left || r.bottom < r.top) std::abort();
        }
    }
    if (frame.flash_count > atbx_flash_limit) std::abort();
    if (frame.ir_grid) {
        const size_t n = size_t(frame.ir_grid->width) * frame.ir_grid->height;
        if (n > capacity) std::abort();
        for (size_t k = 0; k < n; ++k) sum += frame.ir_grid->data[k];
    }
    if (!frame.pa) std::abort();
    if (sum == 0xFFFFFFFFFFFFFFFFull) std::abort();  // keeps every read
}

// Every face analysis of a frame, whatever faces, landmarks, grids and
// orientation it holds: what they read and write stays inside the toolbox.
void analyse_faces(atbx_frame &frame) {
    for (uint32_t e = 0; e <= frame.exposure_count; ++e)
        if (const face_analysis *a = atbx_analyze_faces(&frame, e))
            for (uint32_t k = 0; k < a->face_count; ++k)
                atbx_calculate_face_coverage_in_segment(&frame, 0, 255, &a->entries[k]);
    atbx_analyze_hdr_faces(&frame);
    atbx_analyze_faces_skin_type(&frame);
    atbx_is_there_stable_face(&frame);
    atbx_face_backlight_weight(&frame, atbx_analyze_frame(&frame, 0),
                               atbx_analyze_faces(&frame, 0));
    atbx_get_face_detection_exit_delay(&frame, 1000000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    // One configuration of each kind serves every input: none, a Bayer and an
    // RGB-IR characterization. The toolbox reads them only. One that an
    // injected failure kept from being made is tried again by a later input.
    static zo_test::cmc_builder bayer;
    static zo_test::cmc_builder rgb_ir;
    static const bool rgb_ir_ready = (rgb_ir.set_ir(4, 3), true);
    (void)rgb_ir_ready;
    static tuning_configuration *configs[3] = {};
    const int kind = in.ConsumeIntegralInRange<int>(0, 2);
    cmc_data *cmc = kind == 0 ? nullptr : kind == 1 ? bayer.data() : rgb_ir.data();
    if (!configs[kind]) configs[kind] = tuningconfiguration_init(nullptr, nullptr, cmc, nullptr);
    tuning_configuration *config = configs[kind];
    makernote *mkn = in.ConsumeBool() ? zo_mkn_init(0, 1u << 20, 0) : nullptr;
    atbx_state *atbx = atbx_init(nullptr, config, in.ConsumeIntegralInRange<uint32_t>(0, 250),
                                 in.ConsumeIntegralInRange<uint32_t>(0, 250),
                                 in.ConsumeIntegralInRange<uint32_t>(0, 6), mkn, nullptr);
    for (int frame = 0; atbx && frame < 4 && in.remaining_bytes() > 0; ++frame) {
        if (atbx_frame *taken = take_frame(in, atbx)) {
            read_back(*atbx, *taken);
            if (in.ConsumeBool()) analyse_faces(*taken);
        }
        for (atbx_frame *f : atbx->frames)
            if (f->valid) read_back(*atbx, *f);
        if (in.ConsumeBool()) atbx_update_tuning(atbx, config);
    }
    atbx_deinit(atbx);
    zo_mkn_uninit(mkn);
    return 0;
}
