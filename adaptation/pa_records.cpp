// The parameter adaptor's debug records. A record whose step did not run
// this frame is deleted, so that no value of an earlier frame remains.
#include <algorithm>

#include "adaptation/pa_module.h"
#include "adaptation/pa_state.h"
#include "core/config/makernote_record_ids.h"

namespace zo {

namespace {

void put_or_delete(makernote *mkn, makernote_record record, bool put, const float *data,
                   uint32_t count) {
    if (put && count)
        add_record(mkn, record, data, count);
    else
        delete_record(mkn, record);
}

// The IR table entries of the R, G and B channels, the first n of them.
struct rgb_entries {
    const pa_ir_table_entry *entry[3];
    uint32_t count;
};

rgb_entries rgb_of(const pa_state &pa) {
    int32_t slots[3];
    pa_cfa_channel_indices(pa.config.cmc, pa.config.ir, slots);
    const pa_ir_table &table = *pa.results_v1->ir_table;
    rgb_entries e{};
    e.count = std::min<uint32_t>(table.count, 3);
    for (int c = 0; c < 3; ++c) e.entry[c] = &table.entries[slots[c]];
    return e;
}

}  // namespace

void pa_write_colour_records(pa_state &pa, bool with_awb) {
    const debug_record_ids &ids = debug_records;
    const pa_results_v1 &r = *pa.results_v1;
    // The first m sector matrices, 9 m values.
    const bool with_acm = with_awb && pa.config.has_acm && pa.config.acm.lights && r.acm;
    const uint32_t m = r.acm ? std::min(r.acm->sector_count, acm_sectors_max) : 0;
    put_or_delete(pa.mkn, ids.pa_acm_sector_matrices, with_acm, m ? r.acm->matrices[0] : nullptr,
                  9 * m);
    put_or_delete(pa.mkn, ids.pa_ccm, with_awb, r.ccm, 9);
    put_or_delete(pa.mkn, ids.pa_ccm_weights, with_awb, pa.ccm_weights, pa.config.ccm_weight_count);
}

void pa_write_saturation_record(pa_state &pa, bool with_exposure) {
    put_or_delete(pa.mkn, debug_records.pa_saturation_factor, with_exposure,
                  &pa.results_v1->saturation_factor, 1);
}

void pa_write_ir_records(pa_state &pa, const awb_results *awb, float ir_level) {
    const debug_record_ids &ids = debug_records;
    const pa_results_v1 &r = *pa.results_v1;
    const bool put = awb && pa.config.has_tuning && pa.config.ir && r.ir_table &&
                     r.ir_table->entries && r.ir_table->count;
    if (!put) {
        delete_record(pa.mkn, ids.pa_ir_table);
        delete_record(pa.mkn, ids.pa_ir_table_items);
        return;
    }
    const uint32_t n = r.ir_table->count;
    const rgb_entries rgb = rgb_of(pa);
    float *f = pa.record_floats;

    // n, then e2 and e3 of R, G and B, then the white point and the IR level.
    std::fill_n(f, 2 * n + 4, 0.0f);
    f[0] = float(n);
    for (uint32_t c = 0; c < rgb.count; ++c) {
        f[1 + 2 * c] = rgb.entry[c]->e2;
        f[2 + 2 * c] = rgb.entry[c]->e3;
    }
    f[2 * n + 1] = awb->accurate_r_per_g;
    f[2 * n + 2] = awb->accurate_b_per_g;
    f[2 * n + 3] = ir_level;
    add_record(pa.mkn, ids.pa_ir_table, f, 2 * n + 4);

    // e1, e0, e5 and e4 of R, G and B.
    std::fill_n(f, 4 * n, 0.0f);
    for (uint32_t c = 0; c < rgb.count; ++c) {
        const pa_ir_table_entry &e = *rgb.entry[c];
        f[4 * c] = float(e.e1);
        f[4 * c + 1] = float(e.e0);
        f[4 * c + 2] = e.e5;
        f[4 * c + 3] = e.e4;
    }
    add_record(pa.mkn, ids.pa_ir_table_items, f, 4 * n);
}

void pa_write_ir_light_records(pa_state &pa) {
    const debug_record_ids &ids = debug_records;
    const pa_config &config = pa.config;
    const cmc_ir *record = config.cmc->ir;
    const uint32_t k = record && record->light_sources
                           ? std::min<uint32_t>(record->num_light_sources, pa_ir_sources_max)
                           : 0;
    const bool put = k && config.ir && config.ir->lights && config.cmc->sensor;
    if (!put) {
        delete_record(pa.mkn, ids.pa_ir_light_sources);
        delete_record(pa.mkn, ids.pa_ir_light_source_items);
        return;
    }
    const ir_tuning &tuning = *config.ir;
    int32_t slots[3];
    pa_cfa_channel_indices(config.cmc, &tuning, slots);
    // The items of tuned light i for the R, G and B slots; zero where the
    // tuning has no such light or no channel.
    const auto item = [&](uint32_t i, int c, int which) -> float {
        if (i >= tuning.light_count || !tuning.lights[i].items || !tuning.channel_count) return 0;
        return tuning.lights[i].items[slots[c]][which];
    };
    float *f = pa.record_floats;
    for (uint32_t i = 0; i < k; ++i) {
        float *row = f + 11 * i;
        row[0] = float(record->light_sources[i].light.light_id);
        row[1] = pa.ir_light_weights[i];
        for (int c = 0; c < 3; ++c) {
            row[2 + c] = item(i, c, 2);
            row[5 + c] = item(i, c, 3);
            row[8 + c] = i < tuning.light_count ? tuning.lights[i].values[c] : 0.0f;
        }
    }
    add_record(pa.mkn, ids.pa_ir_light_sources, f, 11 * k);
    for (uint32_t i = 0; i < k; ++i) {
        float *row = f + 12 * i;
        const int order[4] = {1, 0, 5, 4};
        for (int j = 0; j < 4; ++j)
            for (int c = 0; c < 3; ++c) row[3 * j + c] = item(i, c, order[j]);
    }
    add_record(pa.mkn, ids.pa_ir_light_source_items, f, 12 * k);
}

}  // namespace zo
