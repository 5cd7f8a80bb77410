// Until discrete scene detection is built it is never created.
#include "analysis/dsd_module.h"

extern "C" dsd_state *dsd_init(atbx_state *) {
    return nullptr;
}

extern "C" result_code dsd_update_tuning(atbx_state *) {
    return result_ok;
}

extern "C" result_code dsd_deinit(dsd_state *) {
    return result_ok;
}

extern "C" int32_t dsd_run(dsd_state *, atbx_frame *, const af_results *, uint32_t) {
    return dsd_mode_none;
}
