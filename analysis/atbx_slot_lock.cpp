// The fourteen mutexes of a frame slot. Intake takes them all, in the one
// order every analysis follows, before it touches the slot.
#include "analysis/atbx_state.h"

bool atbx_init_slot_mutexes(atbx_frame_storage &slot) {
    for (pthread_mutex_t &m : slot.cache.mutexes) {
        if (pthread_mutex_init(&m, nullptr) != 0) return false;
        ++slot.mutexes_ready;
    }
    return true;
}

void atbx_destroy_slot_mutexes(atbx_frame_storage &slot) {
    for (uint32_t i = 0; i < slot.mutexes_ready; ++i) pthread_mutex_destroy(&slot.cache.mutexes[i]);
    slot.mutexes_ready = 0;
}

void atbx_lock_slot(atbx_frame_cache &cache) {
    for (uint8_t m : atbx_lock_order) pthread_mutex_lock(&cache.mutexes[m]);
}

void atbx_unlock_slot(atbx_frame_cache &cache) {
    for (auto m = atbx_lock_order.rbegin(); m != atbx_lock_order.rend(); ++m)
        pthread_mutex_unlock(&cache.mutexes[*m]);
}
