// Every hot per-frame kernel keeps its plain reference beside a fast form that
// gives the same bits. The fast form is one always-inline body compiled twice
// on x86-64: for the baseline instruction set and for AVX2, picked at run time
// by what the processor offers (the AArch64 baseline already has NEON). Tests
// and benchmarks force each variant, the plain one included, through force().
#pragma once

#include <cstdint>

namespace zo::kernel {

enum class variant : uint8_t { plain, baseline, avx2 };

// The variant the kernels run: the best fast one the processor supports,
// unless a test forced another.
variant active();

bool supported(variant v);

// Test and benchmark hook: runs every kernel in v until reset(). False, with
// nothing changed, when the processor cannot run v.
bool force(variant v);
void reset();

const char *name(variant v);

}  // namespace zo::kernel

#define ZO_KVO_KERNEL_BODY [[gnu::always_inline]] inline

#if defined(__x86_64__) && defined(__GNUC__)
#define ZO_KVO_KERNEL_AVX2 1
#define ZO_KVO_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define ZO_KVO_KERNEL_AVX2 0
#endif

// Defines name_baseline and, on x86-64, name_avx2: each the inlined body
// name_body compiled for its instruction set.
#if ZO_KVO_KERNEL_AVX2
#define ZO_KVO_KERNEL_VARIANTS(ret, name, params, args) \
    ret name##_baseline params {                        \
        return name##_body args;                        \
    }                                                   \
    ZO_KVO_TARGET_AVX2 ret name##_avx2 params {         \
        return name##_body args;                        \
    }
#define ZO_KVO_KERNEL_PICK(name) \
    (::zo::kernel::active() == ::zo::kernel::variant::avx2 ? name##_avx2 : name##_baseline)
#else
#define ZO_KVO_KERNEL_VARIANTS(ret, name, params, args) \
    ret name##_baseline params {                        \
        return name##_body args;                        \
    }
#define ZO_KVO_KERNEL_PICK(name) name##_baseline
#endif

namespace zo::kernel {

inline bool plain() {
    return active() == variant::plain;
}

}  // namespace zo::kernel
