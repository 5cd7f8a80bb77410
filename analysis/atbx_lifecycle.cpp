// Creation, re-tuning and destruction of the toolbox. The state, both frame
// slots and every buffer sized from the limits are one zero-filled block, so
// intake and the analyses never allocate.
#include <algorithm>
#include <cstdlib>

#include "analysis/atbx_analysis.h"
#include "analysis/atbx_carve.h"
#include "analysis/atbx_lse.h"
#include "analysis/atbx_state.h"

namespace {

// Filters of the toolbox's histories.
constexpr uint32_t k_contrast_motion_length = 5;
constexpr uint32_t k_luma_motion_length = 3;
constexpr uint32_t k_lux_length = 34;
constexpr uint32_t k_backlight_length = 60;
constexpr uint32_t k_skin_length = 8;

// These bounds size every buffer of the block. Both carving passes must get the same values, or
// the second would hand out more or less than was allocated.
struct limits {
    uint32_t width;
    uint32_t height;
    uint32_t exposures;
    uint32_t hdr_bins;  // of each HDR histogram, frame and face
    // Widened before multiplying, so the product is not cut to 32 bits. A zero width or height
    // gives buffers of no cells.
    size_t cells() const { return size_t(width) * height; }
};

// Where the carving put each buffer of a slot.
struct slot_layout {
    // Per-exposure entries at or beyond the configured exposure count stay null, since carving
    // fills only those below it.
    atbx_frame_storage *storage;
    rgbs_cell *cells[atbx_exposure_limit];
    rgbs_cell *uncorrected_cells[atbx_exposure_limit];
    int32_t *af[atbx_exposure_limit][2];
    int32_t *depth_defocus[atbx_exposure_limit];
    uint32_t *depth_confidence[atbx_exposure_limit];
    kvo_histogram *histograms[atbx_exposure_limit][3];  // frame, weighted, shading-removed luma
    uint32_t *histogram_bins[atbx_exposure_limit][3];
    uint8_t *mask[atbx_exposure_limit];
    uint8_t *luminance[atbx_exposure_limit];
    uint8_t *corrected[atbx_exposure_limit][3];
    hdr_rgbs_cell *hdr;
    hdr_rgbs_cell *hdr_uncorrected;
    kvo_histogram *hdr_histograms[2];
    uint32_t *hdr_histogram_bins[2];
    uint8_t *previous_luminance;
    uint32_t (*roi_bins)[3][atbx_histogram_bins];
    uint8_t *weights;
    uint8_t *raw_weights;
    face_entry *face_entries[atbx_exposure_limit];
    uint32_t (*face_bins[atbx_exposure_limit])[3][atbx_histogram_bins];
    face_entry *hdr_face_entries;
    uint32_t *hdr_face_bins;  // per face its sum, channel and luma bins
    uint8_t *hdr_mask;
};

// Only addresses are gathered here; wire_slot and create later store them in the state. The
// structure itself is not needed once creation has finished.
struct state_layout {
    atbx_state *state;
    slot_layout slots[atbx_slot_count];
    uint8_t *luma_motion_grid;
    // The faces' scratch, one for both slots (atbx_state's face_scratch_mutex).
    float *hsv;
    fill_seed *seeds;
};

// The six bin arrays of a histogram, one behind the other.
uint32_t *take_histogram_bins(atbx_carver &c, uint32_t bins) {
    // With 256 bins this is 1536 counters, exactly what histogram_at divides among its six arrays.
    return c.take<uint32_t>(size_t{6} * bins);
}

// What creation writes (the slot's record, the histogram records, the face
// entries and the weights) is carved first and close together, the bins and
// grids that only a frame writes after it. A fresh block's pages are mapped
// where they are first written, so creation maps a few pages of the block
// instead of one or two for every buffer, and a frame maps only what it uses.
state_layout carve_state(atbx_carver &c, const limits &l) {
    // The function records addresses without writing through them, which lets the same code run
    // once without a block to measure it and once to divide it. Any buffer added here is thereby
    // counted in the allocation too.
    state_layout out{};
    // The state has to be carved first, because atbx_deinit frees the whole block through the
    // state's own address.
    out.state = c.take<atbx_state>();
    for (slot_layout &s : out.slots) {
        s.storage = c.take<atbx_frame_storage>();
        for (uint32_t i = 0; i < l.exposures; ++i) {
            for (kvo_histogram *&h : s.histograms[i]) h = c.take<kvo_histogram>();
            s.face_entries[i] = c.take<face_entry>(atbx_face_limit);
        }
        for (kvo_histogram *&h : s.hdr_histograms) h = c.take<kvo_histogram>();
        s.hdr_face_entries = c.take<face_entry>(atbx_face_limit);
        // The two weight arrays belong to this first group because wire_slot fills them with ones.
        s.weights = c.take<uint8_t>(l.cells());
        s.raw_weights = c.take<uint8_t>(l.cells());
    }
    for (slot_layout &s : out.slots) {
        for (uint32_t i = 0; i < l.exposures; ++i) {
            s.cells[i] = c.take<rgbs_cell>(l.cells());
            s.uncorrected_cells[i] = c.take<rgbs_cell>(l.cells());
            for (int32_t *&array : s.af[i]) array = c.take<int32_t>(l.cells());
            s.depth_defocus[i] = c.take<int32_t>(l.cells());
            s.depth_confidence[i] = c.take<uint32_t>(l.cells());
            for (uint32_t *&bins : s.histogram_bins[i])
                bins = take_histogram_bins(c, atbx_histogram_bins);
            s.mask[i] = c.take<uint8_t>(l.cells());
            s.luminance[i] = c.take<uint8_t>(l.cells());
            for (uint8_t *&plane : s.corrected[i]) plane = c.take<uint8_t>(l.cells());
            s.face_bins[i] = c.take<uint32_t[3][atbx_histogram_bins]>(atbx_face_limit);
        }
        s.hdr = c.take<hdr_rgbs_cell>(l.cells());
        s.hdr_uncorrected = c.take<hdr_rgbs_cell>(l.cells());
        for (uint32_t *&bins : s.hdr_histogram_bins) bins = take_histogram_bins(c, l.hdr_bins);
        s.previous_luminance = c.take<uint8_t>(l.cells());
        s.roi_bins = c.take<uint32_t[3][atbx_histogram_bins]>(atbx_roi_limit);
        // Each face needs three rows of HDR bins. The count starts as size_t so that the whole
        // product is computed at that width.
        s.hdr_face_bins = c.take<uint32_t>(size_t{atbx_face_limit} * 3 * l.hdr_bins);
        s.hdr_mask = c.take<uint8_t>(l.cells());
    }
    // From here on the buffers exist once for the toolbox, not once per slot.
    out.luma_motion_grid = c.take<uint8_t>(l.cells());
    out.hsv = c.take<float>(3 * l.cells());
    out.seeds = c.take<fill_seed>(l.cells());
    return out;
}

// A histogram record over its six bin arrays.
kvo_histogram *histogram_at(kvo_histogram *h, uint32_t *arrays, uint32_t bins) {
    // The six arrays follow one another in the order of the list below. With 256 bins, r starts at
    // 0, sum at 768 and luma at 1280.
    h->bins = bins;
    for (uint32_t **array : {&h->r, &h->g, &h->b, &h->sum, &h->channels, &h->luma}) {
        *array = arrays;
        arrays += bins;
    }
    return h;
}

// Entries whose histograms count into their own three rows of `bins` bins,
// one face after the other.
void wire_face_entries(face_entry *entries, uint32_t *rows, uint32_t bins) {
    for (uint32_t k = 0; k < atbx_face_limit; ++k) {
        kvo_histogram &h = entries[k].histogram;
        // Only sum, channels and luma get rows. The r, g and b pointers keep the null of the
        // zero-filled block, so face histograms must not be used for those channels.
        h.bins = bins;
        h.sum = rows;
        h.channels = rows + bins;
        // With 256 bins, the second face has its sum at 768, its channels at 1024 and its luma at
        // 1280.
        h.luma = rows + 2 * size_t{bins};
        rows += 3 * size_t{bins};
    }
}

// The record starts at the largest size with both flags clear. Intake compares against this size,
// so a first grid that is smaller is reported as a geometry change.
rgbs_grid grid_record(rgbs_cell *cells, const limits &l) {
    return {cells, uint16_t(l.width), uint16_t(l.height), 0, 0};
}

// Turns the carved addresses into the pointers that intake and the analyses follow. Many of them
// lead back into the slot itself, so a slot must not be moved or copied as plain bytes afterwards.
void wire_slot(atbx_state &atbx, const state_layout &whole, const limits &lim, uint32_t slot) {
    const slot_layout &l = whole.slots[slot];
    atbx_frame_storage &s = *l.storage;
    for (uint32_t i = 0; i < lim.exposures; ++i) {
        atbx_exposure_copies &e = s.exposures[i];
        e.rgbs = grid_record(l.cells[i], lim);
        e.rgbs_uncorrected = grid_record(l.uncorrected_cells[i], lim);
        // The array addresses are kept here as well as in the grid record, because
        // atbx_take_af_grids clears the record's second pointer for a grid with one filter and
        // must find the buffer again for the next frame.
        e.af_responses[0] = l.af[i][0];
        e.af_responses[1] = l.af[i][1];
        e.af = {uint16_t(lim.width), uint16_t(lim.height), 0, 0, l.af[i][0], l.af[i][1]};
        // Unlike the RGBS records, depth records start with size zero, meaning no grid. The first
        // real one therefore counts as a geometry change.
        s.depth[i] = {0, s.depth_headers[i], l.depth_defocus[i], l.depth_confidence[i], 0, 0};
        atbx_exposure_buffers &b = s.buffers.exposures[i];
        b.frame_histogram =
            histogram_at(l.histograms[i][0], l.histogram_bins[i][0], atbx_histogram_bins);
        b.weighted_histogram =
            histogram_at(l.histograms[i][1], l.histogram_bins[i][1], atbx_histogram_bins);
        b.uncorrected_histogram =
            histogram_at(l.histograms[i][2], l.histogram_bins[i][2], atbx_histogram_bins);
        b.mask = l.mask[i];
        b.luminance_grid = l.luminance[i];
        for (int k = 0; k < 3; ++k) b.corrected[k] = l.corrected[i][k];
        s.buffers.face_entries[i] = l.face_entries[i];
        // Indexing down to the first row of the first face gives a flat pointer to bins that lie
        // in one piece for all faces of this exposure.
        wire_face_entries(l.face_entries[i], l.face_bins[i][0][0], atbx_histogram_bins);
    }
    s.buffers.hdr_face_entries = l.hdr_face_entries;
    wire_face_entries(l.hdr_face_entries, l.hdr_face_bins, lim.hdr_bins);
    s.buffers.hdr_mask = l.hdr_mask;
    // Both slots receive the same scratch arrays, so an analysis using them in one slot excludes
    // the other.
    s.buffers.hsv_image = whole.hsv;
    s.buffers.seed_stack = whole.seeds;
    // One seed per grid cell is the room the stack has.
    s.buffers.seed_capacity = uint32_t(lim.cells());
    s.hdr = {l.hdr, uint16_t(lim.width), uint16_t(lim.height), 0, 0};
    s.hdr_uncorrected = {l.hdr_uncorrected, uint16_t(lim.width), uint16_t(lim.height), 0, 0};
    for (int k = 0; k < 2; ++k)
        s.buffers.hdr_histograms[k] =
            histogram_at(l.hdr_histograms[k], l.hdr_histogram_bins[k], lim.hdr_bins);
    s.buffers.previous_luminance_grid = l.previous_luminance;
    s.buffers.roi_bins = l.roi_bins;
    s.faces.faces = s.face_records;

    // Until the parameter adaptor's results arrive, the frame sees neutral
    // colour parameters.
    atbx_set_identity(s.pa.ccm);
    std::fill(std::begin(s.pa.color_gains), std::end(s.pa.color_gains), 1.0f);
    s.pa.acm = &s.acm;

    s.weight_grid.values = l.weights;
    // Until weights arrive, all cells count equally. The stored sizes remain zero, so a first
    // weight grid made entirely of ones is still recognised as new.
    std::fill(l.weights, l.weights + lim.cells(), uint8_t{1});
    s.raw_weight_grid = l.raw_weights;
    std::fill(l.raw_weights, l.raw_weights + lim.cells(), uint8_t{1});

    // The frame is the view handed to analyses: it reaches the slot's exposures, results and
    // buffers through these pointers, and the toolbox through the cache.
    s.frame.exposures = s.exposure_slots;
    s.frame.cache = &s.cache;
    s.frame.pa = &s.pa;
    s.cache.atbx = &atbx;
    s.cache.exposure_analyses = s.exposure_analyses;
    s.cache.buffers = &s.buffers;
    atbx.storage[slot] = &s;
    atbx.frames[slot] = &s.frame;
}

// On failure, the filters already made stay in the state, and atbx_init releases them through
// atbx_deinit.
bool create_filters(atbx_state &atbx) {
    atbx.contrast_motion.filter =
        filter_create(filter_type_trimmed_mean, k_contrast_motion_length, nullptr, 1);
    atbx.luma_motion.filter = filter_create(filter_type_mean, k_luma_motion_length, nullptr, 1);
    atbx.lux_filter = filter_create_f(filter_type_timed_trimmed_mean, k_lux_length, nullptr, 1);
    atbx.backlight_filter =
        filter_create_f(filter_type_trimmed_mean, k_backlight_length, nullptr, 1);
    for (temporal_filter *&f : atbx.skin_type.face_filters)
        f = filter_create_f(filter_type_trimmed_mean, k_skin_length, nullptr, 1);
    skin_type_record &skin = atbx.skin_type.record;
    skin.overall_filter = filter_create(filter_type_trimmed_mean, k_skin_length, nullptr, 1);
    // The record borrows the arrays of skin_type and does not own them. That is why
    // destroy_filters releases the face filters through the array alone, once each.
    skin.face_filters = atbx.skin_type.face_filters;
    skin.face_scores = atbx.skin_type.face_scores;
    // The other histories work without their filter; these four do not.
    return atbx.contrast_motion.filter && atbx.luma_motion.filter && atbx.lux_filter &&
           atbx.skin_type.record.overall_filter;
}

void destroy_filters(atbx_state &atbx) {
    filter_destroy(atbx.contrast_motion.filter);
    filter_destroy(atbx.luma_motion.filter);
    filter_destroy(atbx.lux_filter);
    filter_destroy(atbx.backlight_filter);
    for (temporal_filter *f : atbx.skin_type.face_filters) filter_destroy(f);
    filter_destroy(atbx.skin_type.record.overall_filter);
}

// The first pass adds up the size, the second divides a block of that size. Nothing in the block
// needs a separate free.
atbx_state *create(const limits &lim) {
    atbx_carver measure;
    carve_state(measure, lim);
    // Wiring relies on the zero fill: fields it does not set, such as ready flags, counts and
    // unused pointers, must read as zero or null.
    auto *block = static_cast<uint8_t *>(std::calloc(1, measure.used()));
    if (!block) return nullptr;
    atbx_carver carver(block);
    const state_layout l = carve_state(carver, lim);
    atbx_state &atbx = *l.state;
    atbx.grid_width_max = lim.width;
    atbx.grid_height_max = lim.height;
    atbx.exposures_max = lim.exposures;
    atbx.hdr_bins_max = lim.hdr_bins;
    for (uint32_t slot = 0; slot < atbx_slot_count; ++slot) wire_slot(atbx, l, lim, slot);
    atbx.luma_motion.previous_grid = l.luma_motion_grid;
    atbx.contrast_motion.block_columns = atbx_contrast_blocks_x;
    atbx.contrast_motion.block_rows = atbx_contrast_blocks_y;
    atbx.ir_remap_table = atbx.ir_remap_values;
    // The zero fill would leave this factor and the one below at 0, so they are set to 1
    // explicitly.
    atbx.face_position_factor = 1.0f;
    atbx.lasting.gtm.wdr_factor = 1.0f;
    sensor_event_rings_clear(&atbx.sensor_rings);
    return &atbx;
}

}  // namespace

