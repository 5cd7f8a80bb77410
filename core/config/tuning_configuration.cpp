// Build and rebuild of the tuning configuration.
//
// The characterization belongs to the caller and may serve several instances,
// so the configuration works on its own copy: the records it patches (flags,
// base ISO, flash white point and map) are copied too, and the caller's
// records stay as they were.
//
// An update is prepared completely before it replaces anything, so a failed
// one leaves the configuration as it was. Re-tuning builds a separate
// configuration beside the one the modules still read. The two share nothing,
// except that a re-tuning without a tuning file keeps the chromaticity model
// it cannot rebuild: both configurations then hold the one block, which goes
// with the last of them.
#include "core/config/tuning_configuration.h"

#include <algorithm>
#include <cstdlib>

#include "core/config/chromaticity_characterization.h"
#include "core/config/focus_range.h"
#include "core/config/t3aplus_tuning.h"
#include "core/config/tuning_configuration_internal.h"
#include "platform/zo_log.h"

// A chromaticity block that more than one configuration reads.
struct chromaticity_share {
    chromaticity_characterization *block;
    uint32_t holders;
};

struct tuning_configuration_copies {
    cmc_data cmc;
    cmc_flags flags;
    cmc_base_iso base_iso;
    cmc_flash_white_point flash_white_point;
    cmc_rb_pair *flash_white_map;  // owned; NULL when the source's needs no copy
    chromaticity_share *share;     // NULL while the chromaticity block is ours alone
};

namespace {

template <typename T>
T *zero_allocated() {
    return static_cast<T *>(std::calloc(1, sizeof(T)));
}

bool copy_characterization(tuning_configuration_copies &c, const cmc_data &source) {
    c.cmc = source;
    if (source.flags) {
        c.flags = *source.flags;
        c.cmc.flags = &c.flags;
    }
    if (source.base_iso) {
        c.base_iso = *source.base_iso;
        c.cmc.base_iso = &c.base_iso;
    }
    if (source.flash_white_point) {
        c.flash_white_point = *source.flash_white_point;
        c.cmc.flash_white_point = &c.flash_white_point;
        const uint32_t points = source.flash_white_point->num_map_points;
        // Without points nothing of the map is ever written, so it is shared.
        if (source.flash_white_map && points > 0) {
            c.flash_white_map =
                static_cast<cmc_rb_pair *>(std::malloc(points * sizeof(cmc_rb_pair)));
            if (!c.flash_white_map) return false;
            std::copy_n(source.flash_white_map, points, c.flash_white_map);
            c.cmc.flash_white_map = c.flash_white_map;
        }
    }
    return true;
}

void release_copies(tuning_configuration_copies *c) {
    if (!c) return;
    std::free(c->flash_white_map);
    std::free(c);
}

// The characterization parser leaves the override clear when it has no value
// of its own; the library's use needs it set.
void patch_flags(cmc_data *cmc) {
    if (cmc && cmc->flags && cmc->flags->flag == 0) cmc->flags->flag_override = 1;
}

void patch_base_iso(cmc_data *cmc, const t3aplus_tuning *set) {
    if (!cmc || !cmc->base_iso || !set->base_iso || set->base_iso->base_iso_override == 0) return;
    cmc->base_iso->base_iso = static_cast<uint16_t>(set->base_iso->base_iso_override);
}

bool usable(const binary_data *tuning) {
    return tuning && tuning->data && tuning->size > 0;
}

// An integrator whose tuning file is not one learns it once, with what the
// instance does instead.
void log_unreadable(const binary_data &tuning, const char *outcome) {
    zo_log(log_error, "ZOKVO: the tuning file (%u bytes) holds nothing that can be read; %s",
           unsigned{tuning.size}, outcome);
}

chromaticity_share *share_of(const tuning_configuration *config) {
    return config->copies ? config->copies->share : nullptr;
}

// Lets go of the chromaticity block; it is released when no other
// configuration reads it.
void drop_chromaticity(tuning_configuration *config) {
    chromaticity_share *share = share_of(config);
    if (!share) {
        chromaticity_characterization_deinit(config->chromaticity);
    } else {
        config->copies->share = nullptr;
        if (--share->holders == 0) {
            chromaticity_characterization_deinit(share->block);
            std::free(share);
        }
    }
    config->chromaticity = nullptr;
}

// The block a new build may reuse or release: never one that another
// configuration still reads.
chromaticity_characterization *reusable_chromaticity(tuning_configuration *config) {
    chromaticity_share *share = share_of(config);
    if (!share) return config->chromaticity;
    if (share->holders > 1) {
        --share->holders;
        config->copies->share = nullptr;
        config->chromaticity = nullptr;
        return nullptr;
    }
    std::free(share);
    config->copies->share = nullptr;
    return config->chromaticity;
}

// `to` reads the chromaticity block of `from` too; false when the share
// cannot be had (nothing changes then).
bool share_chromaticity(const tuning_configuration &from, tuning_configuration &to) {
    if (!from.chromaticity || !from.copies || !to.copies) return true;
    chromaticity_share *share = from.copies->share;
    if (!share) {
        share = zero_allocated<chromaticity_share>();
        if (!share) return false;
        share->block = from.chromaticity;
        share->holders = 1;
        from.copies->share = share;
    }
    ++share->holders;
    to.copies->share = share;
    to.chromaticity = share->block;
    return true;
}

void commit(tuning_configuration *config, t3aplus_tuning *set, focus_range *range) {
    t3aplus_parse_deinit(config->record_set);
    std::free(config->focus_range);
    config->record_set = set;
    config->focus_range = range;
}

// A configuration on its own copies of `cmc` (which may itself be another
// configuration's copy), not yet built.
tuning_configuration *create(const cmc_data *cmc) {
    auto *config = zero_allocated<tuning_configuration>();
    if (!config) return nullptr;
    config->copies = zero_allocated<tuning_configuration_copies>();
    if (!config->copies || (cmc && !copy_characterization(*config->copies, *cmc))) {
        release_copies(config->copies);
        std::free(config);
        return nullptr;
    }
    config->cmc = cmc ? &config->copies->cmc : nullptr;
    return config;
}

}  // namespace

