/*
 * Turns statistics inputs into byte strings that the statistics and depth fuzz targets decode back
 * to the same frames. sample_statistics and sample_depth first copy the input into samples that
 * own their cells, shrunk to the sides asked for. The seed functions then write those samples
 * through a provider_writer in the order in which the target reads, and decode the result with the
 * target's own frame readers. A seed is returned when the decoded frames match and no byte is left
 * over; otherwise the result is empty and `error` says why. Without the data provider, stubs
 * return empty samples and fail the seed calls.
 */
#include "tools/provider_seeds.h"

#ifdef ZO_KVO_NO_DATA_PROVIDER

namespace seeds {

// Same signature as the real function, so callers build unchanged; they get a default sample and
// no error, as this call has no way to report one.
statistics_sample sample_statistics(const statistics_input &, const statistics_sides &) {
    return {};
}
std::vector<uint8_t> statistics_seed(const std::vector<statistics_sample> &, grid_size, uint32_t,
                                     std::string &error) {
    // A set error with an empty vector is also how the real function reports failure, so one check
    // in the caller serves both builds.
    error = "built without libFuzzer's data provider";
    return {};
}
depth_sample sample_depth(const statistics_input &, grid_size, grid_size, double, int32_t) {
    return {};
}
std::vector<uint8_t> depth_seed(const std::vector<depth_sample> &, std::string &error) {
    error = "built without libFuzzer's data provider";
    return {};
}

}  // namespace seeds

#else

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "fuzz/support/depth_frame.h"
#include "fuzz/support/statistics_frame.h"
#include "tools/provider_writer.h"

