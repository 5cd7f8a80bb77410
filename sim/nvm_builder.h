// Builds NVM byte blocks in the library's NVM format from a readable
// description, with knobs that break them in the ways a bad NVM can.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace zo_test {

struct nvm_light_source {
    uint8_t x_code = 0;
    uint8_t y_code = 0;
    std::array<uint16_t, 4> channel{};  // raster order of the NVM colour order
};

struct nvm_description {
    uint16_t version = 1;
    bool has_lens_positions = true;
    uint8_t af_valid = 1;
    int16_t macro = 400;
    int16_t infinity = 150;
    bool has_light_sources = true;
    std::vector<nvm_light_source> light_sources;

    // Faults: a stored light-source count other than the list's size, a total
    // size other than the true one, extra section bits, bytes appended after
    // the sections (counted in the total) and the block cut short or padded
    // after building (padding not counted in the total).
    std::optional<uint8_t> stored_count;
    std::optional<uint32_t> stored_total;
    uint16_t extra_section_bits = 0;
    uint32_t appended = 0;
    uint32_t cut = 0;
    uint32_t padding = 0;
};

std::vector<uint8_t> build_nvm(const nvm_description &d);

}  // namespace zo_test