// With an existing toolbox only the makernote and the tuning are replaced; its buffers keep the
// sizes they were created with, and the maxima passed in are not applied. If the new tuning fails,
// the existing toolbox is destroyed and null is returned, so the caller must drop its old pointer.
extern "C" atbx_state *atbx_init(atbx_state *existing, tuning_configuration *tuning,
                                 uint32_t max_grid_width, uint32_t max_grid_height,
                                 uint32_t max_exposures, makernote *mkn, const char *mkn_key) {
    // This comes before the existing toolbox is looked at, so a call with no exposures returns
    // null and leaves that toolbox alive.
    if (max_exposures == 0) return nullptr;
    if (existing) {
        existing->makernote = mkn;
        existing->makernote_key = mkn_key;
        if (atbx_update_tuning(existing, tuning) == result_ok) return existing;
        atbx_deinit(existing);
        return nullptr;
    }
    // A zero width or height would leave grids no room; such a toolbox takes
    // no grid at all, which intake handles like any grid beyond the limits.
    const uint32_t exposures = std::min(max_exposures, atbx_exposure_limit);
    // The HDR bin count is fixed here from the tuning's sensor and the clamped exposure count. A
    // later tuning update does not resize those buffers.
    const limits lim{std::min(max_grid_width, atbx_grid_limit),
                     std::min(max_grid_height, atbx_grid_limit), exposures,
                     atbx_hdr_bins_for(atbx_config_bind(tuning).sensor, exposures)};
    atbx_state *atbx = create(lim);
    if (!atbx) return nullptr;
    // Each step runs only if the ones before it succeeded, and each mutex records its own success.
    // A failure partway thus leaves exact flags for atbx_deinit, which must not destroy a mutex
    // that was never initialised.
    bool ready = create_filters(*atbx);
    for (atbx_frame_storage *slot : atbx->storage) ready = ready && atbx_init_slot_mutexes(*slot);
    atbx->shared_mutex_ready = ready && pthread_mutex_init(&atbx->shared_mutex, nullptr) == 0;
    ready = ready && atbx->shared_mutex_ready;
    atbx->exchange_mutex_ready = ready && pthread_mutex_init(&atbx->exchange_mutex, nullptr) == 0;
    ready = ready && atbx->exchange_mutex_ready;
    atbx->face_scratch_mutex_ready =
        ready && pthread_mutex_init(&atbx->face_scratch_mutex, nullptr) == 0;
    ready = ready && atbx->face_scratch_mutex_ready;
    atbx->makernote = mkn;
    atbx->makernote_key = mkn_key;
    // Tuning comes last because it writes into the finished state. Any failure up to here takes
    // the same exit and releases what was built.
    if (!ready || atbx_update_tuning(atbx, tuning) != result_ok) {
        atbx_deinit(atbx);
        return nullptr;
    }
    return atbx;
}

