// Creating and destroying an instance, as a camera stack does when it opens
// the sensor: on the simulated module's tuning file, NVM and characterization,
// and on the built-in tuning. Creation binds the tuning configuration (the
// chromaticity characterization among it) and takes every module's blocks.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/zo_mkn.h"
#include "sim/camera_module.h"
#include "tests/support/cmc_builder.h"
#include "zo_kvo.h"
#include "zo_kvo_platform.h"

namespace {

// The built-in tuning holds neither white balance nor the shading adaptor,
// and each creation says so.
void drop(void *, int, const char *) {}

void BM_Create(benchmark::State &state, bool builtin_tuning) {
    const sim::camera_module module;
    std::vector<uint8_t> file = module.tuning_file();
    std::vector<uint8_t> nvm_bytes = module.nvm();
    const std::unique_ptr<zo_test::cmc_builder> cmc = module.characterization();
    const binary_data tuning{file.data(), uint32_t(file.size())};
    const binary_data nvm{nvm_bytes.data(), uint32_t(nvm_bytes.size())};
    makernote *mkn = zo_mkn_init(0, 1u << 18, 0);
    zo_log_set_sink(drop, nullptr);
    for (auto _ : state) {
        zo_kvo_handle *h = zo_kvo_init(builtin_tuning ? nullptr : &tuning, &nvm, nullptr, 24, 18, 3,
                                       cmc->data(), mkn);
        if (!h) {
            state.SkipWithError("the instance is not created");
            break;
        }
        zo_kvo_deinit(h);
    }
    zo_log_set_sink(nullptr, nullptr);
    zo_mkn_uninit(mkn);
}
BENCHMARK_CAPTURE(BM_Create, module_tuning, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Create, builtin_tuning, true)->Unit(benchmark::kMicrosecond);

}  // namespace
