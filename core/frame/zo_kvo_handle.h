// The library instance: the first allocation of its own arena, so the arena
// block being zero-filled makes every field start NULL.
#pragma once

#include "core/frame/instance_parts.h"
#include "core/frame/module_set.h"

typedef struct nvm_data nvm_data;

// A configuration that some module may still read after a re-tuning that did
// not reach every module; released once no module reads it.
typedef struct retired_tuning {
    tuning_configuration *config;
    struct retired_tuning *next;
} retired_tuning;

struct zo_kvo_handle {
    alloc_arena *arena;
    atbx_state *atbx;
    awb_state *awb;
    ae_state *ae;  // arena
    af_state *af;
    gtm_state *gtm;    // arena; NULL when GBCE was chosen
    gbce_state *gbce;  // arena; NULL when GTM was chosen
    tuning_configuration *tuning;
    dsd_state *dsd;
    pa_state *pa;
    struct makernote *makernote;  // the caller's
    const char *makernote_key;
    nvm_data *nvm;
    struct makernote *kvod_container;
    sa_state *sa;
    scd_state *scd;

    // The frame's own bookkeeping.
    zo::module_set ops;  // what this instance calls, fixed at creation
    zo::instance_limits limits;
    retired_tuning *retired;
    // The configuration each module was last created from or moved to.
    tuning_configuration *module_tuning[zo::part_count];
};

namespace zo {

// The frame the runs read, kept by the toolbox: NULL without one.
inline atbx_frame *current_frame(const zo_kvo_handle &handle) {
    return handle.atbx ? handle.ops.atbx->current_frame(handle.atbx) : nullptr;
}

}  // namespace zo
