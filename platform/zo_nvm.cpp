/*
 * Turns a stored block into one heap-allocated nvm_data, or null if the block is refused. The
 * header is checked first, then the sections its bits announce are read in a fixed order, lens
 * before light sources, from one advancing reader. The caller releases the result with
 * zo_nvm_deinit.
 */
#include "platform/zo_nvm.h"

#include <cstdlib>

#include "toolkit/byte_reader.h"

namespace {

constexpr uint32_t header_size = 12;
constexpr uint16_t section_lens = 1u << 0;
constexpr uint16_t section_light_sources = 1u << 1;

bool read_lens_positions(zo::byte_reader &in, nvm_data &out) {
    uint8_t reserved = 0;
    in.read(out.af_valid);
    in.read(reserved);
    in.read(out.lens_positions[0]);
    in.read(out.lens_positions[1]);
    if (!in.ok()) return false;
    // These point into the same structure, so a plain copy of it would still refer to the
    // original's positions.
    out.lens_position_macro = &out.lens_positions[0];
    out.lens_position_infinity = &out.lens_positions[1];
    return true;
}

bool read_light_sources(zo::byte_reader &in, nvm_data &out) {
    uint8_t count = 0, reserved = 0;
    if (!in.read(count) || !in.read(reserved)) return false;
    // Must come before the reads below, which write count entries into each array.
    if (count > ZO_NVM_MAX_LIGHT_SOURCES) return false;
    in.read_bytes(out.x_code, count);
    in.read_bytes(out.y_code, count);
    // Values are stored channel by channel: with count 3, three for the first channel, then three
    // for the next.
    for (auto &channel : out.channel)
        for (uint8_t i = 0; i < count; ++i) in.read(channel[i]);
    out.light_source_count = count;
    return in.ok();
}

bool parse(const binary_data &nvm, nvm_data &out) {
    const zo::byte_reader block(nvm.data, nvm.size);
    const auto magic = block.peek<uint32_t>(0);
    const auto version = block.peek<uint16_t>(4);
    const auto sections = block.peek<uint16_t>(6);
    const auto total = block.peek<uint32_t>(8);
    if (!magic || !version || !sections || !total) return false;
    if (*magic != ZO_NVM_MAGIC || *version == 0) return false;
    // An unknown bit refuses the block whatever its version: sections 4 leaves 4 after the mask.
    if (*sections & ~(section_lens | section_light_sources)) return false;
    if (*total < header_size || *total > block.size()) return false;

    zo::byte_reader body = block.sub(header_size, *total - header_size);
    if ((*sections & section_lens) && !read_lens_positions(body, out)) return false;
    if ((*sections & section_light_sources) && !read_light_sources(body, out)) return false;
    // A first-version block with bytes left over disagrees with its own size.
    return *version > 1 || body.remaining() == 0;
}

}  // namespace

extern "C" {

nvm_data *zo_nvm_parse(const binary_data *nvm) {
    if (!nvm || !nvm->data || nvm->size == 0) return nullptr;
    // Zeroed memory leaves an absent section with null pointers or a zero count.
    auto *out = static_cast<nvm_data *>(std::calloc(1, sizeof(nvm_data)));
    if (!out) return nullptr;
    if (!parse(*nvm, *out)) {
        std::free(out);
        return nullptr;
    }
    return out;
}

void zo_nvm_deinit(nvm_data *nvm) {
    std::free(nvm);
}

}  // extern "C"
