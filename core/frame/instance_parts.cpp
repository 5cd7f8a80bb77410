/*
 * Builds, re-tunes and tears down the modules of a handle from one table, where each row holds a
 * part's functions for testing, creating, updating and destroying it. Three order lists drive the
 * walks over that table. `module_tuning` on the handle records which configuration each part was
 * last given, and the list of retired configurations is pruned against it, so an old configuration
 * lives on while a present module still reads it.
 */
#include "core/frame/instance_parts.h"

#include <cstdlib>

#include "core/frame/creation_report.h"
#include "core/frame/zo_kvo_handle.h"
#include "platform/zo_mkn.h"
#include "platform/zo_nvm.h"

namespace zo {

namespace {

// The persistent-state container holds AE's and AF's records.
constexpr uint32_t k_kvod_capacity = 524288;

// How a part follows a new configuration.
enum class retuning : uint8_t {
    none,      // it reads no configuration of its own
    in_place,  // update() moves it, keeping what it learned
    rebuilt,   // destroyed and created from the new configuration
    // Rebuilt only while the toolbox exists; otherwise it stays as it was and
    // keeps reading the configuration it was made from.
    rebuilt_with_toolbox,
};

// One row of the part table. The functions take the handle and reach their own member in it, so
// the walks below need no knowledge of module types.
struct part_lifecycle {
    instance_part id;
    retuning retune;
    bool (*present)(const zo_kvo_handle *);
    // NULL for the one part creation makes before the identity records.
    void (*create)(zo_kvo_handle *, const creation_inputs &);
    // Only for retuning::in_place; any failure leaves the module on the
    // configuration it had.
    result_code (*update)(zo_kvo_handle *, tuning_configuration *);
    void (*destroy)(zo_kvo_handle *);
};

// `state` is a pointer to a handle member, so one template serves as the presence test of each
// row; a part exists exactly when its member is non-null.
template <auto state>
bool has(const zo_kvo_handle *h) {
    return h->*state != nullptr;
}

// A module's state goes back through the record that made it.
template <auto state, auto ops>
void destroy_module(zo_kvo_handle *h) {
    (h->ops.*ops)->deinit(h->*state);
    // Cleared so that `present()` turns false and a later walk does not destroy the module twice.
    h->*state = nullptr;
}

ae_tuning_block *ae_block(const zo_kvo_handle *h, const tuning_configuration *config) {
    return config ? h->ops.tuning->ae_tuning_block(config) : nullptr;
}

// The tone module is chosen once, at creation.
bool tone_is_gtm(const zo_kvo_handle *h) {
    // Without a tuning this is false, so creation then tries GBCE. The two tone rows test opposite
    // results, which is why at most one of them creates a module.
    return h->tuning && h->ops.tuning->selects_gtm(h->tuning);
}

// Declared ahead because the destroy function in the tuning row calls it, while its definition
// comes after the table.
void release_retired(zo_kvo_handle *h,
                     bool (*still_read)(const zo_kvo_handle *, const tuning_configuration *));

// Predicate for teardown: with it `release_retired` empties the whole list, whatever
// `module_tuning` still records.
bool read_by_nobody(const zo_kvo_handle *, const tuning_configuration *) {
    return false;
}

// Rows must stand in the order of the `instance_part` values, since the walks index this table by
// id. A row marked `in_place` needs an update function, and a rebuilt one needs both create and
// destroy.
constexpr part_lifecycle k_parts[] = {
    {part_tuning, retuning::none, has<&zo_kvo_handle::tuning>,
     [](zo_kvo_handle *h, const creation_inputs &in) {
         h->tuning = h->ops.tuning->init(in.tuning, h->nvm, in.cmc, h->makernote);
     },
     nullptr,
     [](zo_kvo_handle *h) {
         h->ops.tuning->deinit(h->tuning);
         h->tuning = nullptr;
         release_retired(h, read_by_nobody);
     }},
    {part_atbx, retuning::in_place, has<&zo_kvo_handle::atbx>,
     [](zo_kvo_handle *h, const creation_inputs &) {
         const instance_limits &l = h->limits;
         h->atbx = h->ops.atbx->init(h->atbx, h->tuning, l.max_grid_width, l.max_grid_height,
                                     l.max_statistics_sets, h->makernote, h->makernote_key);
     },
     [](zo_kvo_handle *h, tuning_configuration *config) {
         return h->ops.atbx->update_tuning(h->atbx, config);
     },
     [](zo_kvo_handle *h) {
         h->ops.atbx->deinit(h->atbx);
         h->atbx = nullptr;
     }},
    {part_scd, retuning::in_place, has<&zo_kvo_handle::scd>,
     [](zo_kvo_handle *h, const creation_inputs &) {
         h->scd = h->ops.scd->init(h->tuning, h->limits.max_grid_width, h->limits.max_grid_height,
                                   h->makernote, h->makernote_key);
     },
     [](zo_kvo_handle *h, tuning_configuration *config) {
         return h->ops.scd->update_tuning(h->scd, config);
     },
     destroy_module<&zo_kvo_handle::scd, &module_set::scd>},
    {part_awb, retuning::in_place, has<&zo_kvo_handle::awb>,
     [](zo_kvo_handle *h, const creation_inputs &) {
         h->awb = h->ops.awb->init(h->tuning, nullptr, h->limits.max_grid_width,
                                   h->limits.max_grid_height, h->makernote, h->makernote_key);
     },
     [](zo_kvo_handle *h, tuning_configuration *config) {
         return h->ops.awb->update_tuning(h->awb, config, nullptr);
     },
     destroy_module<&zo_kvo_handle::awb, &module_set::awb>},
    {part_ae, retuning::in_place, has<&zo_kvo_handle::ae>,
     [](zo_kvo_handle *h, const creation_inputs &in) {
         // AE reads the configuration's copy of the characterization, which
         // holds the patches (base ISO), as it does after a re-tuning.
         cmc_data *cmc = h->tuning ? h->tuning->cmc : in.cmc;
         h->ae = h->ops.ae->init(h->arena, ae_block(h, h->tuning), cmc, in.kvod, h->atbx,
                                 h->makernote, h->makernote_key);
     },
     [](zo_kvo_handle *h, tuning_configuration *config) {
         return h->ops.ae->update_tuning(h->arena, h->ae, h->atbx, ae_block(h, config),
                                         config->cmc);
     },
     destroy_module<&zo_kvo_handle::ae, &module_set::ae>},
    {part_af, retuning::in_place, has<&zo_kvo_handle::af>,
     [](zo_kvo_handle *h, const creation_inputs &in) {
         h->af = h->ops.af->init(h->tuning, in.kvod, h->makernote, h->makernote_key);
     },
     [](zo_kvo_handle *h, tuning_configuration *config) {
         return h->ops.af->update_tuning(h->af, config);
     },
     destroy_module<&zo_kvo_handle::af, &module_set::af>},
    // Discrete scene detection reads its tuning through the toolbox.
    {part_dsd, retuning::in_place, has<&zo_kvo_handle::dsd>,
     [](zo_kvo_handle *h, const creation_inputs &) { h->dsd = h->ops.dsd->init(h->atbx); },
     [](zo_kvo_handle *h, tuning_configuration *) { return h->ops.dsd->update_tuning(h->atbx); },
     destroy_module<&zo_kvo_handle::dsd, &module_set::dsd>},
    {part_gtm, retuning::in_place, has<&zo_kvo_handle::gtm>,
     [](zo_kvo_handle *h, const creation_inputs &) {
         if (tone_is_gtm(h))
             h->gtm =
                 h->ops.gtm->init(h->arena, h->tuning, h->atbx, h->makernote, h->makernote_key);
     },
     [](zo_kvo_handle *h, tuning_configuration *config) {
         return h->ops.gtm->update_tuning(h->gtm, h->atbx, config);
     },
     destroy_module<&zo_kvo_handle::gtm, &module_set::gtm>},
    {part_gbce, retuning::in_place, has<&zo_kvo_handle::gbce>,
     [](zo_kvo_handle *h, const creation_inputs &) {
         if (!tone_is_gtm(h))
             h->gbce =
                 h->ops.gbce->init(h->arena, h->tuning, h->atbx, h->makernote, h->makernote_key);
     },
     [](zo_kvo_handle *h, tuning_configuration *config) {
         return h->ops.gbce->update_tuning(h->gbce, h->atbx, config);
     },
     destroy_module<&zo_kvo_handle::gbce, &module_set::gbce>},
    {part_pa, retuning::rebuilt, has<&zo_kvo_handle::pa>,
     [](zo_kvo_handle *h, const creation_inputs &) {
         h->pa = h->ops.pa->init(h->tuning, h->makernote, h->makernote_key);
     },
     nullptr, destroy_module<&zo_kvo_handle::pa, &module_set::pa>},
    {part_sa, retuning::rebuilt_with_toolbox, has<&zo_kvo_handle::sa>,
     [](zo_kvo_handle *h, const creation_inputs &) {
         h->sa = h->ops.sa->init(h->tuning, h->makernote, h->makernote_key);
     },
     nullptr, destroy_module<&zo_kvo_handle::sa, &module_set::sa>},
    {part_kvod_container, retuning::none, has<&zo_kvo_handle::kvod_container>,
     [](zo_kvo_handle *h, const creation_inputs &) {
         h->kvod_container = zo_mkn_init(0, k_kvod_capacity, 0);
     },
     nullptr,
     [](zo_kvo_handle *h) {
         zo_mkn_uninit(h->kvod_container);
         h->kvod_container = nullptr;
     }},
    // The NVM bytes are parsed before the identity records are written.
    {part_nvm, retuning::none, has<&zo_kvo_handle::nvm>, nullptr, nullptr,
     [](zo_kvo_handle *h) {
         zo_nvm_deinit(h->nvm);
         h->nvm = nullptr;
     }},
};

// Compares each row's id with its index, so swapping two rows stops the build instead of running
// one part's functions for another. The final comparison catches surplus rows.
constexpr bool parts_in_their_places() {
    for (size_t i = 0; i < part_count; ++i)
        if (k_parts[i].id != i) return false;
    return sizeof k_parts / sizeof k_parts[0] == part_count;
}
static_assert(parts_in_their_places());

// Creation, re-tuning and destruction each walk the parts in an order of
// their own.
constexpr instance_part k_creation_order[] = {
    part_tuning, part_atbx, part_scd,  part_awb, part_ae, part_af,
    part_dsd,    part_gtm,  part_gbce, part_pa,  part_sa, part_kvod_container,
};
// At most one tone module exists, so listing both keeps "GTM, otherwise GBCE".
constexpr instance_part k_retuning_order[] = {
    part_atbx, part_scd,  part_awb, part_ae, part_af,
    part_gtm,  part_gbce, part_dsd, part_pa, part_sa,
};
// Must name each part: the static assertion covers only the table, so a part left out here would
// never be destroyed.
constexpr instance_part k_destruction_order[] = {
    part_ae,  part_awb, part_af,     part_gtm,  part_gbce,
    part_pa,  part_dsd, part_tuning, part_atbx, part_kvod_container,
    part_nvm, part_sa,  part_scd,
};

// Absent parts are skipped because their `module_tuning` entry may still name a configuration they
// no longer use. Parts marked `none` do not hold a configuration back either.
bool read_by_a_module(const zo_kvo_handle *h, const tuning_configuration *config) {
    for (const part_lifecycle &part : k_parts)
        if (part.retune != retuning::none && part.present(h) && h->module_tuning[part.id] == config)
            return true;
    return false;
}

// Releases, from the newest on, the retired configurations `still_read` lets go.
void release_retired(zo_kvo_handle *h,
                     bool (*still_read)(const zo_kvo_handle *, const tuning_configuration *)) {
    // `link` addresses the pointer that leads to the current node, so the head needs no special
    // case. With A, B, C and only B unread, `link` moves to A's `next`, which is then set to C,
    // and B is freed.
    for (retired_tuning **link = &h->retired; *link;) {
        retired_tuning *node = *link;
        if (still_read(h, node->config)) {
            link = &node->next;
            continue;
        }
        *link = node->next;
        h->ops.tuning->deinit(node->config);
        std::free(node);
    }
}

}  // namespace

// Runs after the NVM has been parsed, as the tuning row passes `h->nvm` on. Tuning is created
// first because the later rows read `h->tuning`, and the toolbox before the modules that take
// `h->atbx`. A failed create is not reported here; the member just stays null, which
// `part_present` reveals.
void create_parts(zo_kvo_handle *h, const creation_inputs &in) {
    for (instance_part id : k_creation_order) {
        const part_lifecycle &part = k_parts[id];
        part.create(h, in);
        // The tuning row has already set `h->tuning` in the first round, so each part is recorded
        // with the configuration it was created from.
        h->module_tuning[id] = h->tuning;
    }
}

// Moves present parts to `config`, toolbox first because several later updates read through it.
// The caller must already have made `config` the handle's `tuning`: the rebuilt parts are created
// from `h->tuning`, yet are recorded below as reading `config`.
result_code retune_parts(zo_kvo_handle *h, const binary_data *tuning,
                         tuning_configuration *config) {
    const creation_inputs rebuild{tuning, nullptr, config->cmc};
    result_code rc = result_ok;
    for (instance_part id : k_retuning_order) {
        const part_lifecycle &part = k_parts[id];
        if (!part.present(h)) continue;
        if (part.retune == retuning::in_place) {
            // Stops at the first failure without undoing earlier steps. If AWB fails, the toolbox
            // and SCD are on the new configuration while AWB and the parts after it keep the old
            // one, and `module_tuning` shows that split.
            rc = part.update(h, config);
            if (rc != result_ok) break;
        } else {
            // Skipping leaves the `module_tuning` entry alone too, so the configuration this part
            // still reads is not released below.
            if (part.retune == retuning::rebuilt_with_toolbox && !h->atbx) continue;
            part.destroy(h);
            part.create(h, rebuild);
            // The old module is already gone at this point, so a failed create leaves the part
            // absent for good; it is reported by id and ends the walk.
            if (!part.present(h)) {
                report_dropped_part(h, id);
                rc = result_out_of_memory;
                break;
            }
        }
        h->module_tuning[id] = config;
    }
    // Runs after failures as well, and only now that `module_tuning` is up to date; earlier, a
    // configuration could not yet be seen as unread.
    release_retired(h, read_by_a_module);
    return rc;
}

// The range check comes first, so an id outside the table gives false instead of reading past its
// end.
bool part_present(const zo_kvo_handle *h, instance_part id) {
    return id < part_count && k_parts[id].present(h);
}

// Skips absent parts, so it also serves a handle whose creation stopped halfway. The handle itself
// is not freed here.
void destroy_parts(zo_kvo_handle *h) {
    for (instance_part id : k_destruction_order) {
        const part_lifecycle &part = k_parts[id];
        if (part.present(h)) part.destroy(h);
    }
}

}  // namespace zo
