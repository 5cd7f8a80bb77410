#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/config/tuning_configuration.h"
#include "platform/zo_mkn.h"

namespace {

using bytes = std::vector<uint8_t>;

void put(bytes &b, uint32_t v, int size) {
    for (int i = 0; i < size; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

bytes container(const bytes &record) {
    bytes file = {'K', 'V', 'O', 'B'};
    put(file, uint32_t(24 + record.size()), 4);
    file.resize(24, 0);
    file.insert(file.end(), record.begin(), record.end());
    return file;
}

// An AWB record of version 100 with the given locus point count and tables
// of two entries.
bytes awb_record(uint16_t points, uint16_t tables) {
    bytes r;
    put(r, 0, 4);
    put(r, 100, 1);
    put(r, 0, 1);
    put(r, 260, 2);
    put(r, 3, 2);  // algorithm version
    for (uint32_t at = 10; at < 70; at += 2) put(r, at == 0x2a ? points : at, 2);
    put(r, 1, 2);
    put(r, tables, 2);
    put(r, 1, 2);
    put(r, 1, 2);
    put(r, 0, 4);  // lux row
    put(r, 2000, 2);
    put(r, 7000, 2);
    for (uint16_t t = 0; t < tables; ++t) {
        put(r, 0x3f800000u + t, 4);
        put(r, 2, 2);
        for (int e = 0; e < 2; ++e)
            for (int k = 0; k < 26; ++k) put(r, uint8_t(t * 16 + e), 1);
    }
    put(r, 400, 2);
    put(r, 500, 2);
    for (int i = 0; i < 18; ++i) put(r, 1, 1);
    r.resize((r.size() + 8 + 7) / 8 * 8, 0);
    for (int i = 0; i < 4; ++i) r[i] = uint8_t(r.size() >> (8 * i));
    return r;
}

// An AE record of version 114 whose entry table holds `entries` entries
// cycling through 256 metering maps of no data.
bytes ae_record(uint16_t entries) {
    bytes r;
    put(r, 0, 4);
    put(r, 114, 1);
    put(r, 0, 1);
    put(r, 261, 2);
    for (uint32_t at = 8; at < 70; at += 2) put(r, at, 2);
    put(r, 1, 1);  // one limit set
    put(r, 1, 1);  // one selection
    for (int i = 0; i < 12; ++i) put(r, 65536, 4);
    put(r, 0x00010000u, 4);  // selection: set 1
    put(r, 0, 4);
    for (int i = 0; i < 3; ++i) put(r, 1000, 4);
    const int appended[] = {2, 1, 4, 1, 0, 3, 2, 1, 3, 5, 0, 2};  // u16 of 102..113
    for (int v = 102; v <= 113; ++v) {
        if (v == 106) {
            put(r, 100000, 4);
            put(r, 1, 2);
        } else if (v == 112) {
            put(r, 500, 4);
            put(r, 150000, 4);
        } else {
            for (int k = 0; k < appended[v - 102]; ++k) put(r, 1, 2);
        }
    }
    put(r, entries, 2);
    for (uint32_t e = 0; e < entries; ++e) {
        put(r, (e % 256) | 32u << 16, 4);
        put(r, 0, 2);
    }
    r.resize((r.size() + 7) / 8 * 8, 0);
    for (int i = 0; i < 4; ++i) r[i] = uint8_t(r.size() >> (8 * i));
    return r;
}

void create(benchmark::State &state, const bytes &file) {
    makernote *mkn = zo_mkn_init(0, 1 << 20, 0);
    bytes copy = file;
    const binary_data tuning{copy.data(), uint32_t(copy.size())};
    for (auto _ : state) {
        tuning_configuration *config = tuningconfiguration_init(&tuning, nullptr, nullptr, mkn);
        benchmark::DoNotOptimize(config);
        tuningconfiguration_deinit(config);
    }
    zo_mkn_uninit(mkn);
}

// Creation of a tuning configuration from a small AWB record: the locus
// point count is the only thing that grows the characterization; 65535
// points in ten tables is the refused reproducer.
void BM_TuningWithLocus(benchmark::State &state) {
    create(state, container(awb_record(uint16_t(state.range(0)), uint16_t(state.range(1)))));
}
BENCHMARK(BM_TuningWithLocus)
    ->Args({64, 4})
    ->Args({1024, 4})
    ->Args({409, 10})
    ->Args({65535, 10})
    ->Unit(benchmark::kMillisecond);

// Creation from an AE record whose metering-map table holds many entries.
void BM_TuningWithAeEntries(benchmark::State &state) {
    create(state, container(ae_record(uint16_t(state.range(0)))));
}
BENCHMARK(BM_TuningWithAeEntries)->Arg(256)->Arg(65534)->Unit(benchmark::kMillisecond);

}  // namespace
