/*
 * Serialises an NVM description low byte first: a 12-byte header, then the lens and light-source
 * sections where present. The total size is patched in once the length is known, and the fault
 * knobs act around that step in a fixed order.
 */
#include "sim/nvm_builder.h"

#include <algorithm>

#include "platform/zo_nvm.h"

namespace zo_test {

namespace {

void put(std::vector<uint8_t> &out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> build_nvm(const nvm_description &d) {
    std::vector<uint8_t> out;
    const uint16_t sections = static_cast<uint16_t>(
        (d.has_lens_positions ? 1 : 0) | (d.has_light_sources ? 2 : 0) | d.extra_section_bits);
    put(out, ZO_NVM_MAGIC, 4);
    put(out, d.version, 2);
    put(out, sections, 2);
    put(out, 0, 4);  // total, patched below
    if (d.has_lens_positions) {
        put(out, d.af_valid, 1);
        put(out, 0, 1);
        put(out, static_cast<uint16_t>(d.macro), 2);
        put(out, static_cast<uint16_t>(d.infinity), 2);
    }
    if (d.has_light_sources) {
        put(out, d.stored_count.value_or(static_cast<uint8_t>(d.light_sources.size())), 1);
        put(out, 0, 1);
        for (const auto &ls : d.light_sources) put(out, ls.x_code, 1);
        for (const auto &ls : d.light_sources) put(out, ls.y_code, 1);
        for (size_t c = 0; c < 4; ++c)
            for (const auto &ls : d.light_sources) put(out, ls.channel[c], 2);
    }
    // The order matters: with 100 bytes built, 4 appended, 10 cut and 2 padded, the stored total
    // is 104 while 96 bytes are returned.
    out.resize(out.size() + d.appended, 0xA5);
    const uint32_t total = d.stored_total.value_or(static_cast<uint32_t>(out.size()));
    for (int i = 0; i < 4; ++i) out[8 + i] = static_cast<uint8_t>(total >> (8 * i));
    // The minimum keeps a cut longer than the block from wrapping the size.
    out.resize(out.size() - std::min<size_t>(d.cut, out.size()));
    out.resize(out.size() + d.padding, 0xFF);
    return out;
}

}  // namespace zo_test
