/*
 * Explains through the error log what an instance has to do without, working back from the state
 * found in the handle. One table of part ids and names serves both the creation report, which
 * walks it and skips parts that are present or not expected, and the re-tuning report, which looks
 * up a single id. Both take their reason from one function that tests prerequisites in turn and
 * falls back to a general sentence. The input report stands apart, comparing the caller's bytes
 * and grid limits with what the instance could use.
 */
#include "core/frame/creation_report.h"

#include <algorithm>

#include "core/config/t3aplus_tuning.h"
#include "core/config/tuning_configuration.h"
#include "core/config/tuning_view_ae.h"
#include "core/frame/zo_kvo_handle.h"
#include "platform/zo_log.h"
#include "platform/zo_mkn.h"

namespace zo {

namespace {

// An exposure record holds at most this many gain stages.
constexpr uint32_t k_max_gain_stages = 4;

// A null block, null data and a zero size all count as nothing supplied, so a caller who passes no
// NVM or saved state gets no error line.
bool has_bytes(const binary_data *block) {
    return block && block->data && block->size;
}

// Ignores the record: the walk is run for its own result, which tells whether the bytes could be
// read.
bool any_record(const mkn_record_view &, void *) {
    return false;
}

struct part_name {
    instance_part id;
    const char *name;
};

// Creation order; the kvod container is the instance's own, not a module.
constexpr part_name k_reported[] = {
    {part_tuning, "tuning configuration"},
    {part_atbx, "analysis toolbox"},
    {part_scd, "scene-change detection"},
    {part_awb, "AWB"},
    {part_ae, "AE"},
    {part_af, "AF"},
    {part_dsd, "discrete scene detection"},
    {part_gtm, "GTM"},
    {part_gbce, "GBCE"},
    {part_pa, "parameter adaptor"},
    {part_sa, "shading adaptor"},
    {part_kvod_container, "persistent-state container"},
};

// Only the tone module creation chose is looked for.
bool expected_absent(const zo_kvo_handle *h, instance_part id) {
    // With GTM selected, a missing GBCE stays silent and a missing GTM is still reported;
    // otherwise the two swap.
    const bool gtm = h->ops.tuning->selects_gtm(h->tuning);
    return (id == part_gtm && !gtm) || (id == part_gbce && gtm);
}

// The first cause of an absence that the instance can see from outside the
// module; the modules themselves refuse silently.
const char *why_absent(const zo_kvo_handle *h, const cmc_data *cmc, instance_part id) {
    const char *unseen = "its tuning or the characterization was refused, or memory ran out";
    // Answered before the configuration is tested, or a missing tuning configuration would be
    // explained by its own absence.
    if (id == part_tuning || id == part_kvod_container) return "memory ran out";
    const tuning_configuration *config = h->tuning;
    if (!config) return "there is no tuning configuration";
    if (id == part_dsd || id == part_gtm || id == part_gbce) {
        if (!h->atbx) return "there is no analysis toolbox";
        return unseen;
    }
    const t3aplus_tuning *set = config->record_set;
    switch (id) {
        case part_ae: {
            const ae_tuning_block *block = h->ops.tuning->ae_tuning_block(config);
            if (!block || !block->main) return "the tuning holds no AE record";
            if (block->main->ae_enabled == 0) return "its tuning switches it off";
            // Five stages give this reason, four do not; without a characterization or its gain
            // stages the test is passed over.
            if (cmc && cmc->gain_stages && cmc->gain_stages->num_stages > k_max_gain_stages)
                return "the characterization has more than 4 gain stages";
            return unseen;
        }
        case part_awb:
            if (!set || set->awb.algorithm_version == 0) return "the tuning holds no AWB record";
            return unseen;
        case part_pa:
            if (!cmc) return "no characterization was given";
            return unseen;
        case part_sa:
            // Must precede the read of lsc. The first match wins, so missing shading tables are
            // named even when the mode is 0 too.
            if (!cmc) return "no characterization was given";
            if (!cmc->lsc) return "the characterization has no shading tables";
            if (set && set->sa && set->sa->mode == 0)
                return "its tuning switches it off (shading mode 0, as a tuning without a shading "
                       "record has)";
            return "its tables were refused, or memory ran out";
        case part_af:
            return "its tuning switches it off, the lens has no range of positions, or memory "
                   "ran out";
        default:
            return unseen;
    }
}

}  // namespace

void report_refused_inputs(const zo_kvo_handle *h, const binary_data *nvm,
                           const binary_data *kvod) {
    if (has_bytes(nvm) && !h->nvm)
        zo_log(log_error,
               "ZOKVO: the NVM bytes (%u) could not be read; the instance runs without the "
               "module's calibration",
               unsigned{nvm->size});
    if (has_bytes(kvod) && !mkn_walk_records(kvod, any_record, nullptr))
        zo_log(log_error,
               "ZOKVO: the saved state (%u bytes) could not be read; AE and AF start afresh",
               unsigned{kvod->size});
    const instance_limits &l = h->limits;
    // One side over the limit is enough; the message clamps each side separately, so a side within
    // bounds is shown unchanged.
    if (l.max_grid_width > ZO_KVO_MAX_GRID_SIDE || l.max_grid_height > ZO_KVO_MAX_GRID_SIDE)
        zo_log(log_error,
               "ZOKVO: grid limits %ux%u exceed the %u cells a side the modules process; grids "
               "are taken up to %ux%u",
               unsigned{l.max_grid_width}, unsigned{l.max_grid_height},
               unsigned{ZO_KVO_MAX_GRID_SIDE},
               unsigned{std::min(l.max_grid_width, ZO_KVO_MAX_GRID_SIDE)},
               unsigned{std::min(l.max_grid_height, ZO_KVO_MAX_GRID_SIDE)});
}

void report_absent_parts(const zo_kvo_handle *h, const cmc_data *cmc) {
    for (const part_name &part : k_reported) {
        if (part_present(h, part.id) || expected_absent(h, part.id)) continue;
        zo_log(log_error, "ZOKVO: %s not created: %s", part.name, why_absent(h, cmc, part.id));
    }
}

void report_dropped_part(const zo_kvo_handle *h, instance_part id) {
    for (const part_name &part : k_reported) {
        if (part.id != id) continue;
        // No characterization is passed in here, so the current configuration's own is used;
        // without a configuration it stays null.
        const cmc_data *cmc = h->tuning ? h->tuning->cmc : nullptr;
        zo_log(log_error, "ZOKVO: %s dropped at re-tuning: %s; re-tuning returns 4", part.name,
               why_absent(h, cmc, id));
    }
}

}  // namespace zo
