// Creation, re-tuning and destruction of an instance, and the version query.
#include <algorithm>
#include <cstdlib>

#include "core/frame/build_identity.h"
#include "core/frame/identity_records.h"
#include "core/frame/zo_kvo_handle.h"
#include "platform/zo_log.h"
#include "platform/zo_mkn.h"
#include "platform/zo_nvm.h"
#include "toolkit/arena.h"

namespace {

using zo::modules;

// The persistent-state container holds AE's and AF's records.
constexpr uint32_t k_kvod_capacity = 524288;
// NVM bytes go to the makernote as this record.
constexpr uint16_t k_nvm_record = 10;

// The arena rounds every allocation up to 8 bytes, so each user's share is
// rounded the same way; a sum that does not fit is no size at all.
size_t arena_size(const zo::module_table &m) {
    const size_t parts[] = {
        std::max(m.get_gtm_memory_size(), m.get_gbce_memory_size()),
        sizeof(zo_kvo_handle),
        m.get_ae_memory_size(),
    };
    size_t total = 0;
    for (size_t part : parts) {
        size_t rounded = 0;
        if (!zo::alloc_round_up(part, &rounded) || rounded > SIZE_MAX - total) return 0;
        total += rounded;
    }
    return total;
}

ae_tuning_block *ae_block(const zo::module_table &m, const tuning_configuration *config) {
    return config ? m.tuningconfiguration_ae_tuning_block(config) : nullptr;
}

// Saved state with no bytes is no saved state: the modules never see a size
// without data.
const binary_data *usable(const binary_data *block) {
    return (block && block->data && block->size) ? block : nullptr;
}

void create_modules(zo_kvo_handle *h, const binary_data *tuning, const binary_data *kvod,
                    uint32_t max_width, uint32_t max_height, uint32_t max_sets, cmc_data *cmc) {
    const zo::module_table &m = modules();
    makernote *mkn = h->makernote;
    const char *key = h->makernote_key;
    h->tuning = m.tuningconfiguration_init(tuning, h->nvm, cmc, mkn);
    h->atbx = m.atbx_init(h->atbx, h->tuning, max_width, max_height, max_sets, mkn, key);
    h->scd = m.scd_init(h->tuning, max_width, max_height, mkn, key);
    h->awb = m.awb_init(h->tuning, nullptr, max_width, max_height, mkn, key);
    // AE reads the configuration's copy of the characterization, which holds
    // the patches (base ISO), as it does after a re-tuning.
    cmc_data *ae_cmc = h->tuning ? h->tuning->cmc : cmc;
    h->ae = m.ae_init(h->arena, ae_block(m, h->tuning), ae_cmc, kvod, h->atbx, mkn, key);
    h->af = m.af_init(h->tuning, kvod, mkn, key);
    h->dsd = m.dsd_init(h->atbx);
    if (h->tuning && m.tuningconfiguration_selects_gtm(h->tuning))
        h->gtm = m.gtm_init(h->arena, h->tuning, h->atbx, mkn, key);
    else
        h->gbce = m.gbce_init(h->arena, h->tuning, h->atbx, mkn, key);
    h->pa = m.parameteradaptor_init(h->tuning, mkn, key);
    h->sa = m.shadingadaptor_init(h->tuning, mkn, key);
    h->kvod_container = zo_mkn_init(0, k_kvod_capacity, 0);
}

// Updates the modules in place, so that their learned state survives, and
// stops at the first failure.
result_code update_modules(zo_kvo_handle *h, tuning_configuration *config) {
    const zo::module_table &m = modules();
    result_code rc = result_ok;
    if (h->atbx && (rc = m.atbx_update_tuning(h->atbx, config)) != result_ok) return rc;
    if (h->scd && (rc = m.scd_update_tuning(h->scd, config)) != result_ok) return rc;
    if (h->awb && (rc = m.awb_update_tuning(h->awb, config, nullptr)) != result_ok) return rc;
    if (h->ae && (rc = m.ae_update_tuning(h->arena, h->ae, h->atbx, ae_block(m, config),
                                          config->cmc)) != result_ok)
        return rc;
    if (h->af && (rc = m.af_update_tuning(h->af, config)) != result_ok) return rc;
    if (h->gtm) {
        if ((rc = m.gtm_update_tuning(h->gtm, h->atbx, config)) != result_ok) return rc;
    } else if (h->gbce) {
        if ((rc = m.gbce_update_tuning(h->gbce, h->atbx, config)) != result_ok) return rc;
    }
    if (h->dsd) rc = m.dsd_update_tuning(h->atbx);
    return rc;
}

// Releases retired configurations from the newest on, keeping the oldest
// `keep` of them.
void release_retired(zo_kvo_handle *h, size_t keep = 0) {
    size_t count = 0;
    for (const retired_tuning *node = h->retired; node; node = node->next) ++count;
    for (; count > keep; --count) {
        retired_tuning *node = h->retired;
        h->retired = node->next;
        modules().tuningconfiguration_deinit(node->config);
        std::free(node);
    }
}

}  // namespace

extern "C" const char *zo_kvo_get_version(void) {
    return zo::k_version_text.data();
}

