// Building and releasing the chromaticity characterization.
#include "core/config/chromaticity_characterization.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/config/chromaticity_characterization_internal.h"
#include "core/config/colour_science.h"
#include "core/config/makernote_record_ids.h"

namespace {

using namespace zo;

constexpr uint16_t awb_record_id = 260;
// One word for the CCT and two for each of the six pairs: 1 + 6 * 2 = 13.
constexpr uint32_t debug_words_per_entry = 13;
// Starting value of the search for the lowest CCT, so it is also the result when there are no
// light sources or all lie above it.
constexpr uint32_t no_light_source_cct = 25000;

// Resizes an array of the block (a new one when p is NULL) and clears it.
// On failure p keeps the old array so that it is released with the block.
template <typename T>
bool renew(T *&p, size_t n) {
    // The result goes to q first, as a failed realloc leaves the old array allocated and p must
    // still own it. n must not be zero, since realloc may then free the array and return null; the
    // build refuses counts below 2 before it gets here.
    void *q = std::realloc(p, n * sizeof(T));
    if (!q) return false;
    p = static_cast<T *>(q);
    std::memset(static_cast<void *>(p), 0, n * sizeof(T));
    return true;
}

template <typename T>
void release(T *&p) {
    std::free(p);
    // A null pointer lets a later deinit free it again without harm and a later renew allocate
    // afresh.
    p = nullptr;
}

// Scratch of one build, released on every path.
struct scratch {
    polygon_vertex *vertices = nullptr;
    float *cumulative = nullptr;
    light_source_entry *entries = nullptr;
    uint16_t *debug = nullptr;
    ~scratch() {
        std::free(vertices);
        std::free(cumulative);
        std::free(entries);
        std::free(debug);
    }
};

// Sizes the arrays for n resampled points, m base entries and the tables in use, whether the block
// is new or reused. On false some arrays are already renewed and others not, so the caller has to
// release the whole block.
bool allocate(chromaticity_characterization *cc, uint32_t n, uint32_t m, uint32_t tables,
              bool with_curve) {
    if (!renew(cc->entry_cct, m)) return false;
    for (polygon &work : cc->work_polygons) {
        // One slot more than the capacity set below: n = 64 gives 129 vertices for a capacity of
        // 128.
        if (!renew(work.vertices, 2 * size_t{n} + 1)) return false;
        work.edges = nullptr;
        work.count = 0;
        work.caller_storage = 1;  // the characterization owns the list
        work.has_edges = 0;
        work.valid = 0;
        work.capacity = static_cast<int32_t>(2 * n);
    }
    if (!renew(cc->chord_position, n) || !renew(cc->index_of_position, n) ||
        !renew(cc->index_correction, n))
        return false;
    for (uint32_t t = 0; t < CHROMATICITY_MAX_TABLES; ++t) {
        if (t < tables) {
            if (!renew(cc->table_points[t], n) || !renew(cc->locus_points[t], n)) return false;
        } else {
            // A reused block may hold arrays from a build with more tables; they would keep that
            // build's length and contents.
            release(cc->table_points[t]);
            release(cc->locus_points[t]);
        }
    }
    if (with_curve) {
        if (!renew(cc->extension_high, CHROMATICITY_EXTENSION_COUNT) ||
            !renew(cc->extension_low, CHROMATICITY_EXTENSION_COUNT))
            return false;
    } else {
        release(cc->extension_high);
        release(cc->extension_low);
    }
    return true;
}

// Writes one row per entry in table order, the CCT first and then the pairs with the table's gains
// applied. words must have room for 13 * m values.
void write_debug_record(makernote *mkn, const light_source_entry *entries,
                        const awb_light_source_table &table, uint32_t m, uint16_t *words) {
    for (uint32_t i = 0; i < m; ++i) {
        uint16_t *row = words + i * debug_words_per_entry;
        row[0] = entries[i].cct;
        for (int j = 0; j < 6; ++j) {
            for (int c = 0; c < 2; ++c) {
                const uint32_t gain = table.gains ? table.gains[i][c] : 1024u;
                // Gains have ten fractional bits, so 1024 is one and a table without gains passes
                // through unchanged. A value of 512 with a gain of 1536 gives 768.
                const uint32_t v = (uint32_t{entries[i].pair[j][c]} * gain) >> 10;
                // Saturates instead of wrapping: 50000 with a gain of 2048 gives 100000, stored as
                // 65535.
                row[1 + 2 * j + c] = static_cast<uint16_t>(std::min<uint32_t>(v, UINT16_MAX));
            }
        }
    }
    // The calibrated light-source table's record, in the same layout.
    add_record(mkn, debug_records.light_sources_after_calibration, words,
               m * debug_words_per_entry);
}

uint32_t lowest_light_source_cct(const cmc_data *cmc) {
    uint32_t c_min = no_light_source_cct;
    if (!cmc || !cmc->light_sources || !cmc->light_sources->list) return c_min;
    const cmc_light_sources &sources = *cmc->light_sources;
    for (uint32_t i = 0; i < sources.num_light_sources; ++i) {
        // The coordinates are fixed point with 16 fractional bits: 20480 becomes 0.3125.
        const float x = static_cast<float>(sources.list[i].x) / 65536.0f;
        const float y = static_cast<float>(sources.list[i].y) / 65536.0f;
        c_min = std::min(c_min, xy_to_cct_fast(x, y));
    }
    return c_min;
}

// Levels are f32: ascending, ties in table order, a NaN level after all.
bool level_before(float a, float b) {
    // Two NaN levels also end here, so neither comes before the other and the selection keeps the
    // one with the lower index.
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

}  // namespace

// Also releases a half-built block, which works because new blocks start zeroed: a pointer is
// either null or owned. The work polygons' vertex lists are freed directly because they belong to
// the block, while the bands are whole polygons.
extern "C" void chromaticity_characterization_deinit(chromaticity_characterization *cc) {
    if (!cc) return;
    std::free(cc->entry_cct);
    for (polygon &work : cc->work_polygons) std::free(work.vertices);
    std::free(cc->chord_position);
    std::free(cc->index_of_position);
    std::free(cc->index_correction);
    destroy_polygon(cc->band_12);
    destroy_polygon(cc->band_56);
    destroy_polygon(cc->band_34);
    for (uint32_t t = 0; t < CHROMATICITY_MAX_TABLES; ++t) {
        std::free(cc->table_points[t]);
        std::free(cc->locus_points[t]);
    }
    std::free(cc->extension_high);
    std::free(cc->extension_low);
    std::free(cc);
}

// Takes ownership of previous. On success that same block is rebuilt and returned; on refusal it
// is released and null comes back. Either way the caller must replace its old pointer with the
// result.
extern "C" chromaticity_characterization *chromaticity_characterization_init(
    const cmc_data *cmc, const t3aplus_tuning *tuning, chromaticity_characterization *previous,
    makernote *mkn) {
    auto refuse = [&](chromaticity_characterization *cc) -> chromaticity_characterization * {
        chromaticity_characterization_deinit(cc);
        return nullptr;
    };
    if (!tuning || !tuning->awb_light_source_tables || tuning->awb.record_id != awb_record_id ||
        tuning->awb_light_source_table_count == 0)
        return refuse(previous);
    const awb_light_source_table &base = tuning->awb_light_source_tables[0];
    // A table without entries counts as empty, so the size check below refuses it.
    const uint32_t m = base.entries ? base.entry_count : 0;
    const uint32_t n = tuning->awb.locus_point_count;
    // Resampling divides the base locus into N - 1 steps.
    if (m < 2 || n < 2) return refuse(previous);
    const uint32_t tables =
        std::min<uint32_t>(tuning->awb_light_source_table_count, CHROMATICITY_MAX_TABLES);
    const cmc_locus_curve *curve = cmc ? cmc->locus_curve : nullptr;

    scratch s;
    s.vertices = static_cast<polygon_vertex *>(std::malloc(2 * size_t{n} * sizeof(polygon_vertex)));
    s.cumulative = static_cast<float *>(std::malloc(m * sizeof(float)));
    s.entries = static_cast<light_source_entry *>(std::malloc(m * sizeof(light_source_entry)));
    s.debug = static_cast<uint16_t *>(std::malloc(m * debug_words_per_entry * sizeof(uint16_t)));
    chromaticity_characterization *cc = previous;
    // Zeroed memory matters: renew passes these pointers to realloc, and deinit frees them if a
    // later step fails.
    if (!cc) cc = static_cast<chromaticity_characterization *>(std::calloc(1, sizeof(*cc)));
    if (!s.vertices || !s.cumulative || !s.entries || !s.debug || !cc) return refuse(cc);
    destroy_polygon(cc->band_12);
    destroy_polygon(cc->band_56);
    destroy_polygon(cc->band_34);
    // Cleared before the first step that can fail, or refuse would destroy the old bands a second
    // time.
    cc->band_12 = cc->band_56 = cc->band_34 = nullptr;
    if (!allocate(cc, n, m, tables, curve != nullptr)) return refuse(cc);
    cc->point_count = n;
    cc->extension_count = CHROMATICITY_EXTENSION_COUNT;
    cc->table_count = tables;
    std::fill(std::begin(cc->table_level), std::end(cc->table_level), 0.0f);
    cc->origin[0] = cc->origin[1] = 0.0f;
    cc->chord = directed_edge{};

    // Base locus: table 0 backwards, so that it runs from low to high CCT.
    for (uint32_t i = 0; i < m; ++i) read_light_source_entry(base, i, s.entries[i]);
    float previous_point[2] = {0.0f, 0.0f};
    for (uint32_t k = 0; k < m; ++k) {
        const light_source_entry &e = s.entries[m - 1 - k];
        cc->entry_cct[k] = e.cct;
        // The mean of pairs 4 and 5, scaled by 1/1024: dividing the sum by 2048 does both. Values
        // 600 and 680 give 1280 / 2048 = 0.625.
        const float point[2] = {(float(e.pair[4][0]) + e.pair[5][0]) / 2048.0f,
                                (float(e.pair[4][1]) + e.pair[5][1]) / 2048.0f};
        // Length along the locus up to entry k, so the last element is the total length.
        s.cumulative[k] = k == 0 ? 0.0f
                                 : s.cumulative[k - 1] + std::hypot(point[0] - previous_point[0],
                                                                    point[1] - previous_point[1]);
        previous_point[0] = point[0];
        previous_point[1] = point[1];
    }
    write_debug_record(mkn, s.entries, base, m, s.debug);
    // n points include both ends, hence n - 1 steps: a length of 0.8 with n = 65 gives steps of
    // 0.0125.
    cc->step_length = s.cumulative[m - 1] / static_cast<float>(n - 1);

    const uint32_t c_min = lowest_light_source_cct(cmc);
    bool done[CHROMATICITY_MAX_TABLES] = {};
    bool mirrored[CHROMATICITY_MAX_TABLES] = {};
    uint32_t anchor = 0;
    // Takes the tables in ascending level by picking the lowest one left in each round; t ==
    // tables means none is picked yet. Levels 30, 10, 20 are handled in the order 1, 2, 0, while
    // results stay under the table's own index.
    for (uint32_t round = 0; round < tables; ++round) {
        uint32_t t = tables;
        for (uint32_t i = 0; i < tables; ++i) {
            if (done[i]) continue;
            if (t == tables || level_before(tuning->awb_light_source_tables[i].level,
                                            tuning->awb_light_source_tables[t].level))
                t = i;
        }
        done[t] = true;
        const awb_light_source_table &table = tuning->awb_light_source_tables[t];
        cc->table_level[t] = table.level;
        // Every table is resampled at table 0's entries by index; one that
        // holds fewer cannot be, and stands in as a copy of table 0.
        if (!table.entries || table.entry_count < m) {
            // Only marked here, because table 0 may come later in level order. Table 0 itself
            // cannot be marked: its count is m, and m >= 2 implies that it has entries. The level
            // stored above remains the table's own.
            mirrored[t] = true;
            continue;
        }
        resample_table(tuning, cc, static_cast<int32_t>(t), s.cumulative, m, c_min, anchor,
                       s.entries);
    }

    if (!build_bands(cc, s.vertices)) return refuse(cc);
    finish_base_table(cc, curve);
    if (curve) build_extensions(cc, *curve);
    build_fast_lookup(cc);
    build_cct_scale(cc);
    // Copying comes last so that the copies include whatever the steps above wrote to table 0.
    // Until then a mirrored table's arrays hold the zeros from renew, so code placed earlier must
    // not rely on them.
    for (uint32_t t = 1; t < tables; ++t) {
        if (!mirrored[t]) continue;
        std::memcpy(cc->table_points[t], cc->table_points[0], n * sizeof(locus_table_point));
        std::memcpy(cc->locus_points[t], cc->locus_points[0], n * sizeof(locus_point));
    }
    return cc;
}
