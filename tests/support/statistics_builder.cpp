/*
 * Fills one frame's statistics with predictable values and assembles them into the record a caller
 * passes to the library. The constructor and the set_ methods only size and fill the arrays and
 * raise the with_ switches; the pointers between the parts are set in input(), which has to run
 * again after an edit. take_into does that and passes the result on to the toolbox. Per-exposure
 * parts take their number from grids, so that vector fixes the exposure count throughout.
 */
#include "tests/support/statistics_builder.h"

#include <algorithm>

#include "analysis/atbx_module.h"
#include "sim/toolbox_probe.h"

namespace zo_test {

namespace {

template <typename T>
T *first_or_null(std::vector<T> &v) {
    // data() of an empty vector need not be null, so the absent case is made explicit.
    return v.empty() ? nullptr : v.data();
}

}  // namespace

rgbs_cell statistics_builder::pattern(uint32_t exposure, uint32_t k) {
    // The largest value is 4 * (59 + exposure), which fits 8 bits up to exposure 4 (252); at
    // exposure 5 it reaches 256 and wraps to 0.
    const auto v = uint8_t(10 + exposure + k % 50);
    return {v, uint8_t(2 * v), uint8_t(3 * v), uint8_t(4 * v), uint8_t(k % 7)};
}

statistics_builder::statistics_builder(uint32_t exposures, uint16_t width, uint16_t height)
    : parameters(exposures),
      units(exposures),
      results(exposures),
      cells(exposures),
      grids(exposures) {
    for (uint32_t e = 0; e < exposures; ++e) {
        parameters[e].exposure_time = 10000 * (e + 1);
        parameters[e].analog_gain = 2.0f;
        parameters[e].digital_gain = 1.0f;
        // The two stages repeat the analogue gain of 2 and the digital gain of 1, so both
        // descriptions of the exposure agree.
        parameters[e].stages[0] = {0, 2.0f};
        parameters[e].stages[1] = {1, 1.0f};
        parameters[e].stage_count = 2;
        units[e].coarse_integration = uint16_t(100 + e);
        results[e].index = e;
        results[e].distance = 0.25f * float(e);
        results[e].converged = 1;
        cells[e].resize(size_t(width) * height);
        for (uint32_t k = 0; k < cells[e].size(); ++k) cells[e][k] = pattern(e, k);
        // The cell pointer stays null until input() sets it, because the vectors may still be
        // resized.
        grids[e] = {nullptr, width, height, 1, 0};
    }
}

void statistics_builder::set_af(uint16_t width, uint16_t height, bool second_filter) {
    with_af = true;
    const size_t n = grids.size();
    responses_1.assign(n, std::vector<int32_t>(size_t(width) * height));
    // Without a second filter there are no vectors at all, which input() turns into null pointers
    // for that response.
    responses_2.assign(second_filter ? n : 0, std::vector<int32_t>(size_t(width) * height));
    af.assign(n, af_grid{width, height, 16, 12, nullptr, nullptr});
    for (size_t e = 0; e < n; ++e)
        for (size_t k = 0; k < responses_1[e].size(); ++k) {
            // The exposure shows in the thousands: value 5 of exposure 2 is 2005. The second
            // filter's values are negative, so the two cannot be mistaken for each other beyond k
            // = 0.
            responses_1[e][k] = int32_t(1000 * e + k);
            if (second_filter) responses_2[e][k] = -int32_t(k);
        }
}

void statistics_builder::set_histograms(uint32_t bin_count) {
    with_histograms = true;
    const size_t n = grids.size();
    // One block per exposure holds all six arrays back to back; input() derives their starts from
    // the bin count.
    bins.assign(n, std::vector<uint32_t>(6 * size_t(bin_count)));
    histograms.assign(n, kvo_histogram{});
    for (size_t e = 0; e < n; ++e) {
        // The numbering runs on across the arrays: with 256 bins, exposure 0 has 0 in the first
        // bin of r and 256 in the first bin of g.
        for (size_t k = 0; k < bins[e].size(); ++k) bins[e][k] = uint32_t(k + e);
        histograms[e].bins = bin_count;
        // Just these two counts are set; the other four stay 0.
        histograms[e].r_count = histograms[e].luma_count = bin_count;
    }
}

void statistics_builder::set_weight_grid(uint16_t width, uint16_t height, uint8_t value) {
    with_weight_grid = true;
    weights.assign(size_t(width) * height, value);
    weight = {width, height, nullptr};
}

void statistics_builder::set_hdr(uint16_t width, uint16_t height, uint8_t bit_depth,
                                 bool corrected) {
    with_hdr = true;
    hdr_cells.resize(size_t(width) * height);
    for (size_t k = 0; k < hdr_cells.size(); ++k) {
        // Starting at 1000 puts the levels beyond what 8 bits can hold, so a narrowing to bytes
        // would show.
        const auto v = uint32_t(1000 + k);
        hdr_cells[k] = {v, 2 * v, 3 * v, 4 * v, uint32_t(k % 5)};
    }
    hdr = {nullptr, width, height, bit_depth, uint8_t(corrected ? 1 : 0)};
}

void statistics_builder::set_faces(uint32_t count, uint32_t kind) {
    with_faces = true;
    face_records.assign(count, face_record{});
    for (uint32_t k = 0; k < count; ++k) {
        face_record &f = face_records[k];
        // Each face is 800 wide and 900 high and sits 100 further right than the one before, so
        // neighbours overlap.
        f.left = int32_t(1000 + 100 * k);
        f.top = 2000;
        f.right = f.left + 800;
        f.bottom = 2900;
        f.angle_1 = int32_t(k);
        f.angle_2 = -int32_t(k);
        // Ids start at 1, so the first face differs from a zeroed record.
        f.id = int32_t(k + 1);
        f.attribute = 0xA0 + k;
        f.confidence = 90;
        f.flags = 0xF0 + k;
    }
    // With a count of 0 the face state is still handed over, but its face pointer becomes null.
    faces = {int32_t(count), nullptr, 0x0101, kind};
}

void statistics_builder::set_shading(uint16_t width, uint16_t height, uint32_t fraction_bits,
                                     uint16_t gain) {
    with_shading = true;
    tables.assign(16, {});
    // In a 4x4 tile numbered by rows these are the top-left 2x2 sites; the other twelve stay empty
    // and are passed as null.
    for (int site : {0, 1, 4, 5}) tables[site].assign(size_t(width) * height, gain);
    shading = {};
    shading.width = width;
    shading.height = height;
    shading.fraction_bits = fraction_bits;
    shading.color_order = 0;
    shading.updated = 1;
    shading.luma_shading_strength = 0.5f;
}

void statistics_builder::set_depth(uint16_t width, uint16_t height) {
    with_depth = true;
    const size_t n = grids.size();
    // A negative defocus makes a lost sign visible.
    defocus.assign(n, std::vector<int32_t>(size_t(width) * height, -3));
    confidence.assign(n, std::vector<uint32_t>(size_t(width) * height, 200));
    for (size_t k = 0; k < depth_header.size(); ++k) depth_header[k] = uint8_t(k + 1);
    // Every exposure's depth grid will point at the same 16 header bytes, numbered 1 to 16.
    depth.assign(n, depth_grid{7, nullptr, nullptr, nullptr, width, height});
}

void statistics_builder::set_ir(uint16_t width, uint16_t height) {
    with_ir = true;
    ir_values.assign(size_t(width) * height, 321);
    ir = {nullptr, width, height, 0.4f, 1.1f};
}

void statistics_builder::set_flash(uint32_t status) {
    flash[0] = {status, 100};
    flash_count = 1;
}

void statistics_builder::set_strong_colour() {
    with_pa = true;
    // Each row adds up to 1 (1.62 - 0.48 - 0.14), so the matrix leaves balanced grey as it is and
    // pushes only coloured levels apart.
    static constexpr float ccm[9] = {1.62f,  -0.48f, -0.14f, -0.21f, 1.39f,
                                     -0.18f, 0.02f,  -0.57f, 1.55f};
    std::copy_n(ccm, 9, pa.ccm);
    pa.color_gains[0] = pa.color_gains[3] = 1.1f;
    pa.color_gains[1] = 1.83f;
    pa.color_gains[2] = 1.41f;
}

void statistics_builder::set_uncorrected() {
    // Call this after set_hdr, which writes the HDR grid's flag anew.
    for (rgbs_grid &g : grids) g.shading_corrected = 0;
    hdr.shading_corrected = 0;
}

// Sets every pointer afresh, since editing a vector may have moved its storage. The returned
// record points into the builder and is overwritten by the next call; it must not be used after
// the builder is gone or one of its arrays has been reallocated.
const statistics_input &statistics_builder::input() {
    const size_t n = grids.size();
    grid_list_.assign(n, nullptr);
    for (size_t e = 0; e < n; ++e) {
        grids[e].cells = first_or_null(cells[e]);
        // parameters and units may be cut short to leave an exposure without them, whereas results
        // and cells need an entry for every grid.
        results[e].parameters = e < parameters.size() ? &parameters[e] : nullptr;
        results[e].units = e < units.size() ? &units[e] : nullptr;
        grid_list_[e] = &grids[e];
    }
    weight.weights = first_or_null(weights);
    // The AE record is rebuilt from its parts, so values written directly into ae are lost here;
    // edit results, flash or weight instead.
    ae = {};
    ae.exposures = results.data();
    ae.exposure_count = uint32_t(n);
    ae.weight_grid = with_weight_grid ? &weight : nullptr;
    ae.flash = flash.data();
    ae.flash_count = flash_count;
    ae.applied_flicker_mode = flicker_mode_50hz;

    af_list_.assign(af.size(), nullptr);
    for (size_t e = 0; e < af.size(); ++e) {
        af[e].filter_response_1 = first_or_null(responses_1[e]);
        af[e].filter_response_2 = e < responses_2.size() ? first_or_null(responses_2[e]) : nullptr;
        af_list_[e] = &af[e];
    }
    histogram_list_.assign(histograms.size(), nullptr);
    for (size_t e = 0; e < histograms.size(); ++e) {
        kvo_histogram &h = histograms[e];
        uint32_t *base = bins[e].data();
        uint32_t **arrays[] = {&h.r, &h.g, &h.b, &h.sum, &h.channels, &h.luma};
        // Array a begins a * bins entries into the block: with 256 bins, luma (a = 5) starts at
        // 1280. The bin count must therefore not exceed the one the block was allocated for.
        for (size_t a = 0; a < 6; ++a) *arrays[a] = base + a * h.bins;
        histogram_list_[e] = &h;
    }
    hdr.cells = first_or_null(hdr_cells);
    faces.faces = first_or_null(face_records);
    for (size_t site = 0; site < tables.size(); ++site)
        shading.tables[site] = first_or_null(tables[site]);
    depth_list_.assign(depth.size(), nullptr);
    for (size_t e = 0; e < depth.size(); ++e) {
        depth[e].header = depth_header.data();
        depth[e].defocus = first_or_null(defocus[e]);
        depth[e].confidence = first_or_null(confidence[e]);
        depth_list_[e] = &depth[e];
    }
    ir.data = first_or_null(ir_values);

    // Clearing first leaves the parts that are switched off at null with a count of 0, even if an
    // earlier call had passed them.
    input_ = {};
    input_.frame_id = frame_id;
    input_.frame_timestamp = timestamp;
    input_.ae_results = with_ae ? &ae : nullptr;
    input_.aux_record = with_aux ? &aux : nullptr;
    // Dropping the grids does not shorten the AE results, which still list n exposures.
    if (with_grids) {
        input_.rgbs_grids = grid_list_.data();
        input_.num_rgbs_grids = uint32_t(n);
    }
    input_.hdr_rgbs_grid = with_hdr ? &hdr : nullptr;
    if (with_af) {
        input_.af_grids = af_list_.data();
        input_.num_af_grids = uint32_t(af_list_.size());
    }
    if (with_histograms) {
        input_.histograms = histogram_list_.data();
        input_.num_histograms = uint32_t(histogram_list_.size());
    }
    input_.pa_results = with_pa ? &pa : nullptr;
    input_.faces = with_faces ? &faces : nullptr;
    input_.camera_orientation = orientation;
    input_.awb_results = with_awb ? &awb : nullptr;
    input_.shading_tables = with_shading ? &shading : nullptr;
    if (with_depth) {
        input_.depth_grids = depth_list_.data();
        input_.num_depth_grids = uint32_t(depth_list_.size());
    }
    input_.ir_grid = with_ir ? &ir : nullptr;
    input_.no_lux_update = no_lux_update;
    return input_;
}

atbx_frame *take_statistics(atbx_state *atbx, const statistics_input &s) {
    return sim::take_statistics(atbx, s);
}

atbx_frame *statistics_builder::take_into(atbx_state *atbx) {
    return take_statistics(atbx, input());
}

}  // namespace zo_test
