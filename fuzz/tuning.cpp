// Hands arbitrary bytes to the tuning-container walk: once as they are and
// once behind a valid container header, so that the record decoders are
// reached even when the input's own header is wrong.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/config/t3aplus_tuning.h"

namespace {

void parse(std::vector<uint8_t> &file) {
    t3aplus_tuning *set = t3aplus_default();
    if (!set) return;
    binary_data blob{file.data(), static_cast<uint32_t>(file.size())};
    t3aplus_parse(&blob, set);
    t3aplus_parse_deinit(set);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<uint8_t> as_given(data, data + size);
    parse(as_given);

    std::vector<uint8_t> framed(24 + size);
    std::memcpy(framed.data(), "KVOB", 4);
    const uint32_t total = static_cast<uint32_t>(framed.size());
    for (int i = 0; i < 4; ++i) framed[4 + i] = static_cast<uint8_t>(total >> (8 * i));
    if (size) std::memcpy(framed.data() + 24, data, size);
    parse(framed);
    return 0;
}
