#include "toolkit/kernel_dispatch.h"

#include <mutex>

namespace zo::kernel {

namespace {

// Written only by force() and reset(), which tests and benchmarks call between
// runs; the library itself never changes it.
variant forced_variant = variant::plain;
bool forced = false;

// The dispatch table: every family's entry, linked as the library loads. The
// lock keeps a table being walked by force() whole while a library loaded
// later adds to it.
struct dispatch_table {
    std::mutex lock;
    table_entry *first = nullptr;
};

dispatch_table &table() {
    static dispatch_table t;
    return t;
}

void choose_all() {
    dispatch_table &t = table();
    const std::lock_guard<std::mutex> hold(t.lock);
    const variant v = active();
    for (table_entry *e = t.first; e; e = e->next) e->choose(v);
}

variant detect() {
#if ZO_KVO_KERNEL_AVX2
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl"))
        return variant::avx512;
    if (__builtin_cpu_supports("avx2")) return variant::avx2;
#endif
    return variant::baseline;
}

// The processor does not change while the library runs: asked once, not at
// every kernel call (a frame makes a few hundred).
variant best() {
    static const variant found = detect();
    return found;
}

}  // namespace

bool supported(variant v) {
    switch (v) {
        case variant::plain:
        case variant::baseline:
            return true;
        case variant::avx2:
            return best() == variant::avx2 || best() == variant::avx512;
        case variant::avx512:
            return best() == variant::avx512;
    }
    return false;
}

variant active() {
    return forced ? forced_variant : best();
}

bool force(variant v) {
    if (!supported(v)) return false;
    forced_variant = v;
    forced = true;
    choose_all();
    return true;
}

void reset() {
    forced = false;
    choose_all();
}

void enrol(table_entry &entry) {
    dispatch_table &t = table();
    const std::lock_guard<std::mutex> hold(t.lock);
    entry.choose(active());
    entry.next = t.first;
    t.first = &entry;
}

const char *name(variant v) {
    switch (v) {
        case variant::plain:
            return "plain";
        case variant::baseline:
            return "baseline";
        case variant::avx2:
            return "avx2";
        case variant::avx512:
            return "avx512";
    }
    return "?";
}

}  // namespace zo::kernel
