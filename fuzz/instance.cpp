// A whole instance from arbitrary caller bytes: the input is split into a
// tuning file (framed behind a valid container header so that the record
// decoders are reached), NVM bytes, a characterization description and saved
// state. The instance is created, re-tuned with the same file, exported and
// destroyed, on the described characterization or on none (chosen by the
// first byte).
//
// The description is a list of tagged edits of the test characterization:
// each one replaces a record's values or sets its counts, with every array as
// long as its count says (a caller's parser guarantees that much), so the
// library sees any content and any mix of present and absent records. An
// empty description leaves the complete test characterization as it is.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/zo_mkn.h"
#include "tests/support/cmc_builder.h"
#include "toolkit/byte_reader.h"
#include "zo_kvo.h"

namespace {

// A piece of the input whose length is given by the next two bytes.
std::vector<uint8_t> take(const uint8_t *&data, size_t &size) {
    if (size < 2) return {};
    size_t n = static_cast<size_t>(data[0]) | (static_cast<size_t>(data[1]) << 8);
    data += 2;
    size -= 2;
    if (n > size) n = size;
    std::vector<uint8_t> piece(data, data + n);
    data += n;
    size -= n;
    return piece;
}

binary_data blob(std::vector<uint8_t> &bytes) {
    return {bytes.empty() ? nullptr : bytes.data(), static_cast<uint32_t>(bytes.size())};
}

// Arrays stay small: a unit must take milliseconds, and the library's own
// limits (24 shading light sources, 30 remap entries, four gain stages) are
// still crossed.
constexpr size_t max_light_sources = 32;
constexpr size_t max_points = 40;
constexpr size_t max_grid = 48;

// The characterization described by one input, with the records the builder
// has no setter for.
struct described_characterization {
    zo_test::cmc_builder builder;
    std::vector<cmc_black_level_entry> black_levels;
    cmc_black_level black_level{};
    cmc_noise noise{};
    cmc_nvm_color_order nvm_color_order{};
    cmc_optical optical{};
    std::vector<cmc_optical_run> optical_runs;
    bool has_black_level = false, has_noise = false, has_nvm_color_order = false;
    bool has_optical = false;
    uint32_t dropped = 0;  // records of cmc_data left NULL

