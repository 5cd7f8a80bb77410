// The makernote's cost for one frame's records: about 120 records replaced in
// the modules' order, where some modules write a few records only on every
// other frame, so the order of writing shifts between frames.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "platform/zo_mkn.h"

namespace {

constexpr uint16_t kRecords = 120;

// Records 40..47 are written only on even frames, and 90..95 go first on odd
// frames: the shifts a frame of the library shows.
void write_frame(makernote *mkn, uint32_t frame, const float (&data)[27]) {
    const bool even = frame % 2 == 0;
    if (!even)
        for (uint16_t id = 90; id < 96; ++id)
            zo_mkn_add_record(mkn, mkn_data_float, id, data, 27, nullptr);
    for (uint16_t id = 0; id < kRecords; ++id) {
        if (id >= 40 && id < 48 && !even) continue;
        if (id >= 90 && id < 96 && !even) continue;
        zo_mkn_add_record(mkn, mkn_data_float, id, data, 27, nullptr);
    }
}

void BM_MakernoteFrame(benchmark::State &state) {
    makernote *mkn = zo_mkn_init(0, 1u << 20, 0);
    float data[27] = {};
    uint32_t frame = 0;
    for (int warm = 0; warm < 4; ++warm) write_frame(mkn, frame++, data);
    for (auto _ : state) {
        data[0] = static_cast<float>(frame);
        write_frame(mkn, frame++, data);
        benchmark::ClobberMemory();
    }
    zo_mkn_uninit(mkn);
}
BENCHMARK(BM_MakernoteFrame);

}  // namespace
