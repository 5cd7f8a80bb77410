// The analysis toolbox's state, private to analysis/: two frame slots, each
// with its copies of a frame's statistics, its cache of analyses with their
// fourteen mutexes and its own working buffers, all carved out of the one
// block atbx_init allocates; the tuning-derived buffers live in a second
// block that every tuning bind reallocates.
#pragma once

#include <pthread.h>

#include <array>
#include <cstdint>

#include "analysis/atbx_config.h"
#include "analysis/atbx_faces.h"
#include "analysis/atbx_module.h"
#include "analysis/atbx_sensor_events.h"
#include "analysis/frame_exchange.h"
#include "analysis/percentile_registry.h"
#include "toolkit/region_fill.h"
#include "toolkit/temporal_filter.h"

typedef struct lse_state lse_state;

inline constexpr uint32_t atbx_slot_count = 2;
inline constexpr uint32_t atbx_nonflash_slot = 0;
inline constexpr uint32_t atbx_flash_slot = 1;
inline constexpr uint32_t atbx_face_limit = ATBX_FACES_MAX;
inline constexpr uint32_t atbx_flash_limit = 2;
inline constexpr uint32_t atbx_histogram_bins = 256;
inline constexpr uint32_t atbx_hdr_histogram_bins = 4096;
inline constexpr uint32_t atbx_roi_limit = 20;
inline constexpr uint32_t atbx_depth_header_size = 16;
inline constexpr uint32_t atbx_contrast_blocks_x = 8;
inline constexpr uint32_t atbx_contrast_blocks_y = 6;
inline constexpr uint32_t atbx_skin_filter_count = 10;
// One more than the light sources: a remap marks the entry after the last
// value it wrote.
inline constexpr uint32_t atbx_ir_remap_size = 16;

static_assert(ATBX_PERCENTILES == percentile_fractions_max);

// What each mutex of a slot guards.
enum atbx_mutex : uint8_t {
    atbx_mutex_total_exposure = 0,
    atbx_mutex_lux = 1,
    atbx_mutex_spare_2 = 2,
    atbx_mutex_frame_analysis = 3,  // and the HDR frame analysis
    atbx_mutex_spare_4 = 4,
    atbx_mutex_contrast_motion = 5,
    atbx_mutex_luma_motion = 6,
    atbx_mutex_faces = 7,  // and the HDR faces
    atbx_mutex_spare_8 = 8,
    atbx_mutex_uncorrected_grids = 9,
    atbx_mutex_ir = 10,
    atbx_mutex_uncorrected_luma = 11,
    atbx_mutex_stable_face = 12,
    atbx_mutex_face_backlight = 13,
    atbx_mutex_count = 14
};

// The one order of a slot's mutexes: a thread that holds one takes only those
// after it (the stable face takes the faces, the faces the frame analysis, the
// lux level the total exposure and then the frame analysis). Intake takes all
// of them in this order. Mutexes of different slots never nest.
inline constexpr std::array<uint8_t, atbx_mutex_count> atbx_lock_order = {13, 12, 11, 10, 9, 8, 7,
                                                                          6,  5,  4,  2,  1, 0, 3};

// The cached analyses of one exposure of a frame.
struct atbx_exposure_analysis {
    uint8_t exposure_done;
    uint8_t analysis_done;
    // The frame histogram's r, g, b and sum and the sum percentiles are in:
    // an analysis of the levels alone leaves them to its first reader.
    uint8_t channels_done;
    uint8_t faces_done;
    uint8_t uncorrected_ready;  // the RGBS grid came uncorrected and was kept aside
    // The shading copy stands ready at the grid's size for the grid's
    // division, which waits for its first reader (atbx_shading_removal.h).
    uint8_t uncorrected_pending;
    uint8_t uncorrected_luma_done;
    uint8_t corrected_ready;     // the frame analysis filled the corrected levels
    float corrected_colour[12];  // with these gains (G, R, B) and matrix
    uint32_t total_exposure;
    frame_analysis analysis;
    atbx_uncorrected_luma uncorrected_luma;
    face_analysis faces;
};

