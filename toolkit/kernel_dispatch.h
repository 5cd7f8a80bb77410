// Every hot per-frame kernel keeps its plain reference beside a fast form that
// gives the same bits. The fast form is one always-inline body compiled twice
// on x86-64: for the baseline instruction set and for AVX2 (the AArch64
// baseline already has NEON); a family that gains from 512-bit vectors adds a
// third, for AVX-512, and every other family runs its AVX2 form on a
// processor that has AVX-512. The processor is asked once per process; each
// family's chosen form then sits in its entry of the dispatch table
// (`family`, below), which callers call, so no call site checks the variant.
// Tests and benchmarks force each variant, the plain one included, through
// force(), and every entry of the table follows it.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace zo::kernel {

enum class variant : uint8_t { plain, baseline, avx2, avx512 };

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
// The AVX-512 subsets the library's 512-bit forms may use; the processor runs
// them only where it has all four.
#define ZO_KVO_TARGET_AVX512 __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl")))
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
// The same with name_avx512 too, the body compiled for AVX-512.
#define ZO_KVO_KERNEL_WIDE_VARIANTS(ret, name, params, args) \
    ZO_KVO_KERNEL_VARIANTS(ret, name, params, args)          \
    ZO_KVO_TARGET_AVX512 ret name##_avx512 params {          \
        return name##_body args;                             \
    }
#define ZO_KVO_KERNEL_PICK(name) \
    (::zo::kernel::active() >= ::zo::kernel::variant::avx2 ? name##_avx2 : name##_baseline)
#else
#define ZO_KVO_KERNEL_VARIANTS(ret, name, params, args) \
    ret name##_baseline params {                        \
        return name##_body args;                        \
    }
#define ZO_KVO_KERNEL_WIDE_VARIANTS(ret, name, params, args) \
    ZO_KVO_KERNEL_VARIANTS(ret, name, params, args)
#define ZO_KVO_KERNEL_PICK(name) name##_baseline
#endif

// The baseline and AVX2 forms of name, for a family's entry: where there is no
// AVX2 form, the baseline one stands in for it (and the AVX2 one for AVX-512).
// ZO_KVO_KERNEL_WIDE_FORMS adds name_avx512 for a family that has one.
#if ZO_KVO_KERNEL_AVX2
#define ZO_KVO_KERNEL_FAST_FORMS(name) name##_baseline, name##_avx2
#define ZO_KVO_KERNEL_WIDE_FORMS(name) name##_baseline, name##_avx2, name##_avx512
#else
#define ZO_KVO_KERNEL_FAST_FORMS(name) name##_baseline, name##_baseline
#define ZO_KVO_KERNEL_WIDE_FORMS(name) name##_baseline, name##_baseline, name##_baseline
#endif

namespace zo::kernel {

inline bool plain() {
    return active() == variant::plain;
}

// An entry of the dispatch table, linked into it when the library loads.
class table_entry {
public:
    constexpr table_entry() = default;
    table_entry(const table_entry &) = delete;
    table_entry &operator=(const table_entry &) = delete;

    // Takes the forms of v; called when the entry joins the table and at
    // every force() and reset().
    virtual void choose(variant v) = 0;

    table_entry *next = nullptr;

protected:
    ~table_entry() = default;
};

// Puts entry into the table and lets it choose the forms of the variant the
// kernels run now.
void enrol(table_entry &entry);

template <class Fn>
class family;

// A kernel family's entry: its plain reference and its fast forms, and the
// one of them the kernels run. Until the entry joins the table (while the
// library loads) it runs the plain form, which gives the same bits.
template <class R, class... Args>
class family<R (*)(Args...)> final : public table_entry {
public:
    using form = R (*)(Args...);

    constexpr family(form plain_form, form baseline_form, form avx2_form, form avx512_form)
        : forms_{plain_form, baseline_form, avx2_form, avx512_form},
          chosen_(plain_form),
          fast_(baseline_form) {}

    // A family without a 512-bit form runs its AVX2 form there.
    constexpr family(form plain_form, form baseline_form, form avx2_form)
        : family(plain_form, baseline_form, avx2_form, avx2_form) {}

    // Runs the chosen form.
    R operator()(Args... args) const {
        return chosen_.load(std::memory_order_relaxed)(std::forward<Args>(args)...);
    }

    // The chosen fast form: the baseline one while the plain form is forced.
    form fast() const { return fast_.load(std::memory_order_relaxed); }

    void choose(variant v) override {
        chosen_.store(forms_[uint8_t(v)], std::memory_order_relaxed);
        fast_.store(forms_[uint8_t(v == variant::plain ? variant::baseline : v)],
                    std::memory_order_relaxed);
    }

private:
    form forms_[4];
    // Written only while the library loads and by force() and reset(), which
    // tests and benchmarks call between runs; relaxed, as every form gives
    // the same bits.
    std::atomic<form> chosen_;
    std::atomic<form> fast_;
};

// Enrols its family when the library loads.
struct enrolment {
    explicit enrolment(table_entry &entry) { enrol(entry); }
};

}  // namespace zo::kernel

// Defines the table entry `name` of a family with the given plain, baseline
// and AVX2 forms, and its AVX-512 form if it has one; the family's header
// declares it as `extern zo::kernel::family<...> name;`.
#define ZO_KVO_KERNEL_TABLE_ENTRY(name, plain, ...)                            \
    constinit ::zo::kernel::family<decltype(&plain)> name{plain, __VA_ARGS__}; \
    static const ::zo::kernel::enrolment name##_enrolment {                    \
        name                                                                   \
    }

// The entry of a family whose fast forms ZO_KVO_KERNEL_VARIANTS defined as
// `fast`.
#define ZO_KVO_KERNEL_FAMILY(name, plain, fast) \
    ZO_KVO_KERNEL_ENTRY_OF(name, plain, ZO_KVO_KERNEL_FAST_FORMS(fast))
#define ZO_KVO_KERNEL_ENTRY_OF(...) ZO_KVO_KERNEL_TABLE_ENTRY(__VA_ARGS__)
// The same for ZO_KVO_KERNEL_WIDE_VARIANTS's forms.
#define ZO_KVO_KERNEL_WIDE_FAMILY(name, plain, fast) \
    ZO_KVO_KERNEL_ENTRY_OF(name, plain, ZO_KVO_KERNEL_WIDE_FORMS(fast))

// The entry `name_forms` of the instruction-set forms of a kernel that only a
// fast form calls (ZO_KVO_KERNEL_VARIANTS's `name`, or a hand-written pair
// name_baseline and name_avx2), and the form it runs now, which follows
// force() and reset() as every entry does.
#define ZO_KVO_KERNEL_FAST_ENTRY(name) \
    ZO_KVO_KERNEL_ENTRY_OF(name##_forms, name##_baseline, ZO_KVO_KERNEL_FAST_FORMS(name))
// The same, with name_avx512 as the AVX-512 form.
#define ZO_KVO_KERNEL_WIDE_FAST_ENTRY(name) \
    ZO_KVO_KERNEL_ENTRY_OF(name##_forms, name##_baseline, ZO_KVO_KERNEL_WIDE_FORMS(name))
#define ZO_KVO_KERNEL_CHOSEN(name) (name##_forms.fast())
