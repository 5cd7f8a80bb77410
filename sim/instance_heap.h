// Instances on the simulated module's tuning, NVM and characterization, and
// the heap one holds once created: the C library's count of the bytes in use
// around zo_kvo_init, which counts what creation takes whether or not its
// pages are ever touched. tools/zo_kvo_frame_work prints it and the creation
// benchmark reports it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/cmc_builder.h"
#include "zo_kvo.h"

namespace sim {

class camera_module;

// The module's files as zo_kvo_init takes them, alive as long as the record.
struct module_inputs {
    explicit module_inputs(const camera_module &module);
    // An instance on them, or on the built-in tuning with the module's NVM
    // and characterization.
    zo_kvo_handle *create(uint32_t width, uint32_t height, uint32_t exposures, makernote *mkn,
                          bool builtin_tuning = false);

    std::vector<uint8_t> tuning_file;
    std::vector<uint8_t> nvm_bytes;
    std::unique_ptr<zo_test::cmc_builder> cmc;
};

// Bytes; 0 when the module makes no instance.
size_t heap_after_creation(const camera_module &module, uint16_t width, uint16_t height,
                           uint32_t exposures);

}  // namespace sim
