// One entry point's performance line pair, as every run writes it: to the
// default sink, which drops it, and to a caller's sink, which receives it.
#include <benchmark/benchmark.h>

#include "platform/zo_log.h"

namespace {

void count_line(void *user, int, const char *message) {
    *static_cast<unsigned *>(user) += message[0] != '\0';
}

void BM_LogPerfLines(benchmark::State &state) {
    unsigned received = 0;
    if (state.range(0) != 0) zo_log_set_sink(count_line, &received);
    for (auto _ : state) {
        zo_log(log_perf, "ZOKVO: PERF: Enter: %s", "zo_kvo_dsd_run");
        zo_log(log_perf, "ZOKVO: PERF: Exit: %s", "zo_kvo_dsd_run");
        benchmark::ClobberMemory();
    }
    zo_log_set_sink(nullptr, nullptr);
    benchmark::DoNotOptimize(received);
}
BENCHMARK(BM_LogPerfLines)->ArgNames({"caller_sink"})->Arg(0)->Arg(1);

}  // namespace
