// The fast forms of the resamplers against their plain references, one table
// test over their families (resize_area, resize_bicubic, resize_bilinear,
// resize_nearest), through the exported functions, bit for bit, for every
// variant the processor can run: the result code and every element of the
// destination, the untouched ones included.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/support/kernel_variants.h"
#include "toolkit/kernel_dispatch.h"
#include "toolkit/resize_area.h"
#include "toolkit/resize_bicubic.h"
#include "toolkit/resize_bilinear.h"
#include "toolkit/resize_nearest.h"

namespace {

using zo::kernel::variant;

using zo_test::fast_variants;

// Runs resize(dst) with the plain form and each fast variant on destinations
// prefilled alike, and compares the results and the bytes.
template <typename T, typename Resize>
void expect_same(size_t dst_elements, Resize &&resize, const std::string &what) {
    // The prefill is the same in each run, so an element that one form writes and the other leaves
    // alone shows up as a difference. The choice is reset before anything is compared, so that no
    // forced variant outlives the resize call.
    auto run = [&](variant v, std::vector<T> &dst) {
        zo::kernel::force(v);
        dst.assign(dst_elements, T(0x5a));
        const int32_t result = int32_t(resize(dst.data()));
        zo::kernel::reset();
        return result;
    };
    std::vector<T> plain, fast;
    const int32_t expect = run(variant::plain, plain);
    for (variant v : fast_variants()) {
        // A refusal counts as a result like any other: the codes must agree first, and the bytes
        // are compared even when both forms refuse, which shows a fast form that writes where the
        // plain one does not.
        ASSERT_EQ(run(v, fast), expect) << what << " " << zo::kernel::name(v);
        // Bytes rather than values: for float, == would take -0.0 for 0.0 and would reject two
        // equal NaNs.
        ASSERT_EQ(std::memcmp(plain.data(), fast.data(), dst_elements * sizeof(T)), 0)
            << what << " " << zo::kernel::name(v);
    }
}

template <typename T>
std::vector<T> random_grid(size_t n, std::mt19937 &rng, int kind) {
    std::vector<T> v(n);
    for (auto &x : v) {
        if constexpr (std::is_floating_point_v<T>) {
            // Kind 0 gives 0 to about 14285.6 in sevenths, which mostly have no exact float and so
            // make rounding visible. Two values of 3e38 already add up to infinity, and -1e-38 is
            // a subnormal, just below the smallest normal size of about 1.18e-38.
            x = kind == 0 ? float(rng() % 100000) / 7.0f : kind == 1 ? 3e38f : -1e-38f;
        } else {
            x = kind == 0   ? T(rng())
                : kind == 1 ? std::numeric_limits<T>::max()
                            : std::numeric_limits<T>::min();
        }
    }
    return v;
}

// Source and destination sizes: every size from 1 to 100 against a few
// others, both ways, and odd pairs around the modules' grids.
std::vector<std::array<int32_t, 4>> size_cases() {
    std::vector<std::array<int32_t, 4>> c;
    // Each quad is source width, source height, destination width, destination height. The running
    // size takes each of the four places, so row lengths leave many different remainders for a
    // vector loop, and s against 80 goes from enlarging to reducing.
    for (int32_t s = 1; s <= 100; ++s) {
        c.push_back({s, 13, 80, s});
        c.push_back({80, s, s, 60});
        c.push_back({s, s, 17, 13});
        c.push_back({17, 13, s, s});
    }
    for (auto v : std::initializer_list<std::array<int32_t, 4>>{{80, 60, 24, 18},
                                                                {24, 18, 80, 60},
                                                                {17, 13, 80, 60},
                                                                {80, 60, 80, 60},
                                                                {16, 12, 80, 60},
                                                                {16, 12, 32, 32},
                                                                {3, 2, 101, 99},
                                                                {257, 3, 513, 5},
                                                                {600, 2, 299, 3}})
        c.push_back(v);
    return c;
}

// Runs check(sw, sh, dw, dh, kind, label) for every size case and source kind
// (random values, the type's largest, its lowest), until a check fails.
template <typename Check>
void for_each_case(Check &&check) {
    for (const auto &[sw, sh, dw, dh] : size_cases())
        for (int kind = 0; kind < 3; ++kind) {
            check(sw, sh, dw, dh, kind,
                  std::to_string(sw) + "x" + std::to_string(sh) + "->" + std::to_string(dw) + "x" +
                      std::to_string(dh) + " kind " + std::to_string(kind));
            // A fatal assertion only leaves the expect_same it stands in, so the rest of the case
            // still runs. The walk has to be ended here: 409 sizes times 3 kinds make 1227 checks,
            // and one fault could otherwise be reported many hundred times.
            if (::testing::Test::HasFatalFailure()) return;
        }
}

template <typename T>
void compare_bilinear_member(const char *name,
                             int32_t (*fn)(const T *, int32_t, int32_t, T *, int32_t, int32_t)) {
    std::mt19937 rng(1);
    for_each_case([&](int32_t sw, int32_t sh, int32_t dw, int32_t dh, int kind,
                      const std::string &at) {
        const auto src = random_grid<T>(size_t(sw) * size_t(sh), rng, kind);
        expect_same<T>(
            size_t(dw) * size_t(dh), [&](T *dst) { return fn(src.data(), sw, sh, dst, dw, dh); },
            std::string(name) + " " + at);
    });
}

TEST(ResizeFast, BilinearMembersMatchThePlainForm) {
    // After a failure in one type, the later calls stop after their first case, since
    // for_each_case asks about the whole test and not about its own checks.
    compare_bilinear_member<int32_t>("int32", resize_2d_array_int32);
    compare_bilinear_member<uint32_t>("uint32", resize_2d_array_uint32);
    compare_bilinear_member<uint16_t>("uint16", resize_2d_array_uint16);
    compare_bilinear_member<uint8_t>("uint8", resize_2d_array_uint8);
}

TEST(ResizeFast, BilinearStepCropAndFloatMembersMatchThePlainForm) {
    std::mt19937 rng(2);
    for_each_case([&](int32_t sw, int32_t sh, int32_t dw, int32_t dh, int kind,
                      const std::string &at) {
        const size_t n = size_t(sw) * size_t(sh), m = size_t(dw) * size_t(dh);
        const auto s16 = random_grid<uint16_t>(n, rng, kind);
        const auto s8 = random_grid<uint8_t>(n, rng, kind);
        const auto sf = random_grid<float>(n, rng, kind);
        // The destination is made step times as large, and all m * step elements are compared.
        // Whatever elements a step of 3 leaves out keep the fill in the plain run and must keep it
        // in the fast ones.
        for (int32_t step : {1, 3}) {
            expect_same<uint16_t>(
                m * size_t(step),
                [&](uint16_t *d) {
                    return resize_2d_array_uint16_v1(s16.data(), sw, sh, d, dw, dh, step);
                },
                "uint16_v1 " + at);
            expect_same<uint8_t>(
                m * size_t(step),
                [&](uint8_t *d) {
                    return resize_2d_array_uint8_v1(s8.data(), sw, sh, d, dw, dh, step);
                },
                "uint8_v1 " + at);
        }
        expect_same<float>(
            m,
            [&](float *d) {
                return resize_2d_array_float(sf.data(), uint16_t(sw), sh, d, uint16_t(dw), dh);
            },
            "float " + at);
        // Four pairs of margins: none, one side, the other, both. In both fields the two margins
        // add up to 3 (1 + 2 and 2 + 1), as much as or more than the smallest sources have in
        // columns or rows, so the forms must treat those alike too.
        for (crop_margins lo : {crop_margins{0, 0}, crop_margins{1, 2}})
            for (crop_margins hi : {crop_margins{0, 0}, crop_margins{2, 1}})
                expect_same<uint16_t>(
                    m,
                    [&](uint16_t *d) {
                        return crop_resize_2d_array_uint16(s16.data(), sw, sh, lo, hi, d, dw, dh);
                    },
                    "crop " + at);
    });
}

}  // namespace