namespace seeds {
namespace {

template <typename T>
std::vector<T> copy_of(const T *data, size_t n) {
    // A null pointer gives an empty vector, which optional_array later writes as "absent". A
    // non-null one must point to at least n elements.
    return data ? std::vector<T>(data, data + n) : std::vector<T>{};
}

// The smaller of a grid's sides and the sides asked for.
grid_size within(uint16_t width, uint16_t height, grid_size most) {
    // Each side is limited on its own and never enlarged: a 64x48 grid with a limit of 16x60
    // becomes 16x48, so the proportions may change.
    return {std::min(width, most.width), std::min(height, most.height)};
}

// Call it after the record has been copied; a later copy would bring back the source's full sides
// while the cells are already reduced.
template <typename Record>
void set_sides(Record &r, grid_size to) {
    r.width = to.width;
    r.height = to.height;
}

// Compares raw bytes, padding included, so both records must have been filled by copy_bytes or
// left as blanks. The overloads below for particular grid types are not templates and win over
// this one, which is how those records escape the padding comparison.
template <typename T>
bool same(const T &a, const T &b) {
    static_assert(std::is_trivially_copyable_v<T>);
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

template <typename T>
bool same(const std::vector<T> &a, const std::vector<T> &b) {
    // The empty test keeps memcmp from being handed the data() of an empty vector, which may be
    // null.
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// ---- statistics ----

// The grid records the target assigns whole (their padding is its own).
bool same(const rgbs_grid &a, const rgbs_grid &b) {
    return a.width == b.width && a.height == b.height &&
           a.shading_corrected == b.shading_corrected && a.stitched == b.stitched;
}
bool same(const hdr_rgbs_grid &a, const hdr_rgbs_grid &b) {
    return a.width == b.width && a.height == b.height && a.bit_depth == b.bit_depth &&
           a.shading_corrected == b.shading_corrected;
}
bool same(const af_grid &a, const af_grid &b) {
    return a.width == b.width && a.height == b.height && a.block_width == b.block_width &&
           a.block_height == b.block_height;
}
bool same(const weight_grid &a, const weight_grid &b) {
    return a.width == b.width && a.height == b.height;
}

// Every pointer of a record cleared: the caller's bytes that the target hands
// over as they are, and a sample's records compared without addresses.
void clear(ae_results &r) {
    r.exposures = nullptr;
    r.weight_grid = nullptr;
    r.flash = nullptr;
    r.aperture = nullptr;
}
void clear(ae_exposure_result &r) {
    r.parameters = nullptr;
    r.units = nullptr;
    r.plan_ids = nullptr;
}
void clear(pa_results_v1 &r) {
    r.acm = nullptr;
    r.ir_params = nullptr;
    r.ir_table = nullptr;
}
void clear(shading_table_set &r) {
    // The loop variable is a reference to the pointer, so the array's own entries are nulled and
    // not copies of them.
    for (uint16_t *&t : r.tables) t = nullptr;
}

using zo_fuzz::stats::k_entries;

// The statistics target's reads, written.
struct statistics_writer {
    // The seed under construction. statistics_seed writes the setup and the flags after each frame
    // straight into it, and frame() appends in between, so all of them share one stream whose
    // order matters.
    provider_writer w;

    // Writes a flag for which of two reads follows, then the value: 5 becomes true and a value in
    // the range 0 to 7, while 9 becomes false and a full 32-bit integer.
    void small_count(uint32_t v) {
        w.boolean(v <= 7);
        if (v <= 7)
            w.integral_in_range<uint32_t>(0, 7, v);
        else
            w.integral(v);
    }
    // An array the target asks for with its presence already read.
    template <typename T>
    void array(const T *data, size_t count) {
        // Writes nothing at all here, not even a flag: the presence bit already written by the
        // caller is false, or there are no elements to fill.
        if (!data || count == 0) return;
        w.boolean(true);  // the array's own bytes, not a pattern
        w.bytes(data, count * sizeof(T));
    }
    // `count` must not exceed v.size() when v is not empty, because that many elements are read
    // from its storage. The callers with a fixed count rely on vectors that are either empty or
    // filled to that length.
    template <typename T>
    void optional_array(const std::vector<T> &v, size_t count) {
        w.boolean(!v.empty());
        array(v.empty() ? nullptr : v.data(), count);
    }
    // A present record costs two flags, one for presence and one from array(), followed by its raw
    // bytes. Its pointers must be cleared beforehand, or addresses would end up in the seed.
    template <typename T>
    void record(const T *r) {
        w.boolean(r != nullptr);
        array(r, 1);
    }
    // For each side a false flag and then the full 16 bits, width before height.
    void sides(grid_size s) {
        for (uint16_t side : {s.width, s.height}) {
            w.boolean(false);
            w.integral(side);
        }
    }

    // Mirrors the target's reads one for one. What follows a presence flag is written just when
    // the flag is true, so moving, adding or dropping a write here puts all later reads out of
    // step, and the read-back in statistics_seed fails.
    void frame(const statistics_sample &f) {
        // Two range reads come in a row and both get the low two bits of the id, so id 7 is
        // written as 3 twice. This is why same() compares frame ids modulo 4.
        w.integral_in_range<uint64_t>(0, 3, f.frame_id % 4);
        w.integral_in_range<uint64_t>(0, 3, f.frame_id % 4);
        record(f.has_ae ? &f.ae : nullptr);
        if (f.has_ae) {
            small_count(f.ae.exposure_count);
            optional_array(f.exposures, k_entries);
            // Runs over the stored entries, not exposure_count: the vector holds k_entries entries
            // or none. The flags and records in the parallel vectors are indexed by the same k.
            for (size_t k = 0; k < f.exposures.size(); ++k) {
                const uint32_t index = f.exposures[k].index;
                w.boolean(index <= 6);
                // An index above 6 is written as the false flag alone; its value is already among
                // the exposure bytes written above.
                if (index <= 6) w.integral_in_range<uint32_t>(0, 6, index);
                record(f.has_parameters[k] ? &f.parameters[k] : nullptr);
                record(f.has_units[k] ? &f.units[k] : nullptr);
                if (f.has_parameters[k]) w.boolean(false);  // its own stage count
            }
            small_count(f.ae.flash_count);
            optional_array(f.flash, 2);
            record(f.has_weights ? &f.weights : nullptr);
            if (f.has_weights) {
                // The record's bytes already hold the sides, but they are written a second time as
                // separate values, ahead of the cells whose number they determine.
                sides({f.weights.width, f.weights.height});
                optional_array(f.weight_cells, f.weight_cells.size());
            }
        }

        small_count(uint32_t(f.grids.size()));
        // All k_entries slots get a presence flag whatever the count is: with two grids, the
        // remaining slots are written as absent.
        for (uint32_t k = 0; k < k_entries; ++k) {
            const statistics_sample::rgbs *g = k < f.grids.size() ? &f.grids[k] : nullptr;
            record(g ? &g->grid : nullptr);
            if (!g) continue;
            sides({g->grid.width, g->grid.height});
            optional_array(g->cells, g->cells.size());
            // These two fields are also in the record's bytes; like the sides, they are written
            // again as reads of their own, here after the cells.
            w.integral(g->grid.shading_corrected);
            w.integral(g->grid.stitched);
        }

        record(f.has_hdr ? &f.hdr : nullptr);
        if (f.has_hdr) {
            sides({f.hdr.width, f.hdr.height});
            optional_array(f.hdr_cells, f.hdr_cells.size());
            w.integral(f.hdr.bit_depth);
            w.integral(f.hdr.shading_corrected);
        }

        small_count(uint32_t(f.af_grids.size()));
        for (uint32_t k = 0; k < k_entries; ++k) {
            const statistics_sample::af *a = k < f.af_grids.size() ? &f.af_grids[k] : nullptr;
            record(a ? &a->grid : nullptr);
            if (!a) continue;
            sides({a->grid.width, a->grid.height});
            w.integral(a->grid.block_width);
            w.integral(a->grid.block_height);
            optional_array(a->filter_1, a->filter_1.size());
            optional_array(a->filter_2, a->filter_2.size());
        }

        small_count(0);  // no histograms
        // The type has to be named because it can't be deduced from nullptr. Each slot gets its
        // absent flag, matching the zero count.
        for (uint32_t k = 0; k < k_entries; ++k) record<kvo_histogram>(nullptr);

        record(f.has_faces ? &f.faces : nullptr);
        // The count can be fixed because sample_statistics pads the face records to ten, whatever
        // number of faces the input reports.
        if (f.has_faces) optional_array(f.face_records, 10);

        record(f.has_shading ? &f.shading : nullptr);
        if (f.has_shading) {
            sides({f.shading.width, f.shading.height});
            const uint32_t bits = f.shading.fraction_bits;
            w.boolean(bits <= 16);
            if (bits <= 16) w.integral_in_range<uint32_t>(0, 16, bits);
            // An order outside the list can't be picked from it, so it is written as a false flag
            // alone and stays as it is in the record's bytes.
            const bool listed =
                std::find(std::begin(zo_fuzz::stats::k_color_orders),
                          std::end(zo_fuzz::stats::k_color_orders),
                          f.shading.color_order) != std::end(zo_fuzz::stats::k_color_orders);
            w.boolean(listed);
            if (listed) w.pick(zo_fuzz::stats::k_color_orders, f.shading.color_order);
            for (const std::vector<uint16_t> &table : f.shading_tables)
                optional_array(table, table.size());
        }

        small_count(uint32_t(f.depth_grids.size()));
        for (uint32_t k = 0; k < k_entries; ++k) {
            const statistics_sample::depth *d =
                k < f.depth_grids.size() ? &f.depth_grids[k] : nullptr;
            record(d ? &d->grid : nullptr);
            if (!d) continue;
            sides({d->grid.width, d->grid.height});
            optional_array(d->header, 16);
            optional_array(d->defocus, d->defocus.size());
            optional_array(d->confidence, d->confidence.size());
        }

        record(f.has_ir ? &f.ir : nullptr);
        if (f.has_ir) {
            sides({f.ir.width, f.ir.height});
            optional_array(f.ir_cells, f.ir_cells.size());
        }
        record(f.has_aux ? &f.aux : nullptr);
        record(f.has_pa ? &f.pa : nullptr);
        record(f.has_awb ? &f.awb : nullptr);

        w.boolean(true);  // honest counts
        w.integral(f.no_lux_update);
        w.integral(f.camera_orientation);
    }
};

// The sample a decoded frame holds, in the form sample_statistics gives. Every
// record is copied byte for byte (a copy by its members may leave its padding
// behind), into `f` itself.
template <typename T>
void copy_bytes(T &to, const T &from) {
    // A memcpy is defined just for trivially copyable types, so a record that gains a non-trivial
    // member stops the build here.
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(&to, &from, sizeof(T));
}

template <typename T>
void push_bytes(std::vector<T> &to, const T &from) {
    // The element is made first and filled in place, since pushing `from` would go through the
    // type's own copy and might lose its padding.
    to.emplace_back();
    copy_bytes(to.back(), from);
}

// Appends to the vectors of `f`, so it must be given a fresh sample. `ok` is cleared when the
// frame holds something a sample can't express, and is never set to true, so an earlier failure
// survives the call.
void sample_of(const zo_fuzz::stats::statistics_frame &d, statistics_sample &f, bool &ok) {
    f.frame_id = d.frame_id;
    // The assignment is intended: the pointer becomes the presence flag and is tested at once. The
    // same form is used for the other optional records.
    if ((f.has_ae = d.ae)) {
        copy_bytes(f.ae, *d.ae);
        clear(f.ae);
        if (d.ae->exposures) {
            for (uint32_t k = 0; k < k_entries; ++k) {
                const ae_exposure_result &r = d.ae->exposures[k];
                f.has_parameters.push_back(r.parameters != nullptr);
                f.has_units.push_back(r.units != nullptr);
                // A blank entry is added even when the pointer is null, which keeps the vectors
                // the same length and makes absent entries compare equal to the blanks from
                // sample_statistics.
                f.parameters.emplace_back();
                if (r.parameters) copy_bytes(f.parameters.back(), *r.parameters);
                f.units.emplace_back();
                if (r.units) copy_bytes(f.units.back(), *r.units);
                push_bytes(f.exposures, r);
                clear(f.exposures.back());
            }
        }
        f.flash = copy_of(d.ae->flash, 2);
        if ((f.has_weights = d.ae->weight_grid)) {
            f.weights = *d.ae->weight_grid;
            // The cells are reached through the pointer just copied into f.weights, so they have
            // to be taken before the next line clears it.
            f.weight_cells = copy_of(f.weights.weights, size_t(f.weights.width) * f.weights.height);
            f.weights.weights = nullptr;
        }
    }
    // Requires the filled slots to be exactly the first `count` ones. A sample keeps its grids in
    // a vector and can't record a gap: slots 0 and 2 filled with a count of 2 clears `ok`.
    const auto present = [&](auto &slots, uint32_t count) {
        for (uint32_t k = 0; k < k_entries; ++k) ok &= (slots[k] != nullptr) == (k < count);
    };
    present(d.grids, d.grid_count);
    for (uint32_t k = 0; k < d.grid_count && k < k_entries; ++k) {
        const rgbs_grid &g = *d.grids[k];
        f.grids.push_back({g, copy_of(g.cells, size_t(g.width) * g.height)});
        f.grids.back().grid.cells = nullptr;
    }
    if ((f.has_hdr = d.hdr)) {
        f.hdr = *d.hdr;
        f.hdr_cells = copy_of(d.hdr->cells, size_t(d.hdr->width) * d.hdr->height);
        f.hdr.cells = nullptr;
    }
    present(d.af, d.af_count);
    for (uint32_t k = 0; k < d.af_count && k < k_entries; ++k) {
        const af_grid &a = *d.af[k];
        const size_t n = size_t(a.width) * a.height;
        f.af_grids.push_back({a, copy_of(a.filter_response_1, n), copy_of(a.filter_response_2, n)});
        f.af_grids.back().grid.filter_response_1 = f.af_grids.back().grid.filter_response_2 =
            nullptr;
    }
    // The writer sends no histograms, so one turning up here means that the stream was read out of
    // step.
    present(d.histograms, 0);
    ok &= d.histogram_count == 0;
    if ((f.has_faces = d.faces)) {
        copy_bytes(f.faces, *d.faces);
        f.faces.faces = nullptr;
        f.face_records = copy_of(d.faces->faces, 10);
    }
    if ((f.has_shading = d.shading)) {
        copy_bytes(f.shading, *d.shading);
        const size_t n = size_t(d.shading->width) * d.shading->height;
        for (const uint16_t *t : d.shading->tables) f.shading_tables.push_back(copy_of(t, n));
        clear(f.shading);
    }
    present(d.depth, d.depth_count);
    for (uint32_t k = 0; k < d.depth_count && k < k_entries; ++k) {
        const depth_grid &g = *d.depth[k];
        const size_t n = size_t(g.width) * g.height;
        f.depth_grids.emplace_back();
        statistics_sample::depth &s = f.depth_grids.back();
        copy_bytes(s.grid, g);
        s.header = copy_of(g.header, 16);
        s.defocus = copy_of(g.defocus, n);
        s.confidence = copy_of(g.confidence, n);
        s.grid.header = nullptr;
        s.grid.defocus = nullptr;
        s.grid.confidence = nullptr;
    }
    if ((f.has_ir = d.ir)) {
        copy_bytes(f.ir, *d.ir);
        f.ir_cells = copy_of(d.ir->data, size_t(d.ir->width) * d.ir->height);
        f.ir.data = nullptr;
    }
    if ((f.has_aux = d.aux)) copy_bytes(f.aux, *d.aux);
    if ((f.has_pa = d.pa)) {
        copy_bytes(f.pa, *d.pa);
        clear(f.pa);
    }
    if ((f.has_awb = d.awb)) copy_bytes(f.awb, *d.awb);
    // The writer sets this flag to true in each frame; a frame that comes back without it counts
    // as a mismatch.
    ok &= d.honest;
    f.no_lux_update = d.no_lux_update;
    f.camera_orientation = d.camera_orientation;
}

// Presence flags and scalars are compared first, because the later blocks look at a record just
// when a.has_... is set and rely on b agreeing.
bool same(const statistics_sample &a, const statistics_sample &b) {
    bool ok = a.frame_id % 4 == b.frame_id % 4 && a.has_ae == b.has_ae &&
              a.has_weights == b.has_weights && a.has_hdr == b.has_hdr &&
              a.has_faces == b.has_faces && a.has_shading == b.has_shading &&
              a.has_ir == b.has_ir && a.has_aux == b.has_aux && a.has_pa == b.has_pa &&
              a.has_awb == b.has_awb && a.no_lux_update == b.no_lux_update &&
              a.camera_orientation == b.camera_orientation;
    if (!ok) return false;
    if (a.has_ae)
        ok &= same(a.ae, b.ae) && same(a.exposures, b.exposures) &&
              same(a.parameters, b.parameters) && same(a.units, b.units) &&
              a.has_parameters == b.has_parameters && a.has_units == b.has_units &&
              same(a.flash, b.flash) && same(a.weights, b.weights) &&
              same(a.weight_cells, b.weight_cells);
    // The sizes must be compared before the loops, which index b with a's size. `ok` in each loop
    // condition stops them when the sizes differ.
    ok &= a.grids.size() == b.grids.size() && a.af_grids.size() == b.af_grids.size() &&
          a.depth_grids.size() == b.depth_grids.size();
    for (size_t k = 0; ok && k < a.grids.size(); ++k)
        ok &= same(a.grids[k].grid, b.grids[k].grid) && same(a.grids[k].cells, b.grids[k].cells);
    for (size_t k = 0; ok && k < a.af_grids.size(); ++k)
        ok &= same(a.af_grids[k].grid, b.af_grids[k].grid) &&
              same(a.af_grids[k].filter_1, b.af_grids[k].filter_1) &&
              same(a.af_grids[k].filter_2, b.af_grids[k].filter_2);
    for (size_t k = 0; ok && k < a.depth_grids.size(); ++k)
        ok &= same(a.depth_grids[k].grid, b.depth_grids[k].grid) &&
              same(a.depth_grids[k].header, b.depth_grids[k].header) &&
              same(a.depth_grids[k].defocus, b.depth_grids[k].defocus) &&
              same(a.depth_grids[k].confidence, b.depth_grids[k].confidence);
    if (a.has_hdr) ok &= same(a.hdr, b.hdr) && same(a.hdr_cells, b.hdr_cells);
    if (a.has_faces) ok &= same(a.faces, b.faces) && same(a.face_records, b.face_records);
    if (a.has_shading) {
        ok &= same(a.shading, b.shading) && a.shading_tables.size() == b.shading_tables.size();
        for (size_t k = 0; ok && k < a.shading_tables.size(); ++k)
            ok &= same(a.shading_tables[k], b.shading_tables[k]);
    }
    if (a.has_ir) ok &= same(a.ir, b.ir) && same(a.ir_cells, b.ir_cells);
    if (a.has_aux) ok &= same(a.aux, b.aux);
    if (a.has_pa) ok &= same(a.pa, b.pa);
    if (a.has_awb) ok &= same(a.awb, b.awb);
    return ok;
}

// ---- depth ----

struct depth_writer {
    // Carries the frame count written by depth_seed and then the frames, in one stream.
    provider_writer w;

    void side(uint16_t v) {
        w.boolean(false);
        w.integral(v);
    }

    void frame(const depth_sample &f, bool first) {
        side(f.grid.width);
        side(f.grid.height);
        // Each cell its own value: no cell takes the shared ones.
        w.integral<int32_t>(0);
        w.integral<uint32_t>(0);
        // Defocus and confidence are interleaved cell by cell, each with its own false flag. The
        // loop is bounded by defocus alone, so confidence must be as long; sample_depth keeps both
        // or neither.
        for (size_t i = 0; i < f.defocus.size(); ++i) {
            w.boolean(false);
            w.integral(f.defocus[i]);
            w.boolean(false);
            w.integral(f.confidence[i]);
        }
        side(f.rgbs.width);
        side(f.rgbs.height);
        for (uint8_t s : f.saturation) w.integral(s);
        w.boolean(true);  // the RGBS grid
        w.boolean(true);  // the depth grid
        w.boolean(false);
        // sample_depth has rounded lux to sixteenths, so the product is a whole number: 12.3125
        // gives 197. The upper bound matches the clamp there.
        w.integral_in_range<uint32_t>(0, 1u << 24, uint32_t(f.lux * 16.0f));
        w.integral<uint8_t>(0);  // no motion
        w.integral(f.total_exposure_us);
        for (int k = 0; k < 4; ++k) w.integral<int32_t>(0);
        w.integral_in_range<uint32_t>(0, 3, 0);  // preview
        w.pick(zo_fuzz::depth::k_focus_modes, 0u);
        w.boolean(false);  // no window
        w.integral(f.lens_position);
        // True for the first frame of a seed; depth_seed expects it back as start_new_search.
        w.boolean(first);
        w.boolean(false);  // the status AF left
    }
};

}  // namespace

// Takes a copy that no longer depends on the input: cells go into vectors and the pointers in the
// copied records are cleared. Lists are cut at k_entries, and grids are reduced to the limits in
// `sides`, with the weight, HDR and IR grids sharing the RGBS limit.
statistics_sample sample_statistics(const statistics_input &s, const statistics_sides &sides) {
    statistics_sample f;
    f.frame_id = s.frame_id;
    if (const ae_results *ae = s.ae_results) {
        f.has_ae = true;
        copy_bytes(f.ae, *ae);
        clear(f.ae);
        for (uint32_t k = 0; ae->exposures && k < k_entries; ++k) {
            // Entries past the count are left empty.
            const bool used = k < ae->exposure_count;
            const ae_exposure_result &r = ae->exposures[k];
            // Unused entries are still pushed to all of the parallel vectors, so k means the same
            // exposure in each. With a count of 2, entries from k = 2 on are blank and their
            // source pointers are not followed.
            f.exposures.emplace_back();
            if (used) copy_bytes(f.exposures.back(), r);
            clear(f.exposures.back());
            f.has_parameters.push_back(used && r.parameters);
            f.has_units.push_back(used && r.units);
            f.parameters.emplace_back();
            if (used && r.parameters) copy_bytes(f.parameters.back(), *r.parameters);
            f.units.emplace_back();
            if (used && r.units) copy_bytes(f.units.back(), *r.units);
        }
        f.flash = copy_of(ae->flash, 2);
        if (const weight_grid *g = ae->weight_grid) {
            f.has_weights = true;
            const grid_size to = within(g->width, g->height, sides.rgbs);
            f.weight_cells =
                reduce_cells<uint8_t>(g->weights, g->width, g->height, to.width, to.height);
            f.weights = {to.width, to.height, nullptr};
            // When the reduction yields no cells, the record keeps the source's sides instead of
            // the reduced ones.
            if (f.weight_cells.empty()) f.weights = {g->width, g->height, nullptr};
        }
    }
    for (uint32_t k = 0; s.rgbs_grids && k < std::min(s.num_rgbs_grids, k_entries); ++k) {
        const rgbs_grid *g = s.rgbs_grids[k];
        // The list ends at its first null entry: three grids with the second one null give a
        // single grid. The vector's size then serves as the count and there are no gaps for the
        // reader to meet.
        if (!g) break;
        const grid_size to = within(g->width, g->height, sides.rgbs);
        statistics_sample::rgbs r{
            *g, reduce_cells<uint8_t>(g->cells, g->width, g->height, to.width, to.height)};
        r.grid.cells = nullptr;
        set_sides(r.grid, to);
        f.grids.push_back(std::move(r));
    }
    if (const hdr_rgbs_grid *g = s.hdr_rgbs_grid) {
        f.has_hdr = true;
        const grid_size to = within(g->width, g->height, sides.rgbs);
        f.hdr = *g;
        f.hdr_cells = reduce_cells<uint32_t>(g->cells, g->width, g->height, to.width, to.height);
        f.hdr.cells = nullptr;
        set_sides(f.hdr, to);
    }
    for (uint32_t k = 0; s.af_grids && k < std::min(s.num_af_grids, k_entries); ++k) {
        const af_grid *a = s.af_grids[k];
        if (!a) break;
        const grid_size to = within(a->width, a->height, sides.af);
        // A reduced cell covers the blocks of the cells it joins: their sums
        // add.
        statistics_sample::af r{*a,
                                reduce_cells<int32_t>(a->filter_response_1, a->width, a->height,
                                                      to.width, to.height, true),
                                reduce_cells<int32_t>(a->filter_response_2, a->width, a->height,
                                                      to.width, to.height, true)};
        r.grid.filter_response_1 = r.grid.filter_response_2 = nullptr;
        set_sides(r.grid, to);
        f.af_grids.push_back(std::move(r));
    }
    if (const face_state *faces = s.faces) {
        f.has_faces = true;
        copy_bytes(f.faces, *faces);
        f.faces.faces = nullptr;
        f.face_records.assign(10, face_record{});
        // Bounds the copy at both ends: -1 copies nothing and 12 copies ten. The remaining records
        // stay blank, and num_faces in the copied record keeps the input's value.
        const int32_t n = std::clamp<int32_t>(faces->num_faces, 0, 10);
        if (faces->faces) std::copy(faces->faces, faces->faces + n, f.face_records.begin());
    }
    if (const shading_table_set *t = s.shading_tables) {
        f.has_shading = true;
        copy_bytes(f.shading, *t);
        clear(f.shading);
        const grid_size to = within(t->width, t->height, sides.shading);
        for (const uint16_t *table : t->tables)
            f.shading_tables.push_back(
                reduce_cells<uint16_t>(table, t->width, t->height, to.width, to.height));
        set_sides(f.shading, to);
    }
    for (uint32_t k = 0; s.depth_grids && k < std::min(s.num_depth_grids, k_entries); ++k) {
        const depth_grid *g = s.depth_grids[k];
        if (!g) break;
        const grid_size to = within(g->width, g->height, sides.depth);
        statistics_sample::depth d{
            {},
            copy_of(g->header, 16),
            reduce_cells<int32_t>(g->defocus, g->width, g->height, to.width, to.height),
            reduce_cells<uint32_t>(g->confidence, g->width, g->height, to.width, to.height)};
        // Depth records are compared as raw bytes, so this one is copied that way; the RGBS, HDR
        // and AF grids above can use plain copies because their same() looks at members.
        copy_bytes(d.grid, *g);
        d.grid.header = nullptr;
        d.grid.defocus = nullptr;
        d.grid.confidence = nullptr;
        set_sides(d.grid, to);
        f.depth_grids.push_back(std::move(d));
    }
    if (const ir_grid *ir = s.ir_grid) {
        f.has_ir = true;
        const grid_size to = within(ir->width, ir->height, sides.rgbs);
        copy_bytes(f.ir, *ir);
        f.ir_cells = reduce_cells<uint16_t>(ir->data, ir->width, ir->height, to.width, to.height);
        f.ir.data = nullptr;
        set_sides(f.ir, to);
    }
    if ((f.has_aux = s.aux_record)) copy_bytes(f.aux, *s.aux_record);
    if ((f.has_pa = s.pa_results)) {
        copy_bytes(f.pa, *s.pa_results);
        clear(f.pa);
    }
    if ((f.has_awb = s.awb_results)) copy_bytes(f.awb, *s.awb_results);
    f.no_lux_update = s.no_lux_update;
    f.camera_orientation = s.camera_orientation;
    return f;
}

// Writes the setup, then each frame followed by two flags, and decodes it all again before
// returning it. On failure the vector is empty and `error` is set.
std::vector<uint8_t> statistics_seed(const std::vector<statistics_sample> &frames, grid_size limits,
                                     uint32_t exposures, std::string &error) {
    if (frames.empty() || frames.size() > size_t(zo_fuzz::stats::k_max_frames)) {
        error = "a statistics seed takes one to four frames";
        return {};
    }
    // The kind is chosen once for the whole seed, so a single frame with an IR grid is enough to
    // select 2 for all frames.
    const bool ir = std::any_of(frames.begin(), frames.end(),
                                [](const statistics_sample &f) { return f.has_ir; });
    statistics_writer sw;
    sw.w.integral_in_range<int>(0, 2, ir ? 2 : 1);  // a Bayer or an RGB-IR characterization
    sw.w.boolean(true);                             // with a makernote
    // The bounds decide how many bytes a ranged value takes and how it is decoded, so they must be
    // those that statistics_setup::read_from uses. A limit above 250 can't come out of such a
    // range.
    sw.w.integral_in_range<uint32_t>(0, 250, limits.width);
    sw.w.integral_in_range<uint32_t>(0, 250, limits.height);
    sw.w.integral_in_range<uint32_t>(0, 6, exposures);
    for (const statistics_sample &f : frames) {
        sw.frame(f);
        sw.w.boolean(true);   // the face analyses
        sw.w.boolean(false);  // the same tuning
    }
    std::vector<uint8_t> bytes = sw.w.finish();

    // The target's own reading of it.
    FuzzedDataProvider in(bytes.data(), bytes.size());
    zo_fuzz::stats::statistics_setup setup;
    setup.read_from(in);
    // A wrong value here already means that the stream is out of step, so the loop below is not
    // entered and no frame is decoded.
    bool ok = setup.kind == (ir ? 2 : 1) && setup.makernote &&
              setup.grid_width_max == limits.width && setup.grid_height_max == limits.height &&
              setup.exposures_max == exposures;
    size_t taken = 0;
    // Stops early when the bytes run out; `taken` then falls short of the frame count and the
    // check after the loop reports the error.
    for (; ok && taken < frames.size() && in.remaining_bytes() > 0; ++taken) {
        zo_fuzz::stats::statistics_frame d;
        d.read_from(in);
        statistics_sample back;
        sample_of(d, back, ok);
        ok &= same(back, frames[taken]);
        // Reads the two flags written after each frame, in the same order. If the first is false
        // the second is not read, which does no harm because `ok` then ends the loop.
        ok &= in.ConsumeBool() && !in.ConsumeBool();
    }
    // Leftover bytes count as a failure too: they mean that the target takes fewer values than
    // were written, even if the frames happen to match.
    if (!ok || taken != frames.size() || in.remaining_bytes() != 0) {
        error = "the statistics target reads the seed back differently";
        return {};
    }
    return bytes;
}

// Uses the first depth grid, the first RGBS grid and the first exposure of the input; whatever is
// missing leaves its part of the sample at the default.
depth_sample sample_depth(const statistics_input &s, grid_size depth, grid_size rgbs, double lux,
                          int32_t lens_position) {
    depth_sample f;
    if (s.num_depth_grids && s.depth_grids && s.depth_grids[0]) {
        const depth_grid &g = *s.depth_grids[0];
        const grid_size to = within(g.width, g.height, depth);
        set_sides(f.grid, to);
        f.defocus = reduce_cells<int32_t>(g.defocus, g.width, g.height, to.width, to.height);
        f.confidence = reduce_cells<uint32_t>(g.confidence, g.width, g.height, to.width, to.height);
        // A depth grid needs both planes, so if either is empty the sides and cells are dropped
        // together. Resetting the whole sample is possible here because nothing else has been
        // filled in yet.
        if (f.defocus.empty() || f.confidence.empty()) f = {};
    }
    if (s.num_rgbs_grids && s.rgbs_grids && s.rgbs_grids[0]) {
        const rgbs_grid &g = *s.rgbs_grids[0];
        const grid_size to = within(g.width, g.height, rgbs);
        for (const rgbs_cell &c :
             reduce_cells<uint8_t>(g.cells, g.width, g.height, to.width, to.height))
            f.saturation.push_back(c.saturation);
        // The sides are set just when there are cells, so that the sides and the saturation values
        // agree.
        if (!f.saturation.empty()) f.rgbs = to;
    }
    // Rounds to the sixteenths in which the writer stores lux: 12.34 becomes 197 / 16 = 12.3125.
    // Whole numbers up to 1 << 24 are exact in a float, as is the division by 16, so depth_seed
    // can compare lux with ==. The largest value is 1048576.
    f.lux = float(std::clamp(std::round(lux * 16.0), 0.0, double(1u << 24))) / 16.0f;
    const ae_results *ae = s.ae_results;
    if (ae && ae->exposure_count && ae->exposures && ae->exposures[0].parameters) {
        const exposure_parameters &p = *ae->exposures[0].parameters;
        // The product is formed in double and capped before the cast, since converting an
        // out-of-range value to int32_t is undefined. A time of 10000 at a gain of 2.5 gives
        // 25000; a product of 3e9 becomes 2147483647.
        f.total_exposure_us =
            int32_t(std::min(double(p.exposure_time) * p.analog_gain, double(INT32_MAX)));
    }
    f.lens_position = lens_position;
    return f;
}

std::vector<uint8_t> depth_seed(const std::vector<depth_sample> &frames, std::string &error) {
    if (frames.empty() || frames.size() > size_t(zo_fuzz::depth::k_max_frames)) {
        error = "a depth seed takes one to eight frames";
        return {};
    }
    depth_writer dw;
    // The frame count comes first in the stream, as frame_count() reads it before any frame. Its
    // range starts at 1, which fits the check above that refuses an empty list.
    dw.w.integral_in_range<int>(1, zo_fuzz::depth::k_max_frames, int(frames.size()));
    for (size_t k = 0; k < frames.size(); ++k) dw.frame(frames[k], k == 0);
    std::vector<uint8_t> bytes = dw.w.finish();

    FuzzedDataProvider in(bytes.data(), bytes.size());
    bool ok = zo_fuzz::depth::frame_count(in) == int(frames.size());
    for (size_t k = 0; ok && k < frames.size(); ++k) {
        const depth_sample &f = frames[k];
        zo_fuzz::depth::depth_frame d;
        d.read_from(in);
        // Besides the sample's own values, this checks the constants that depth_writer::frame puts
        // in, such as no motion and no window. A change to a constant there needs the same change
        // here.
        ok &= d.width == f.grid.width && d.height == f.grid.height && d.defocus == f.defocus &&
              d.confidence == f.confidence && d.rgbs_width == f.rgbs.width &&
              d.rgbs_height == f.rgbs.height && d.saturation == f.saturation && d.with_rgbs &&
              d.with_depth && d.lux == f.lux && d.motion_level == 0 &&
              d.total_exposure_us == f.total_exposure_us && !d.with_window && d.frame_use == 0 &&
              d.focus_mode == 0 && d.lens_position == f.lens_position &&
              d.start_new_search == (k == 0) && !d.set_status;
    }
    // As with the statistics seed, unread bytes are a failure even when all frames matched.
    if (!ok || in.remaining_bytes() != 0) {
        error = "the depth target reads the seed back differently";
        return {};
    }
    return bytes;
}

}  // namespace seeds

#endif
