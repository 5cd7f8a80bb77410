// The grey-candidate test over a run of neighbouring cells of one grid at
// once, for the statistics pass's fast form: every cell's verdict into the
// usage map and into a mask, every cell's levels and the passing cells'
// chromaticities (or only the passing cells' count and sums), as the
// cell-by-cell test finds them; and, from the same loads, the sums of the
// frame's colour.
#pragma once

#include <cstdint>

#include "toolkit/polygon.h"
#include "zo_kvo.h"

namespace zo {

// The test's limits: a cell passes with at most `saturated` saturated
// pixels, dark < G < upper, R and B below upper, and its chromaticity inside
// the bounds (units of 1/1024; the products wrap as 32-bit integers).
struct awb_candidate_limits {
    uint32_t saturated;
    uint32_t dark, upper;
    uint32_t rg_min, bg_min, rg_max, bg_max;
};

// The test as a pass runs it over its runs: the limits, the usage map's
// value for a passing cell, and both as the vector forms read them, each in
// eight lanes, made once per pass rather than once per run.
struct awb_candidate_test {
    static constexpr uint32_t lanes = 8;
    awb_candidate_limits limits;
    uint8_t exposure;
    // The saturated count, dark and upper limits held within 0 .. 256 (a
    // level or a count is below 256, so every verdict stays), the bounds, and
    // the exposure.
    alignas(32) uint32_t saturated[lanes], dark[lanes], upper[lanes];
    alignas(32) uint32_t rg_min[lanes], bg_min[lanes], rg_max[lanes], bg_max[lanes];
    alignas(32) uint32_t pass_usage[lanes];
    // Every bound times a level below 256 stays below 2^31, so the products
    // compare as signed lanes, without the wrap.
    bool products_signed;

    awb_candidate_test(const awb_candidate_limits &limits, uint8_t exposure);
};

// Every cell of the run by its position: the levels and the verdict (bit i
// of `passing` is cell i's); and the passing cells alone, in order, `taken`
// of them: the levels as the kept weights' key, and where the key's slot
// lies. Their candidates go straight to the caller's array (below).
struct awb_candidate_run {
    static constexpr uint32_t capacity = 64;
    uint64_t passing;
    alignas(32) uint32_t r[capacity], g[capacity], b[capacity];
    alignas(32) uint32_t keep[capacity];  // all ones where the cell passes, 0 where not
    uint32_t taken;
    // The levels as the key (R | G << 8 | B << 16 | filled) and the byte
    // offset of its slot among the kept weights' slots, so that the walk
    // over the candidates adds it to the slots' address as it is.
    alignas(32) uint32_t keys[capacity], slot_offsets[capacity];
    // The keys' four bytes as floats (R, G, B and the filled bit), for the
    // weighted sums.
    alignas(32) float levels[capacity][4];
    // R, G and B of every cell with at most the saturated count and no byte
    // at 255, passing or not: the frame colour's share of the run.
    uint32_t colour_sums[3];
    // The largest R + G + B of a passing cell (0 when none passes) and the
    // first cell that has it.
    uint32_t brightest_sum, brightest_at;
};

// Tests cells[0 .. n - 1], n at most the run's capacity; usage[i] becomes
// the test's exposure when cell i passes and 255 when not. The passing cells'
// candidates {R/G, B/G, G} (R and B times the reciprocal of G) go to
// candidates[0 .. taken - 1] in order; the array has room for n, all of which
// may be written.
void awb_scan_candidates(const rgbs_cell *cells, uint32_t n, const awb_candidate_test &test,
                         uint8_t *usage, polygon_vertex *candidates, awb_candidate_run &out);

// The passing cells' count and level sums alone, for the quick grey world,
// and the frame colour's sums from the same loads: R, G and B of every cell
// with at most the saturated count and no byte at 255, passing or not.
struct awb_candidate_sums {
    uint32_t count, r, g, b;
    uint64_t colour[3];
};

// The same test of cells[0 .. n - 1] (n at most a run's capacity), adding the
// passing cells and the frame colour's cells to sums.
void awb_sum_candidates(const rgbs_cell *cells, uint32_t n, const awb_candidate_test &test,
                        uint8_t *usage, awb_candidate_sums &sums);

}  // namespace zo