extern "C" {

ZO_KVO_API tuning_configuration *tuningconfiguration_init(const binary_data *tuning,
                                                          const nvm_data *nvm, cmc_data *cmc,
                                                          makernote *mkn) {
    if (usable(tuning) && !zo::t3aplus_readable(tuning))
        log_unreadable(*tuning, "the instance runs on the built-in tuning");
    tuning_configuration *config = create(cmc);
    if (config) tuningconfiguration_update_tuning(config, tuning, nvm, mkn, 1);
    return config;
}

result_code tuningconfiguration_rebuild(const tuning_configuration *previous,
                                        const binary_data *tuning, const nvm_data *nvm,
                                        makernote *mkn, tuning_configuration **out) {
    if (!out) return result_bad_argument;
    *out = nullptr;
    if (!previous) return result_bad_argument;
    // Bytes of which nothing can be read are no new tuning: a success here
    // would report a re-tuning that changed nothing.
    if (usable(tuning) && !zo::t3aplus_readable(tuning)) {
        log_unreadable(*tuning, "the tuning in use stays");
        return result_bad_data;
    }
    // The copies of the previous build carry its patches and its one flash
    // scaling forward.
    *out = create(previous->cmc);
    if (!*out) return result_out_of_memory;
    const result_code rc = tuningconfiguration_update_tuning(*out, tuning, nvm, mkn, 0);
    // Without a tuning file the model cannot be rebuilt, so it carries over.
    if (rc == result_ok && !usable(tuning) && !share_chromaticity(*previous, **out))
        return result_out_of_memory;
    return rc;
}

ae_tuning_block *tuningconfiguration_ae_tuning_block(const tuning_configuration *config) {
    if (!config || !config->record_set) return nullptr;
    return &config->record_set->ae;
}

bool tuningconfiguration_selects_gtm(const tuning_configuration *config) {
    if (!config || !config->record_set || !config->record_set->gtm) return false;
    return (config->record_set->gtm->flags & zo::gtm_selected_flag) != 0;
}

ZO_KVO_API result_code tuningconfiguration_update_tuning(tuning_configuration *config,
                                                         const binary_data *tuning,
                                                         const nvm_data *nvm, makernote *mkn,
                                                         uint8_t first_init) {
    if (!config) return result_bad_argument;
    // Reported, not passed over: the caller keeps the previous configuration.
    t3aplus_tuning *set = t3aplus_default();
    if (!set) return result_out_of_memory;
    focus_range *range = nullptr;
    if (usable(tuning)) {
        t3aplus_parse(tuning, set);
        range = calculate_focus_range(nvm, config->cmc, set);
        patch_flags(config->cmc);
        patch_base_iso(config->cmc, set);
        if (set->awb_light_source_table_count > 0 && set->awb_light_source_tables)
            zo::write_light_source_table(mkn, zo::debug_records.light_sources_before_calibration,
                                         set);
        zo::calibrate_light_sources(set, nvm, config->cmc, mkn, first_init != 0);
        // Last: it consumes the previous block, and nothing after it can fail.
        config->chromaticity = chromaticity_characterization_init(
            config->cmc, set, reusable_chromaticity(config), mkn);
    }
    commit(config, set, range);
    zo::write_supplement_presence(mkn, config->cmc);
    return result_ok;
}

ZO_KVO_API void tuningconfiguration_deinit(tuning_configuration *config) {
    if (!config) return;
    t3aplus_parse_deinit(config->record_set);
    std::free(config->focus_range);
    drop_chromaticity(config);
    release_copies(config->copies);
    std::free(config);
}

}  // extern "C"
