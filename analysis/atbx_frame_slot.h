// The frame slot a frame lives in, for the analyses that write into the
// buffers of their own frame's slot.
#pragma once

#include "analysis/atbx_state.h"

inline atbx_frame_storage *atbx_slot_of(const atbx_frame &frame) {
    atbx_state *atbx = atbx_of(&frame);
    if (!atbx) return nullptr;
    for (uint32_t s = 0; s < atbx_slot_count; ++s)
        if (atbx->frames[s] == &frame) return atbx->storage[s];
    return nullptr;
}
