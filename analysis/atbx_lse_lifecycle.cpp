// Creation and destruction of light-source estimation: the state, its arrays
// and the 96 window blocks in one zero-filled block measured and carved by the
// same walk.
#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "analysis/atbx_carve.h"
#include "analysis/atbx_lse_samples.h"
#include "analysis/atbx_lse_state.h"
#include "core/config/t3aplus_tuning.h"

const uint16_t lse_zone_weights_tall[lse_zone_table_cells] = {4, 2, 2, 4, 2, 1, 1, 2, 2, 1, 1, 2,
                                                              2, 1, 1, 2, 2, 1, 1, 2, 4, 2, 2, 4};
const uint16_t lse_zone_weights_wide[lse_zone_table_cells] = {4, 2, 2, 2, 2, 4, 2, 1, 1, 1, 1, 2,
                                                              2, 1, 1, 1, 1, 2, 4, 2, 2, 2, 2, 4};

namespace {

// A record asking for more than this is refused rather than allocated.
constexpr uint64_t k_block_limit = uint64_t{256} << 20;
// Gains whose 1.0 still fits their 16 bits.
constexpr uint16_t k_fraction_bits_max = 15;

struct sizes {
    uint16_t n;
    uint32_t cells;        // W x H
    uint32_t table_cells;  // M
    uint32_t crop_cells;   // of the characterization's tables: a crop lies within them
    uint32_t exposures;
    uint32_t reshaded;
    uint32_t lux_points;
};

void carve(atbx_carver &c, const sizes &s, lse_state **out) {
    lse_state *st = c.take<lse_state>();
    int32_t *vote_sums = c.take<int32_t>(s.n);
    uint16_t *rescaled = c.take<uint16_t>(size_t{s.n} * 4 * s.cells);
    float *planes[lse_exposure_limit] = {};
    for (uint32_t e = 0; e < s.reshaded; ++e) planes[e] = c.take<float>(lse_plane_room(s.cells));
    lse_rgb *sample_grid = c.take<lse_rgb>(s.cells);
    uint16_t *crop_scratch = c.take<uint16_t>(s.crop_cells);
    float *ratios = c.take<float>(s.exposures);
    float *reset = c.take<float>(s.n);
    float *samples_rg = c.take<float>(s.cells);
    float *samples_bg = c.take<float>(s.cells);
    int32_t *sample_index = c.take<int32_t>(s.cells);
    float *sample_weights = c.take<float>(s.cells);
    uint16_t *votes = c.take<uint16_t>(s.n);
    int32_t *lux = c.take<int32_t>(s.lux_points);
    int32_t *low = c.take<int32_t>(s.lux_points);
    int32_t *high = c.take<int32_t>(s.lux_points);
    // The window records, which creation writes, side by side ahead of their
    // arrays, which only a frame writes: creation maps two pages of the fresh
    // block for them instead of all of it.
    lse_block *blocks[lse_window_limit];
    for (lse_block *&b : blocks) b = c.take<lse_block>();
    for (lse_block *b : blocks) {
        lse_block arrays{};
        for (float **array :
             {&arrays.score, &arrays.axis_alignment, &arrays.elongation, &arrays.minor_variance,
              &arrays.distance_measure, &arrays.locus_distance, &arrays.mired_scale})
            *array = c.take<float>(s.n);
        // Measuring hands out no memory to wire.
        if (b) *b = arrays;
    }
    if (!st) return;
    std::copy(std::begin(blocks), std::end(blocks), st->blocks);
    st->vote_sums = vote_sums;
    st->rescaled_tables = rescaled;
    std::copy(std::begin(planes), std::end(planes), st->sample_planes);
    for (uint32_t e = 0; e < lse_exposure_limit; ++e)
        st->reshaded_grids[e] = reinterpret_cast<lse_rgb *>(planes[e]);
    st->sample_grid = sample_grid;
    st->crop_scratch = crop_scratch;
    st->exposure_ratios = ratios;
    st->reset_scores = reset;
    st->samples = {samples_rg, samples_bg};
    st->sample_index = sample_index;
    st->sample_weights = sample_weights;
    st->candidate_votes = votes;
    st->lux_points = lux;
    st->cct_low = low;
    st->cct_high = high;
    *out = st;
}

// Lux limits of the white-balance record, ascending by lux.
void copy_lux_limits(lse_state &st, const t3aplus_tuning *tuning) {
    for (uint32_t i = 0; i < st.lux_point_count; ++i) {
        const zo::awb_lux_row &row = tuning->awb_lux_rows[i];
        st.lux_points[i] = int32_t(std::min<uint32_t>(row.lux, INT32_MAX));
        st.cct_low[i] = row.cct_low;
        st.cct_high[i] = row.cct_high;
    }
}

uint32_t lux_point_count(const t3aplus_tuning *tuning) {
    return tuning && tuning->awb_lux_rows ? tuning->awb.lux_row_count : 0;
}

}  // namespace

