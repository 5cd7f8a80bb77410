// Creation, re-tuning and destruction of an instance, and the version query.
#include <algorithm>
#include <cstdlib>

#include "core/config/makernote_record_ids.h"
#include "core/frame/build_identity.h"
#include "core/frame/creation_report.h"
#include "core/frame/identity_records.h"
#include "core/frame/zo_kvo_handle.h"
#include "platform/zo_log.h"
#include "platform/zo_nvm.h"
#include "toolkit/arena.h"

namespace {

// The arena rounds every allocation up to 8 bytes, so each user's share is
// rounded the same way; a sum that does not fit is no size at all.
size_t arena_size(const zo::module_set &m) {
    const size_t parts[] = {
        std::max(m.gtm->memory_size(), m.gbce->memory_size()),
        sizeof(zo_kvo_handle),
        m.ae->memory_size(),
    };
    size_t total = 0;
    for (size_t part : parts) {
        size_t rounded = 0;
        if (!zo::alloc_round_up(part, &rounded) || rounded > SIZE_MAX - total) return 0;
        total += rounded;
    }
    return total;
}

// Saved state with no bytes is no saved state: the modules never see a size
// without data.
const binary_data *usable(const binary_data *block) {
    return (block && block->data && block->size) ? block : nullptr;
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

    const zo::module_set ops = zo::installed_modules();
    const size_t size = arena_size(ops);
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
    handle->ops = ops;
    handle->limits = {max_grid_width, max_grid_height, max_statistics_sets};

    if (const binary_data *bytes = usable(nvm)) {
        zo::add_record(mkn, zo::debug_records.nvm_bytes, bytes->data, bytes->size);
        handle->nvm = zo_nvm_parse(bytes);
    }
    zo::write_identity_records(handle, cmc, mkn);
    zo::report_refused_inputs(handle, nvm, kvod);
    zo::create_parts(handle, {tuning, usable(kvod), cmc});
    zo::report_absent_parts(handle, cmc);
    return handle;
}

extern "C" void zo_kvo_deinit(zo_kvo_handle *handle) {
    if (!handle) return;
    zo::destroy_parts(handle);
    // The handle lives in the arena: nothing of it may be read after this.
    zo_alloc_deinit(handle->arena);
}

extern "C" result_code zo_kvo_set_tuning(zo_kvo_handle *handle, const binary_data *tuning) {
    if (!handle || !tuning) return result_bad_argument;
    // Without a configuration there is nothing to rebuild.
    if (!handle->tuning) return result_bad_argument;
    const zo::tuning_configuration_ops &t = *handle->ops.tuning;

    // Had before anything changes, so that keeping the previous configuration
    // can never fail half-way.
    auto *node = static_cast<retired_tuning *>(std::calloc(1, sizeof(retired_tuning)));
    if (!node) return result_out_of_memory;
    tuning_configuration *fresh = nullptr;
    const result_code rc =
        t.rebuild(handle->tuning, tuning, handle->nvm, handle->makernote, &fresh);
    if (rc != result_ok || !fresh) {
        t.deinit(fresh);
        std::free(node);
        return rc != result_ok ? rc : result_out_of_memory;
    }
    // Modules move to the new configuration one by one and any of them may
    // stop the move, so the previous one stays until no module reads it.
    node->config = handle->tuning;
    node->next = handle->retired;
    handle->retired = node;
    handle->tuning = fresh;
    return zo::retune_parts(handle, tuning, fresh);
}
