// Steps of building the chromaticity characterization, shared between its
// sources.
#pragma once

#include <cstdint>

#include "core/config/chromaticity_characterization.h"
#include "core/config/t3aplus_tuning.h"
#include "platform/zo_cmc.h"

namespace zo {

// One light-source entry as the tuning holds it: CCT, then P1 to P6 in Q10.
struct light_source_entry {
    uint16_t cct;
    uint16_t pair[6][2];
};

// False (out untouched) when the table has no entry i.
bool read_light_source_entry(const awb_light_source_table &table, uint32_t i,
                             light_source_entry &out);

// The resampled pair of a corner-correction pair type inside a table point.
float *table_pair(locus_table_point &point, int32_t pair_type);
// The file position (0 = P1 .. 5 = P6) of a corner-correction pair type.
int32_t entry_pair_index(int32_t pair_type);

inline polygon_vertex vertex_of(const float p[2]) {
    return {p[0], p[1], 0.0f};
}

// The slope perpendicular to an edge's slope, with the vertical marker of
// the edge records where the edge is flat.
float perpendicular_slope(const directed_edge &edge);

// Where the line from q with the given slope, drawn to x, meets line; false
// (out untouched) when it does not.
bool cut_along_slope(const float q[2], float slope, float x, const directed_edge &line,
                     float out[2]);

// Resamples one light-source table into its slot; cumulative[k] is the base
// locus length up to base point k (M values). anchor carries the anchor
// index from table to table; entries is scratch for the table's first M
// entries, which the table holds (it is not resampled otherwise).
void resample_table(const t3aplus_tuning *tuning, chromaticity_characterization *cc, int32_t slot,
                    const float *cumulative, uint32_t entry_count, uint32_t c_min, uint32_t &anchor,
                    light_source_entry *entries);

// Band polygons of table 0 from a scratch list of 2N vertices; false when a
// band cannot be made.
bool build_bands(chromaticity_characterization *cc, polygon_vertex *scratch);
// Isotemperature lines, pair edges and tangents of table 0.
void finish_base_table(chromaticity_characterization *cc, const cmc_locus_curve *curve);
void build_extensions(chromaticity_characterization *cc, const cmc_locus_curve &curve);
void build_fast_lookup(chromaticity_characterization *cc);
void build_cct_scale(chromaticity_characterization *cc);

}  // namespace zo