namespace {

TEST(ResizeFast, NearestMembersMatchThePlainForm) {
    std::mt19937 rng(3);
    for_each_case(
        [&](int32_t sw, int32_t sh, int32_t dw, int32_t dh, int kind, const std::string &at) {
            const size_t n = size_t(sw) * size_t(sh), m = size_t(dw) * size_t(dh);
            // Three values per pixel for the interleaved call with 3 channels. The call with 1
            // channel and the downscaler use the first n of them as a plain grid.
            const auto s32 = random_grid<int32_t>(n * 3, rng, kind);
            const auto u32 = random_grid<uint32_t>(n, rng, kind);
            const auto s16 = random_grid<uint16_t>(n, rng, kind);
            expect_same<uint32_t>(
                m,
                [&](uint32_t *d) {
                    return image_nearest_neighbor_scale_uint32(u32.data(), sw, sh, d, dw, dh);
                },
                "uint32 " + at);
            for (uint32_t channels : {1u, 3u})
                expect_same<int32_t>(
                    m * channels,
                    [&](int32_t *d) {
                        return image_nearest_neighbor_scale_interleaved_int32(
                            s32.data(), uint32_t(sw), uint32_t(sh), channels, d, uint32_t(dw),
                            uint32_t(dh));
                    },
                    "interleaved " + at);
            expect_same<uint16_t>(
                m,
                [&](uint16_t *d) {
                    return image_upscale_nearest_neighbor_uint16(
                        s16.data(), d, uint16_t(sw), uint16_t(sh), uint16_t(dw), uint16_t(dh));
                },
                "upscale " + at);
            // Without use_max one pixel of the block is copied; with it the result is the block's
            // maximum, but at least 0. Kind 2, INT32_MIN everywhere, therefore gives 0, and the
            // enlarging cases add blocks with no pixel.
            for (uint8_t use_max : {0, 1})
                expect_same<int32_t>(
                    m,
                    [&](int32_t *d) {
                        return image_downscale_nearest_neighbor_int32(s32.data(), d, uint16_t(sw),
                                                                      uint16_t(sh), uint16_t(dw),
                                                                      uint16_t(dh), use_max);
                    },
                    "downscale " + at);
        });
}

}  // namespace