// The cache's record of one frame, cleared whole when the slot takes a new one.
struct atbx_frame_results {
    uint8_t lux_done;
    uint8_t lux_under_two_exposure_mode;  // AE's mode was on when the lux was made
    uint8_t hdr_done;
    uint8_t hdr_faces_done;
    uint8_t contrast_motion_done;
    uint8_t luma_motion_done;
    uint8_t hdr_uncorrected_ready;  // the HDR grid came uncorrected and was kept aside
    uint8_t ir_done;
    uint8_t stable_face_done;
    uint8_t backlight_done;
    float lux;
    int32_t roi_count;
    frame_analysis hdr_analysis;
    atbx_ir_analysis ir_analysis;
    uint8_t luma_motion_level;
    float luma_change;
    float luma_mean;
    uint8_t contrast_motion_level;
    face_analysis hdr_faces;
};

struct atbx_exposure_buffers {
    kvo_histogram *frame_histogram;
    kvo_histogram *weighted_histogram;  // also receives the caller's histogram
    // The caller's histogram as the frame analysis shows it: its luma stands in
    // for the channel sum. A view, so the buffer keeps its own sum array.
    kvo_histogram caller_view;
    uint8_t *mask;
    uint8_t *luminance_grid;
    // Per cell, the weighted histogram's R, G and B bins: the levels after
    // white balance and colour correction, which the region and face
    // histograms count again.
    uint8_t *corrected[3];
    kvo_histogram *uncorrected_histogram;  // luma of the shading-removed grid
};

// The working buffers of one slot's analyses. Each slot has its own, so that
// an analysis of one slot's frame never overwrites what the other's computed.
struct atbx_slot_buffers {
    atbx_exposure_buffers exposures[atbx_exposure_limit];
    kvo_histogram *hdr_histograms[2];
    uint8_t *previous_luminance_grid;              // of scene-change detection
    uint32_t (*roi_bins)[3][atbx_histogram_bins];  // atbx_roi_limit entries
    atbx_roi_entry roi_entries[atbx_roi_limit];    // their arrays in roi_bins
    atbx_ir_histogram ir_histogram;
    uint32_t ir_counts[atbx_histogram_bins];
    // The face analyses: entries per exposure (their masks are the exposures'
    // `mask`) and of the HDR grid, with the HSV image and the seed stack they
    // share. Those two are scratch that an analysis rewrites whole, one pair
    // for both slots, held under the toolbox's face_scratch_mutex. The stack
    // holds a seed per grid cell.
    face_entry *face_entries[atbx_exposure_limit];  // atbx_face_limit each
    face_entry *hdr_face_entries;
    uint8_t *hdr_mask;
    float *hsv_image;  // hue, saturation, value per cell
    fill_seed *seed_stack;
    uint32_t seed_capacity;
};

struct atbx_frame_cache {
    pthread_mutex_t mutexes[atbx_mutex_count];
    atbx_state *atbx;
    atbx_exposure_analysis *exposure_analyses;
    atbx_slot_buffers *buffers;
    uint8_t stable_face;  // survives a reset
    float backlight;      // survives a reset
    atbx_frame_results results;
};

// An AE weight grid: width in the low 16 bits of size, height in the high.
struct atbx_weight_grid {
    uint32_t size;
    uint8_t *values;  // grid_width_max x grid_height_max
};

struct atbx_exposure_copies {
    exposure_parameters parameters;
    sensor_units units;
    rgbs_grid rgbs;
    rgbs_grid rgbs_uncorrected;
    af_grid af;
    int32_t *af_responses[2];  // the arrays carved for af, which intake may leave NULL
};

// One frame slot: the copies of a frame's statistics, the frame, its cache and
// the buffers of its analyses.
struct atbx_frame_storage {
    atbx_exposure_copies exposures[atbx_exposure_limit];
    hdr_rgbs_grid hdr;
    hdr_rgbs_grid hdr_uncorrected;
    depth_grid depth[atbx_exposure_limit];
    uint8_t depth_headers[atbx_exposure_limit][atbx_depth_header_size];
    face_state faces;
    face_record face_records[atbx_face_limit];
    flash_result flash[atbx_flash_limit];
    statistics_aux_record aux;
    awb_results awb;
    pa_results_v1 pa;
    pa_acm_set acm;  // the advanced colour matrices pa names until the adaptor's arrive
    // The analysis feature bits of the tuning, or NULL; bound in both slots,
    // slot 0's read.
    const uint32_t *feature_flags;