// Used both at creation and for re-tuning. The tuning pointer is stored as given, so the toolbox
// does not take a copy of what it points at.
extern "C" result_code atbx_update_tuning(atbx_state *atbx, tuning_configuration *tuning) {
    if (!atbx) return result_bad_argument;
    const atbx_config config = atbx_config_bind(tuning);
    // Binding is the step that can fail, so it comes before the configuration is replaced; on an
    // error the old configuration and tuning pointer stay in place.
    if (const result_code rc = atbx_bind_tuning_block(*atbx, config); rc != result_ok) return rc;
    atbx->config = config;
    atbx->tuning = tuning;
    // The address is taken from the stored configuration, not from the local one, which is gone
    // when this function returns.
    for (atbx_frame_storage *slot : atbx->storage)
        slot->feature_flags = config.has_feature_flags ? &atbx->config.feature_flags : nullptr;
    atbx_write_tuning_records(*atbx, atbx->config);
    // The modules register their percentiles again right after.
    percentile_registry_clear(&atbx->percentiles);
    // Reset together with the registry, so that a re-tuning starts counting from zero instead of
    // adding to the previous tuning's entries.
    atbx->secondary_count = 0;
    atbx_bind_light_sources(*atbx, atbx->config);
    // Rebuilt for the new tuning when wanted; otherwise an earlier one stays.
    if (config.estimation_enabled) {
        // The earlier estimator is released first, since its pointer is overwritten by the next
        // statement.
        atbx_lse_deinit(atbx->lse);
        atbx->lse = atbx_lse_init(config.lsc, uint16_t(atbx->grid_width_max),
                                  uint16_t(atbx->grid_height_max), uint16_t(atbx->exposures_max),
                                  config.record_set);
    }
    return result_ok;
}

// Undoes creation, complete or partial. No thread may still hold a lock or read a frame, because
// both slots and their buffers disappear with the final free.
extern "C" void atbx_deinit(atbx_state *atbx) {
    if (!atbx) return;
    for (atbx_frame_storage *slot : atbx->storage) atbx_destroy_slot_mutexes(*slot);
    if (atbx->shared_mutex_ready) pthread_mutex_destroy(&atbx->shared_mutex);
    if (atbx->exchange_mutex_ready) pthread_mutex_destroy(&atbx->exchange_mutex);
    if (atbx->face_scratch_mutex_ready) pthread_mutex_destroy(&atbx->face_scratch_mutex);
    destroy_filters(*atbx);
    // The tuning buffer and the estimator are allocated outside the block. They have to go before
    // it, since the pointers to them are stored in it.
    std::free(atbx->tuning_buffer);
    atbx_lse_deinit(atbx->lse);
    // The state is the start of its block.
    std::free(atbx);
}