extern "C" zo_kvo_handle *zo_kvo_init(const binary_data *tuning, const binary_data *nvm,
                                      const binary_data *kvod, uint32_t max_grid_width,
                                      uint32_t max_grid_height, uint32_t max_statistics_sets,
                                      cmc_data *cmc, makernote *mkn) {
    if (max_grid_width == 0 || max_grid_height == 0 || max_statistics_sets == 0) return nullptr;
    zo_log(log_info, "ZO KVO VERSION %s", zo_kvo_get_version());

    const size_t size = arena_size(modules());
    if (size == 0) return nullptr;
    alloc_arena *arena = zo_alloc_init(size);
    if (!arena) return nullptr;
    auto *handle = static_cast<zo_kvo_handle *>(zo_alloc_allocate(arena, sizeof(zo_kvo_handle)));
    if (!handle) {
        zo_alloc_deinit(arena);
        return nullptr;
    }
    *handle = zo_kvo_handle{};
    handle->arena = arena;
    handle->makernote = mkn;
    handle->makernote_key = zo::k_makernote_key;

    if (const binary_data *bytes = usable(nvm)) {
        zo_mkn_add_record(mkn, mkn_data_u8, k_nvm_record, bytes->data, bytes->size, nullptr);
        handle->nvm = zo_nvm_parse(bytes);
    }
    zo::write_identity_records(handle, cmc, mkn);
    create_modules(handle, tuning, usable(kvod), max_grid_width, max_grid_height,
                   max_statistics_sets, cmc);
    return handle;
}

extern "C" void zo_kvo_deinit(zo_kvo_handle *handle) {
    if (!handle) return;
    const zo::module_table &m = modules();
    if (handle->ae) m.ae_deinit(handle->ae);
    handle->ae = nullptr;
    if (handle->awb) m.awb_deinit(handle->awb);
    handle->awb = nullptr;
    if (handle->af) m.af_deinit(handle->af);
    handle->af = nullptr;
    if (handle->gtm)
        m.gtm_deinit(handle->gtm);
    else
        m.gbce_deinit(handle->gbce);
    handle->gtm = nullptr;
    handle->gbce = nullptr;
    if (handle->pa) m.parameteradaptor_deinit(handle->pa);
    handle->pa = nullptr;
    if (handle->dsd) m.dsd_deinit(handle->dsd);
    handle->dsd = nullptr;
    if (handle->tuning) m.tuningconfiguration_deinit(handle->tuning);
    handle->tuning = nullptr;
    release_retired(handle);
    if (handle->atbx) m.atbx_deinit(handle->atbx);
    handle->atbx = nullptr;
    handle->frame = nullptr;
    if (handle->kvod_container) zo_mkn_uninit(handle->kvod_container);
    handle->kvod_container = nullptr;
    if (handle->nvm) zo_nvm_deinit(handle->nvm);
    handle->nvm = nullptr;
    if (handle->sa) m.shadingadaptor_deinit(handle->sa);
    handle->sa = nullptr;
    if (handle->scd) m.scd_deinit(handle->scd);
    handle->scd = nullptr;
    // The handle lives in the arena: nothing of it may be read after this.
    zo_alloc_deinit(handle->arena);
}

extern "C" result_code zo_kvo_set_tuning(zo_kvo_handle *handle, const binary_data *tuning) {
    if (!handle || !tuning) return result_bad_argument;
    // Without a configuration there is nothing to rebuild.
    if (!handle->tuning) return result_bad_argument;
    const zo::module_table &m = modules();

    // Had before anything changes, so that keeping the previous configuration
    // can never fail half-way.
    auto *node = static_cast<retired_tuning *>(std::calloc(1, sizeof(retired_tuning)));
    if (!node) return result_out_of_memory;
    tuning_configuration *fresh = nullptr;
    result_code rc = m.tuningconfiguration_rebuild(handle->tuning, tuning, handle->nvm,
                                                   handle->makernote, &fresh);
    if (rc != result_ok || !fresh) {
        m.tuningconfiguration_deinit(fresh);
        std::free(node);
        return rc != result_ok ? rc : result_out_of_memory;
    }
    // Modules move to the new configuration one by one and any of them may
    // stop the move, so the previous one stays until all have moved.
    node->config = handle->tuning;
    node->next = handle->retired;
    handle->retired = node;
    handle->tuning = fresh;

    if ((rc = update_modules(handle, fresh)) != result_ok) return rc;
    if (handle->pa) {
        m.parameteradaptor_deinit(handle->pa);
        handle->pa = m.parameteradaptor_init(fresh, handle->makernote, handle->makernote_key);
        if (!handle->pa) return result_out_of_memory;
    }
    if (handle->sa) {
        // Without the toolbox the shading adaptor is not rebuilt and keeps the
        // configuration it was made from.
        // Once every other module has moved, only that configuration, the
        // oldest kept, is still read; the ones in between go, so repeated
        // re-tunings do not grow the instance.
        if (!handle->atbx) {
            release_retired(handle, 1);
            return result_ok;
        }
        m.shadingadaptor_deinit(handle->sa);
        handle->sa = m.shadingadaptor_init(fresh, handle->makernote, handle->makernote_key);
        if (!handle->sa) return result_out_of_memory;
    }
    release_retired(handle);
    return result_ok;
}
