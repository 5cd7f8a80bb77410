// One put and one read per frame is what every module does; the median's
// read and the time-windowed puts are the costly ones.
#include <benchmark/benchmark.h>

#include "toolkit/temporal_filter.h"

namespace {

void BM_FilterPutAndRead(benchmark::State &state) {
    const auto type = static_cast<uint32_t>(state.range(0));
    const auto length = static_cast<uint32_t>(state.range(1));
    temporal_filter *f = filter_create_f(type, length, nullptr, 4);
    float sample[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    float out[4];
    uint64_t timestamp = 0;
    for (auto _ : state) {
        sample[0] += 0.25f;
        filter_put_data_f(f, sample, timestamp += 33333, 2000000, 4);
        filter_get_data_f(f, out);
        benchmark::DoNotOptimize(out);
    }
    filter_destroy(f);
}

BENCHMARK(BM_FilterPutAndRead)
    ->ArgsProduct({{filter_type_mean, filter_type_trimmed_mean, filter_type_timed_trimmed_mean,
                    filter_type_median, filter_type_decaying_mean},
                   {16, 68}});

}  // namespace
