// Synthetic AWB light-source tables for the chromaticity characterization:
// a smooth sensor locus in R/G, B/G with isotemperature pairs across it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/config/t3aplus_tuning.h"

namespace zo_test {

// R/G, B/G of the synthetic sensor at a CCT: R/G falls and B/G rises with
// the temperature.
std::array<float, 2> synthetic_locus(float cct);

struct locus_tuning_layout {
    uint16_t point_count = 16;
    // Entry CCTs of every table, falling as the tuning lists them.
    std::vector<uint16_t> ccts = {7500, 6500, 5500, 4500, 3700, 3000, 2500};
    std::vector<float> levels = {0.0f};  // one per table
    // Q10 gain pair of every entry, per table; unity when absent.
    std::vector<std::array<uint16_t, 2>> table_gain = {};
    // R/G, B/G of the entries' locus point at a CCT.
    std::array<float, 2> (*locus)(float cct) = synthetic_locus;
    // Half the distance across the locus of the pairs P1/P2, P3/P4, P5/P6.
    std::array<float, 3> half_widths = {0.03f, 0.02f, 0.01f};
};

// The 26-byte light-source entries of one AWB table, in the file layout: per
// CCT (falling, as the tuning lists them) the CCT and the pairs P1..P6 in Q10,
// the pairs straddling the locus along its normal, P1 to P2 running so that
// hotter points lie to their left.
std::vector<uint8_t> locus_entries(const std::vector<uint16_t> &ccts,
                                   const std::function<std::array<float, 2>(float cct)> &locus,
                                   const std::array<float, 3> &half_widths = {0.03f, 0.02f, 0.01f});

// A tuning record set holding only the AWB record's locus part.
class locus_tuning {
public:
    explicit locus_tuning(const locus_tuning_layout &layout = {});
    locus_tuning(const locus_tuning &) = delete;
    locus_tuning &operator=(const locus_tuning &) = delete;

    t3aplus_tuning *get() { return &set_; }
    // Keeps the first count entries of a table.
    void truncate(unsigned table, uint16_t count);

private:
    t3aplus_tuning set_{};
    std::vector<zo::awb_light_source_table> tables_;
    std::vector<std::vector<uint8_t>> entries_;
    std::vector<std::vector<std::array<uint16_t, 2>>> gains_;
};

}  // namespace zo_test