    // In the tuning block, carved again at every bind. The lens-shading tables
    // of this slot's frames: NULL without a characterization shading record.
    shading_table_set *shading;
    uint16_t *shading_scratch;
    uint32_t shading_capacity;  // values each table and the scratch hold
    ir_grid *ir;                // IR sensors only

    // The AE weights at the RGBS grid size, and as last given.
    atbx_weight_grid weight_grid;
    uint32_t raw_weight_size;
    uint8_t *raw_weight_grid;

    atbx_frame frame;
    frame_exchange exchange;  // what the modules leave each other in this frame
    atbx_exposure_slot exposure_slots[atbx_exposure_limit];
    atbx_frame_cache cache;
    atbx_exposure_analysis exposure_analyses[atbx_exposure_limit];
    atbx_slot_buffers buffers;
    uint32_t mutexes_ready;  // initialised, to be destroyed
};

struct atbx_contrast_motion {
    uint32_t block_columns;
    uint32_t block_rows;
    uint32_t block_values[atbx_contrast_blocks_x * atbx_contrast_blocks_y];
    temporal_filter *filter;
    uint32_t grid_width;  // AF grid the block values were taken from
    uint32_t grid_height;
};

struct atbx_luma_motion {
    uint8_t *previous_grid;  // grid_width_max x grid_height_max
    temporal_filter *filter;
    uint32_t grid_width;  // of the last computation
    uint32_t grid_height;
};

// The skin-type record and what it points to.
struct atbx_skin_type {
    temporal_filter *face_filters[atbx_skin_filter_count];
    uint8_t face_scores[atbx_skin_filter_count];
    skin_type_record record;
};

// Where the first face was when it last moved and when the caller's detector
// last gave a fresh detection.
struct atbx_stable_face {
    int32_t reference_rect[4];
    int32_t reference_angles[2];
    uint64_t reference_time;
    uint32_t stable_count;
    uint8_t latched;
    float update_luma;
    uint32_t update_exposure;
    uint64_t update_time;
    int32_t update_rect[4];
};

struct atbx_state {
    uint8_t *tuning_buffer;
    tuning_configuration *tuning;
    atbx_frame_storage *storage[atbx_slot_count];
    atbx_frame *frames[atbx_slot_count];
    lasting_exchange lasting;  // what the modules leave each other beyond a frame
    uint32_t last_slot;
    uint32_t grid_width_max;
    uint32_t grid_height_max;
    uint32_t exposures_max;
    // Bins of each HDR histogram, frame and face (atbx_hdr_bins_for at
    // creation).
    uint32_t hdr_bins_max;
    percentile_registry percentiles;
    atbx_contrast_motion contrast_motion;
    atbx_luma_motion luma_motion;
    temporal_filter *lux_filter;
    atbx_skin_type skin_type;
    atbx_stable_face stable_face;
    struct makernote *makernote;
    const char *makernote_key;
    sensor_event_rings sensor_rings;
    lse_state *lse;
    float light_source_points[atbx_light_source_limit][2];
    float secondary_points[atbx_light_source_limit][2];
    float *ir_remap_table;  // NULL once a remap failed
    uint32_t secondary_count;
    float face_position_factor;
    temporal_filter *backlight_filter;

    atbx_config config;           // of the configuration bound last
    uint32_t light_source_count;  // points bound
    float ir_remap_values[atbx_ir_remap_size];

