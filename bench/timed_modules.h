// The default module records with their per-frame operations timed: each
// operation adds the time it takes to its slot of `spent`, so that a
// benchmark splits a whole frame by where its time goes (the library's intake
// and each module's run; the analyses a module asks for on the way are its
// own time).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>

#include "core/frame/module_set.h"

namespace zo_bench {

using clock_type = std::chrono::steady_clock;

enum slot : size_t { intake, ae, awb, af, tone, pa, sa, dsd, scd, slots };
inline constexpr const char *slot_names[slots] = {
    "intake_us", "ae_us", "awb_us", "af_us", "tone_us", "pa_us", "sa_us", "dsd_us", "scd_us"};
// Seconds spent in each slot since the benchmark last cleared it.
inline std::array<double, slots> spent{};

inline double library_seconds() {
    double sum = 0.0;
    for (double s : spent) sum += s;
    return sum;
}

// Adds the time from its making to its end to a slot.
struct slot_timer {
    size_t slot;
    clock_type::time_point start = clock_type::now();
    ~slot_timer() {
        spent[slot] += std::chrono::duration<double>(clock_type::now() - start).count();
    }
};

template <auto Fn, size_t Slot, typename = decltype(Fn)>
struct timed;

template <auto Fn, size_t Slot, typename R, typename... A>
struct timed<Fn, Slot, R (*)(A...)> {
    static R call(A... a) {
        const slot_timer t{Slot};
        return Fn(a...);
    }
};

// The default records with their per-frame operations timed, installed for
// the instances created while it lives. A benchmark may replace a field
// before it creates its instance.
struct timed_modules {
    zo::module_set saved = zo::installed_modules();
    atbx_module_ops atbx = atbx_default_ops;
    ae_module_ops ae_ops = ae_default_ops;
    awb_module_ops awb_ops = awb_default_ops;
    af_module_ops af_ops = af_default_ops;
    gbce_module_ops gbce = gbce_default_ops;
    gtm_module_ops gtm = gtm_default_ops;
    pa_module_ops pa_ops = pa_default_ops;
    sa_module_ops sa_ops = sa_default_ops;
    dsd_module_ops dsd_ops = dsd_default_ops;
    scd_module_ops scd_ops = scd_default_ops;

    timed_modules() {
        atbx.frame_init = timed<atbx_default_ops.frame_init, intake>::call;
        ae_ops.run = timed<ae_default_ops.run, ae>::call;
        awb_ops.run = timed<awb_default_ops.run, awb>::call;
        af_ops.run = timed<af_default_ops.run, af>::call;
        gbce.run = timed<gbce_default_ops.run, tone>::call;
        gtm.run = timed<gtm_default_ops.run, tone>::call;
        pa_ops.run = timed<pa_default_ops.run, pa>::call;
        sa_ops.run = timed<sa_default_ops.run, sa>::call;
        dsd_ops.run = timed<dsd_default_ops.run, dsd>::call;
        scd_ops.run = timed<scd_default_ops.run, scd>::call;
        zo::module_set &set = zo::installed_modules();
        set.atbx = &atbx;
        set.ae = &ae_ops;
        set.awb = &awb_ops;
        set.af = &af_ops;
        set.gbce = &gbce;
        set.gtm = &gtm;
        set.pa = &pa_ops;
        set.sa = &sa_ops;
        set.dsd = &dsd_ops;
        set.scd = &scd_ops;
    }
    ~timed_modules() { zo::installed_modules() = saved; }
    timed_modules(const timed_modules &) = delete;
    timed_modules &operator=(const timed_modules &) = delete;
};

}  // namespace zo_bench