namespace {

TEST(ResizeFast, BicubicMembersMatchThePlainForm) {
    std::mt19937 rng(4);
    // The sizes stay at or below 600, so narrowing them loses nothing. Heights come before widths
    // in the two bicubic_resize members and after them in the two upscalers; all are integers, so
    // the compiler accepts a swap.
    const auto w16 = [](int32_t v) { return uint16_t(v); };
    for_each_case(
        [&](int32_t sw, int32_t sh, int32_t dw, int32_t dh, int kind, const std::string &at) {
            const size_t n = size_t(sw) * size_t(sh), m = size_t(dw) * size_t(dh);
            const auto sf = random_grid<float>(n, rng, kind);
            const auto s16 = random_grid<uint16_t>(n, rng, kind);
            const auto s8 = random_grid<uint8_t>(n, rng, kind);
            expect_same<uint16_t>(
                m,
                [&](uint16_t *d) {
                    return bicubic_resize_32f_to_u16p10(sf.data(), w16(sh), w16(sw), d, w16(dh),
                                                        w16(dw));
                },
                "32f " + at);
            // A shift of 37 is more than a 32-bit value has bits. C++ leaves such a shift
            // undefined, and scalar and vector instructions can treat it differently, so the two
            // forms have to settle on one outcome by themselves.
            for (uint32_t shift : {0u, 10u, 37u})
                expect_same<uint16_t>(
                    m,
                    [&](uint16_t *d) {
                        return bicubic_resize_u16_to_u16(s16.data(), w16(sh), w16(sw), shift, d,
                                                         w16(dh), w16(dw));
                    },
                    "u16 " + at);
            // Two planes of each upscaler.
            const uint8_t *p8[] = {s8.data(), s8.data()};
            const uint16_t *p16[] = {s16.data(), s16.data()};
            expect_same<float>(
                2 * m,
                [&](float *d) {
                    // The two output planes lie back to back in one buffer of 2 * m elements, so
                    // one comparison covers both.
                    float *out[] = {d, d + m};
                    return image_bicubic_upscale_uint8_to_float(p8, out, w16(sw), w16(sh), w16(dw),
                                                                w16(dh), 2);
                },
                "upscale u8 " + at);
            expect_same<float>(
                2 * m,
                [&](float *d) {
                    float *out[] = {d, d + m};
                    return image_bicubic_upscale_uint16_to_float(p16, out, w16(sw), w16(sh),
                                                                 w16(dw), w16(dh), 2);
                },
                "upscale u16 " + at);
        });
}

TEST(ResizeFast, AreaMembersMatchThePlainForm) {
    std::mt19937 rng(5);
    const auto w16 = [](int32_t v) { return uint16_t(v); };
    for_each_case([&](int32_t sw, int32_t sh, int32_t dw, int32_t dh, int kind,
                      const std::string &at) {
        const size_t n = size_t(sw) * size_t(sh), m = size_t(dw) * size_t(dh);
        const auto sf = random_grid<float>(n, rng, kind);
        const auto s16 = random_grid<uint16_t>(n, rng, kind);
        const float *pf[] = {sf.data()};
        const uint16_t *p16[] = {s16.data()};
        const crop_rect whole{0, 0, w16(sw), w16(sh)};
        // An 80x60 source gives {1, 1, 77, 58}. A source of up to 3 columns or 2 rows gives a 0 in
        // the last two fields; without the clamp, sw = 1 would give -2, which is 65534 as
        // uint16_t.
        const crop_rect inner{1, 1, w16(std::max(sw - 3, 0)), w16(std::max(sh - 2, 0))};
        // The cast gives the list one element type; a bare nullptr beside two crop_rect pointers
        // would not compile here.
        for (const crop_rect *crop : {static_cast<const crop_rect *>(nullptr), &whole, &inner}) {
            expect_same<uint16_t>(
                m,
                [&](uint16_t *d) {
                    uint16_t *out[] = {d};
                    return image_downscale_32f_to_u16p10(pf, out, w16(sw), w16(sh), w16(dw),
                                                         w16(dh), 1, crop);
                },
                "32f " + at);
            // The last pair has an input shift of 33, again more than a 32-bit value has bits, as
            // with the 37 in the bicubic test.
            for (auto [in_shift, out_shift] : {std::pair{0u, 0u}, {4u, 10u}, {33u, 1u}})
                expect_same<uint16_t>(
                    m,
                    [&](uint16_t *d) {
                        uint16_t *out[] = {d};
                        return image_downscale_u16_to_u16(p16, out, w16(sw), w16(sh), in_shift,
                                                          w16(dw), w16(dh), out_shift, 1, crop);
                    },
                    "u16 " + at);
        }
    });
}

}  // namespace