    cmc_data *finish();
};

template <typename Record>
void raw(zo::byte_reader &in, Record &record) {
    Record copy = record;
    if (in.read_bytes(&copy, sizeof copy)) record = copy;
}

size_t count(zo::byte_reader &in, size_t limit) {
    return in.get<uint8_t>().value_or(0) % (limit + 1);
}

template <typename T>
std::vector<T> raw_array(zo::byte_reader &in, size_t limit) {
    std::vector<T> items(count(in, limit));
    for (T &item : items) raw(in, item);
    return items;
}

// A ratio in [0, 4): finite, as the builder's own fixed-point conversions
// need.
double ratio(zo::byte_reader &in) {
    return in.get<uint16_t>().value_or(0) / 16384.0;
}

std::string text(zo::byte_reader &in) {
    const size_t n = count(in, 24);
    std::string s(n, '\0');
    in.read_bytes(s.data(), n);
    return s;
}

void apply(zo::byte_reader &in, described_characterization &c) {
    zo_test::cmc_builder &b = c.builder;
    const uint8_t tag = *in.get<uint8_t>();
    switch (tag % 24) {
        case 0:
            raw(in, b.sensor());
            break;
        case 1:
            raw(in, b.optomechanics());
            break;
        case 2:
            raw(in, b.sensor_timing());
            break;
        case 3:
            raw(in, b.ratio_limits());
            break;
        case 4:
            raw(in, b.base_iso());
            break;
        case 5:
            raw(in, b.flags());
            break;
        case 6:
            raw(in, b.aperture());
            break;
        case 7: {
            std::vector<cmc_gain_stage> stages = raw_array<cmc_gain_stage>(in, 5);
            // Steps come only with their array (tag 8).
            for (cmc_gain_stage &s : stages) {
                s.steps = nullptr;
                s.num_steps = 0;
            }
            b.set_gain_stages(std::move(stages));
            break;
        }
        case 8: {
            const size_t stage = count(in, 4);
            b.set_stage_steps(stage, raw_array<float>(in, max_points));
            break;
        }
        case 9: {
            std::vector<zo_test::light_source_layout> lights(count(in, max_light_sources));
            for (zo_test::light_source_layout &l : lights) {
                l.id = in.get<uint8_t>().value_or(0);
                l.cie_x = ratio(in) / 4.0;
                l.cie_y = ratio(in) / 4.0;
                l.r_g = ratio(in);
                l.b_g = ratio(in);
                l.r_gain = ratio(in);
                l.b_gain = ratio(in);
            }
            b.set_light_sources(std::move(lights));
            break;
        }
        case 10:
            b.set_flashes(raw_array<cmc_rb_pair>(in, max_points));
            break;
        case 11: {
            cmc_rb_pair white{};
            raw(in, white);
            b.set_flash_white_map(white, raw_array<cmc_rb_pair>(in, max_points));
            break;
        }
        case 12: {
            std::vector<zo_test::flash_gamut_layout> gamuts(count(in, 8));
            for (zo_test::flash_gamut_layout &g : gamuts) {
                raw(in, g.white_point);
                g.points = raw_array<cmc_rb_pair>(in, max_points);
            }
            b.set_flash_gamuts(std::move(gamuts));
            break;
        }
        case 13: {
            const auto width = static_cast<uint16_t>(count(in, max_grid));
            const auto height = static_cast<uint16_t>(count(in, max_grid));
            const auto bits = static_cast<uint16_t>(count(in, 16));
            b.set_shading(width, height, bits, ratio(in));
            break;
        }
        case 14: {
            std::vector<std::pair<std::string, std::string>> entries(count(in, 8));
            for (auto &e : entries) {
                e.first = text(in);
                e.second = text(in);
            }
            b.set_metadata(std::move(entries));
            break;
        }
        case 15: {
            cmc_locus_curve curve{};
            raw(in, curve);
            b.set_locus_curve(curve);
            break;
        }
        case 16:
            b.set_acm(static_cast<uint32_t>(count(in, 16)));
            break;
        case 17: {
            const auto width = static_cast<uint16_t>(count(in, 16));
            b.set_ir(width, static_cast<uint16_t>(count(in, 16)));
            break;
        }
        case 18:
            b.set_ir_remap(raw_array<cmc_ir_remap_entry>(in, max_points));
            break;
        case 19: {
            raw(in, c.optical);
            c.optical_runs = raw_array<cmc_optical_run>(in, max_points);
            c.has_optical = true;
            break;
        }
        case 20:
            c.black_levels = raw_array<cmc_black_level_entry>(in, 8);
            c.has_black_level = true;
            break;
        case 21:
            raw(in, c.noise);
            c.has_noise = true;
            break;
        case 22:
            raw(in, c.nvm_color_order);
            c.has_nvm_color_order = true;
            break;
        default:
            c.dropped = in.get<uint32_t>().value_or(0);
            break;
    }
}

cmc_data *described_characterization::finish() {
    // Every setter rewires the pointers of data(): the records of this
    // target and the dropped ones come after the last of them.
    cmc_data *d = builder.data();
    if (has_black_level) {
        black_level = {static_cast<uint32_t>(black_levels.size()), black_levels.data()};
        d->black_level = &black_level;
    }
    if (has_noise) d->noise = &noise;
    if (has_nvm_color_order) d->nvm_color_order = &nvm_color_order;
    if (has_optical) {
        optical.num_runs = static_cast<uint32_t>(optical_runs.size());
        optical.runs = optical_runs.data();
        d->optical = &optical;
    }
    // One bit of the input per record, in the order of cmc_data.
    static_assert(sizeof(cmc_data) == 28 * sizeof(void *), "a new record needs its bit");
    int bit = 0;
    auto drop = [&](auto &record) {
        if (dropped & (1u << bit++)) record = nullptr;
    };
    drop(d->general);
    drop(d->name);
    drop(d->metadata);
    drop(d->sensor);
    drop(d->flags);
    drop(d->base_iso);
    drop(d->gain_stages);
    drop(d->sensor_timing);
    drop(d->ratio_limits);
    drop(d->optomechanics);
    drop(d->aperture);
    drop(d->flash);
    drop(d->flash_white_point);
    drop(d->flash_white_map);
    drop(d->flash_gamuts);
    drop(d->light_sources);
    drop(d->acm);
    drop(d->black_level);
    drop(d->nvm_color_order);
    drop(d->lsc);
    drop(d->ir);
    drop(d->ir_remap);
    drop(d->optical);
    drop(d->canonical_gamuts);
    drop(d->noise);
    drop(d->locus_curve);
    drop(d->module_info);
    drop(d->supplement);
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const bool with_characterization = (data[0] & 1) != 0;
    ++data;
    --size;
    std::vector<uint8_t> records = take(data, size);
    std::vector<uint8_t> nvm = take(data, size);
    std::vector<uint8_t> description = take(data, size);
    std::vector<uint8_t> kvod(data, data + size);

    std::vector<uint8_t> tuning(24 + records.size());
    std::memcpy(tuning.data(), "KVOB", 4);
    const uint32_t total = static_cast<uint32_t>(tuning.size());
    for (int i = 0; i < 4; ++i) tuning[4 + i] = static_cast<uint8_t>(total >> (8 * i));
    if (!records.empty()) std::memcpy(tuning.data() + 24, records.data(), records.size());

    described_characterization cmc;
    zo::byte_reader in(description.data(), description.size());
    while (in.remaining() > 0) apply(in, cmc);
    cmc_data *characterization = with_characterization ? cmc.finish() : nullptr;

    const binary_data tuning_blob = blob(tuning);
    const binary_data nvm_blob = blob(nvm);
    const binary_data kvod_blob = blob(kvod);
    makernote *mkn = zo_mkn_init(0, 1u << 20, 0);
    zo_kvo_handle *handle =
        zo_kvo_init(&tuning_blob, &nvm_blob, &kvod_blob, 80, 60, 2, characterization, mkn);
    if (handle) {
        zo_kvo_set_tuning(handle, &tuning_blob);
        binary_data out{};
        zo_kvo_get_kvod_data(handle, &out);
        zo_kvo_deinit(handle);
    }
    zo_mkn_uninit(mkn);
    return 0;
}
