// Arbitrary bytes as NVM: the parser must refuse or accept without reading past
// the block, and whatever it accepts must hold its counts within the arrays.
#include <cstdint>
#include <cstdlib>

#include "platform/zo_nvm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > UINT32_MAX) return 0;
    binary_data block{const_cast<uint8_t *>(data), static_cast<uint32_t>(size)};
    nvm_data *nvm = zo_nvm_parse(&block);
    if (nvm) {
        if (nvm->light_source_count > ZO_NVM_MAX_LIGHT_SOURCES) std::abort();
        if ((nvm->lens_position_macro == nullptr) != (nvm->lens_position_infinity == nullptr))
            std::abort();
        int sum = 0;
        if (nvm->lens_position_macro)
            sum += *nvm->lens_position_macro + *nvm->lens_position_infinity;
        for (unsigned i = 0; i < nvm->light_source_count; ++i)
            sum += nvm->x_code[i] + nvm->y_code[i] + nvm->channel[0][i] + nvm->channel[3][i];
        // Every field read once, so that ASan sees any read of a bad address.
        if (sum < -65536) std::abort();
    }
    zo_nvm_deinit(nvm);
    return 0;
}