    // What the runs of both slots reach (the lux filter, both motion
    // histories, the stable-face tracker, the backlight filter, the skin-type
    // record, the face position factor) and the frame the runs read: one
    // mutex of the toolbox's own, so that a slot's runs may go on while the
    // other slot takes a frame. Held only around those, taking nothing else.
    pthread_mutex_t shared_mutex;
    uint8_t shared_mutex_ready;
    atbx_frame *current_frame;
    // The records the modules leave each other (the slots' and the lasting
    // ones): a writer publishes a record whole and a reader copies it whole
    // under this mutex (analysis/frame_exchange.h), so that a run on another
    // thread never sees one half written. Held only for that copy, taking
    // nothing else, so that it may be taken under any other.
    pthread_mutex_t exchange_mutex;
    uint8_t exchange_mutex_ready;
    // The faces' HSV image and seed stack, one pair for both slots' face
    // analyses, which may run at once: an analysis holds this mutex from its
    // HSV image to its last face, taken under its slot's faces mutex and
    // before whatever it takes inside (the frame analysis's). Only a face
    // analysis takes it, and none waits for a faces mutex while it holds it.
    pthread_mutex_t face_scratch_mutex;
    uint8_t face_scratch_mutex_ready;
};

// The toolbox a frame belongs to, or NULL.
inline atbx_state *atbx_of(const atbx_frame *frame) {
    return frame && frame->cache ? frame->cache->atbx : nullptr;
}

inline void atbx_set_identity(float (&m)[9]) {
    for (float &v : m) v = 0.0f;
    m[0] = m[4] = m[8] = 1.0f;
}

// Cells a grid buffer of the toolbox holds.
inline uint32_t atbx_grid_capacity(const atbx_state &atbx) {
    return atbx.grid_width_max * atbx.grid_height_max;
}

// Holds a mutex for the life of the scope.
class atbx_held_mutex {
public:
    explicit atbx_held_mutex(pthread_mutex_t &m) : mutex_(&m) { pthread_mutex_lock(mutex_); }
    ~atbx_held_mutex() { pthread_mutex_unlock(mutex_); }
    atbx_held_mutex(const atbx_held_mutex &) = delete;
    atbx_held_mutex &operator=(const atbx_held_mutex &) = delete;

private:
    pthread_mutex_t *mutex_;
};

// One mutex of a frame's cache, for an analysis of that frame.
struct atbx_analysis_lock : atbx_held_mutex {
    atbx_analysis_lock(atbx_frame &frame, atbx_mutex which)
        : atbx_held_mutex(frame.cache->mutexes[which]) {}
};

// The toolbox's own mutex, for state that both slots' runs reach.
struct atbx_shared_lock : atbx_held_mutex {
    explicit atbx_shared_lock(atbx_state &atbx) : atbx_held_mutex(atbx.shared_mutex) {}
};

// The toolbox's mutex of the faces' scratch, for a face analysis.
struct atbx_face_scratch_lock : atbx_held_mutex {
    explicit atbx_face_scratch_lock(atbx_state &atbx) : atbx_held_mutex(atbx.face_scratch_mutex) {}
};

// The toolbox's exchange mutex, for a copy into or out of an exchange record.
struct atbx_exchange_lock : atbx_held_mutex {
    explicit atbx_exchange_lock(atbx_state &atbx) : atbx_held_mutex(atbx.exchange_mutex) {}
};

// The fourteen mutexes of a slot: made at creation (false when one cannot be,
// with those made counted for destruction), taken and released by intake.
bool atbx_init_slot_mutexes(atbx_frame_storage &slot);
void atbx_destroy_slot_mutexes(atbx_frame_storage &slot);
void atbx_lock_slot(atbx_frame_cache &cache);
void atbx_unlock_slot(atbx_frame_cache &cache);

// Binds the tuning-derived buffers and values of a configuration; 4 when the
// tuning block cannot be had (everything then stays as it was).
result_code atbx_bind_tuning_block(atbx_state &atbx, const atbx_config &config);

// Debug records of a tuning bind: the light sources' colour matrices and the
// advanced colour matrices of the characterization and of the tuning.
void atbx_write_tuning_records(const atbx_state &atbx, const atbx_config &config);

// Binds the light-source points of the colour weighting and remaps their IR
// values; a failed remap leaves the IR table NULL for good.
void atbx_bind_light_sources(atbx_state &atbx, const atbx_config &config);
