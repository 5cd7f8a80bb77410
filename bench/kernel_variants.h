// Side-by-side timing of a kernel's plain reference and one of its fast
// variants in the same benchmark: batches of calls alternate between the two,
// so that both see the same machine state. The reported time is that of one
// batch of the fast variant; the counters give both per-call times and their
// ratio.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "toolkit/kernel_dispatch.h"

namespace zo_bench {

// The fast variant a benchmark argument names: 1 baseline, 2 AVX2, 3 AVX-512.
inline zo::kernel::variant fast_variant(int64_t arg) {
    switch (arg) {
        case 2:
            return zo::kernel::variant::avx2;
        case 3:
            return zo::kernel::variant::avx512;
        default:
            return zo::kernel::variant::baseline;
    }
}

template <typename Call>
void plain_against_fast(benchmark::State &state, zo::kernel::variant fast, Call &&call) {
    using clock = std::chrono::steady_clock;
    if (!zo::kernel::supported(fast)) {
        state.SkipWithError("variant not supported by this processor");
        return;
    }
    auto batch = [&](zo::kernel::variant v, int64_t calls) {
        zo::kernel::force(v);
        const auto t0 = clock::now();
        for (int64_t i = 0; i < calls; ++i) call();
        benchmark::ClobberMemory();
        return std::chrono::duration<double>(clock::now() - t0).count();
    };
    // Batches of about 20 microseconds of the plain form keep the clock's own
    // cost out of the ratio.
    const double once = batch(zo::kernel::variant::plain, 1);
    const int64_t calls = std::clamp<int64_t>(int64_t(20e-6 / std::max(once, 1e-9)), 1, 10000);
    double plain_s = 0.0, fast_s = 0.0;
    for (auto _ : state) {
        plain_s += batch(zo::kernel::variant::plain, calls);
        const double f = batch(fast, calls);
        fast_s += f;
        state.SetIterationTime(f);
    }
    zo::kernel::reset();
    const double n = double(state.iterations()) * double(calls);
    state.counters["plain_ns"] = plain_s / n * 1e9;
    state.counters["fast_ns"] = fast_s / n * 1e9;
    state.counters["ratio"] = fast_s > 0.0 ? plain_s / fast_s : 0.0;
    state.SetLabel(std::string("plain/") + zo::kernel::name(fast));
}

}  // namespace zo_bench
