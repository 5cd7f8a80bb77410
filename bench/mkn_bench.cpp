// The makernote's cost for one frame's records: about 120 records replaced in
// the modules' order, where some modules write a few records only on every
// other frame, so the order of writing shifts between frames. One by one,
// each add takes the container's lock; batched, as the entry points write
// them, a frame's records go in under one take of it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <type_traits>

#include "platform/zo_mkn.h"
#include "platform/zo_mkn_batch.h"

namespace {

constexpr uint16_t kRecords = 120;

struct one_by_one {
    static void add(makernote *mkn, uint16_t id, const float (&data)[27]) {
        zo_mkn_add_record(mkn, mkn_data_float, id, data, 27, nullptr);
    }
};

struct batched {
    static void add(makernote *mkn, uint16_t id, const float (&data)[27]) {
        zo::mkn_batch_add(mkn, mkn_data_float, id, data, 27, nullptr);
    }
};

// Records 40..47 are written only on even frames, and 90..95 go first on odd
// frames: the shifts a frame of the library shows.
template <typename Writer>
void write_frame(makernote *mkn, uint32_t frame, const float (&data)[27]) {
    const zo::mkn_batch batch(std::is_same_v<Writer, batched> ? mkn : nullptr);
    const bool even = frame % 2 == 0;
    if (!even)
        for (uint16_t id = 90; id < 96; ++id) Writer::add(mkn, id, data);
    for (uint16_t id = 0; id < kRecords; ++id) {
        if (id >= 40 && id < 48 && !even) continue;
        if (id >= 90 && id < 96 && !even) continue;
        Writer::add(mkn, id, data);
    }
}

template <typename Writer>
void BM_MakernoteFrame(benchmark::State &state) {
    makernote *mkn = zo_mkn_init(0, 1u << 20, 0);
    float data[27] = {};
    uint32_t frame = 0;
    for (int warm = 0; warm < 4; ++warm) write_frame<Writer>(mkn, frame++, data);
    for (auto _ : state) {
        data[0] = static_cast<float>(frame);
        write_frame<Writer>(mkn, frame++, data);
        benchmark::ClobberMemory();
    }
    zo_mkn_uninit(mkn);
}
BENCHMARK(BM_MakernoteFrame<one_by_one>)->Name("BM_MakernoteFrame");
BENCHMARK(BM_MakernoteFrame<batched>)->Name("BM_MakernoteFrameBatched");

}  // namespace
