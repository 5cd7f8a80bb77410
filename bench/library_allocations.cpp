/*
 * Splits a running allocation count into the part made inside the library's entry points. While a
 * library_allocations object lives, its counter is reachable through a file-wide pointer. Each
 * wrapper holds a guard that reads the counter on entry and on return and adds the difference to a
 * shared total, which inside() reports. The state is plain globals without locks, so wrapped calls
 * must stay on one thread.
 */
#include "bench/library_allocations.h"

#include "zo_kvo.h"

namespace {

// Borrowed from the living library_allocations; null means the wrappers only forward.
const zo_test::alloc_failure *active = nullptr;
long inside_count = 0;
// Entry points may call one another; only the outermost call counts.
int depth = 0;
long at_entry = 0;

// The depth moves even with no counter active, since it is the left operand of the test, so
// entries and returns stay balanced.
struct library_call {
    library_call() {
        if (depth++ == 0 && active) at_entry = active->attempts();
    }
    // With 100 attempts at the outer entry and 107 at its return, 7 are added; a nested call only
    // takes depth from 1 to 2 and back.
    ~library_call() {
        if (--depth == 0 && active) inside_count += active->attempts() - at_entry;
    }
    // A copy would lower depth a second time for a single entry.
    library_call(const library_call &) = delete;
    library_call &operator=(const library_call &) = delete;
};

}  // namespace

// The entry points the simulator calls every frame (the link options in
// bench/CMakeLists.txt route the references to them here).
#define ZO_BENCH_LIBRARY_CALL(result, name, params, args) \
    extern "C" result __real_##name params;               \
    extern "C" result __wrap_##name params {              \
        const library_call call;                          \
        return __real_##name args;                        \
    }

// The return expression is evaluated before the guard is destroyed, so the real call's allocations
// fall between the two readings.
ZO_BENCH_LIBRARY_CALL(result_code, zo_kvo_sensor_events_set_v1,
                      (zo_kvo_handle * h, const sensor_events *e), (h, e))
ZO_BENCH_LIBRARY_CALL(result_code, zo_kvo_statistics_set_v4,
                      (zo_kvo_handle * h, const statistics_input *s), (h, s))
ZO_BENCH_LIBRARY_CALL(result_code, zo_kvo_ae_run_v1,
                      (zo_kvo_handle * h, const ae_run_input_v1 *in, ae_results **out),
                      (h, in, out))
ZO_BENCH_LIBRARY_CALL(float *, zo_kvo_ae_get_debug_info, (zo_kvo_handle * h), (h))
ZO_BENCH_LIBRARY_CALL(result_code, zo_kvo_awb_run_v1,
                      (zo_kvo_handle * h, const awb_run_input_v1 *in, awb_results **out),
                      (h, in, out))
ZO_BENCH_LIBRARY_CALL(result_code, zo_kvo_af_run,
                      (zo_kvo_handle * h, const af_run_input *in, af_results **out), (h, in, out))
ZO_BENCH_LIBRARY_CALL(result_code, zo_kvo_gbce_run,
                      (zo_kvo_handle * h, const tone_run_input *in, tone_results **out),
                      (h, in, out))
ZO_BENCH_LIBRARY_CALL(result_code, zo_kvo_pa_run_v1,
                      (zo_kvo_handle * h, const pa_run_input_v1 *in, pa_results_v1 **out),
                      (h, in, out))
ZO_BENCH_LIBRARY_CALL(result_code, zo_kvo_sa_run_v2,
                      (zo_kvo_handle * h, const sa_run_input_v1 *in, sa_results **out),
                      (h, in, out))
ZO_BENCH_LIBRARY_CALL(result_code, zo_kvo_dsd_run,
                      (zo_kvo_handle * h, const dsd_run_input *in, dsd_results *out), (h, in, out))
ZO_BENCH_LIBRARY_CALL(result_code, zo_kvo_scd_run, (zo_kvo_handle * h, scd_results **out), (h, out))
ZO_BENCH_LIBRARY_CALL(result_code, zo_kvo_get_kvod_data, (zo_kvo_handle * h, binary_data *out),
                      (h, out))

namespace zo_bench {

library_allocations::library_allocations() {
    active = &counter_;
    inside_count = 0;
}

// Runs before counter_ is destroyed, so later wrapped calls find null, not a dangling pointer.
library_allocations::~library_allocations() {
    active = nullptr;
}

long library_allocations::inside() const {
    return inside_count;
}

}  // namespace zo_bench
