/*
 * Measures the heap an instance takes as the difference between two readings of the allocator's
 * count, one on each side of its creation.
 */
#include "sim/instance_heap.h"

#include <malloc.h>

#include "platform/zo_mkn.h"
#include "sim/camera_module.h"

namespace sim {

namespace {

// Large blocks that malloc maps on their own are counted in hblkhd and not in uordblks, so both
// are needed.
size_t heap_in_use() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

}  // namespace

module_inputs::module_inputs(const camera_module &module)
    : tuning_file(module.tuning_file()), nvm_bytes(module.nvm()), cmc(module.characterization()) {}

zo_kvo_handle *module_inputs::create(uint32_t width, uint32_t height, uint32_t exposures,
                                     makernote *mkn, bool builtin_tuning) {
    const binary_data tuning{tuning_file.data(), uint32_t(tuning_file.size())};
    const binary_data nvm{nvm_bytes.data(), uint32_t(nvm_bytes.size())};
    return zo_kvo_init(builtin_tuning ? nullptr : &tuning, &nvm, nullptr, width, height, exposures,
                       cmc->data(), mkn);
}

size_t heap_after_creation(const camera_module &module, uint16_t width, uint16_t height,
                           uint32_t exposures) {
    module_inputs inputs(module);
    makernote *mkn = zo_mkn_init(0, 1u << 20, 0);
    // Read after the inputs and the makernote exist, so that their own memory stays out of the
    // difference.
    const size_t before = heap_in_use();
    zo_kvo_handle *h = inputs.create(width, height, exposures, mkn);
    // Has to be read before the deinit, while the instance still holds its memory.
    const size_t held = heap_in_use() - before;
    zo_kvo_deinit(h);
    zo_mkn_uninit(mkn);
    return h ? held : 0;
}

}  // namespace sim