extern "C" lse_state *atbx_lse_init(const cmc_lsc *lsc, uint16_t grid_width, uint16_t grid_height,
                                    uint16_t exposures, const t3aplus_tuning *tuning) {
    if (!lsc || !lsc->light_sources || lsc->num_light_sources == 0) return nullptr;
    if (lsc->width == 0 || lsc->height == 0) return nullptr;
    // The results and the candidate sort hold 24; later light sources get no
    // estimate.
    const uint16_t n = std::min(lsc->num_light_sources, lse_light_source_limit);
    for (uint16_t i = 0; i < n; ++i)
        if (lsc->light_sources[i].fraction_bits > k_fraction_bits_max) return nullptr;
    const uint64_t table_cells =
        uint64_t{std::max(grid_width, lsc->width)} * std::max(grid_height, lsc->height);
    const uint64_t cells = uint64_t{grid_width} * grid_height;
    const sizes s{n,
                  uint32_t(std::min<uint64_t>(cells, UINT32_MAX)),
                  uint32_t(std::min<uint64_t>(table_cells, UINT32_MAX)),
                  uint32_t{lsc->width} * lsc->height,
                  exposures,
                  std::min<uint32_t>(exposures, lse_exposure_limit),
                  lux_point_count(tuning)};
    // Measured in 64 bits first: the carving's sizes then cannot wrap.
    const uint64_t rough = cells * (uint64_t{n} * 8 + 52) +
                           (cells + lse_plane_block) * sizeof(lse_rgb) * s.reshaded +
                           table_cells * 2 + uint64_t{s.lux_points} * 12;
    if (rough > k_block_limit) return nullptr;

    atbx_carver measure;
    lse_state *unused = nullptr;
    carve(measure, s, &unused);
    auto *bytes = static_cast<uint8_t *>(std::calloc(1, measure.used()));
    if (!bytes) return nullptr;
    atbx_carver carver(bytes);
    lse_state *st = nullptr;
    carve(carver, s, &st);

    std::fill(std::begin(st->type_index), std::end(st->type_index), lse_no_light_source);
    for (uint16_t i = 0; i < n; ++i) {
        // Codes outside 1..24 have no entry and so no partners.
        const uint32_t t = lsc->light_sources[i].light_id;
        if (t >= 1 && t <= lse_type_code_limit) st->type_index[t - 1] = uint8_t(i);
        st->fraction_bits[i] = uint8_t(lsc->light_sources[i].fraction_bits);
        st->type_codes[i] = t;
    }
    std::fill_n(st->exposure_ratios, exposures, 1.0f);
    std::fill_n(st->reset_scores, n, lse_reset_score);
    st->light_source_count = n;
    st->row_step = st->col_step = 0.5f;
    st->zone_weights = lsc->height >= lsc->width ? lse_zone_weights_tall : lse_zone_weights_wide;
    st->grid_cells_max = s.cells;
    st->table_cells_max = s.table_cells;
    st->table_width = lsc->width;
    st->table_height = lsc->height;
    st->exposure_count = exposures;
    st->reshaded_count = s.reshaded;
    st->lux_point_count = s.lux_points;
    copy_lux_limits(*st, tuning);
    return st;
}

extern "C" void atbx_lse_deinit(lse_state *state) {
    // The state is the start of its block.
    std::free(state);
}
