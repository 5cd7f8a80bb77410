// What the modules leave each other, one record per producer in a header of
// its own that names its writer and its readers. A module writes only its own
// record, through the publication below; the others read it through the frame
// view.
//
// Runs of one frame overlap on the caller's threads (AF beside AE, a flash
// frame's AE beside the runs of the non-flash frame it reads), so a record is
// never read or written in place: the writer publishes it whole and every
// reader copies it whole, both under the toolbox's exchange lock. A reader
// sees the record as it stood after one publication or another, never half
// of one; which, for runs that overlap, is as the threads fall.
#pragma once

#include "analysis/ae_exchange.h"
#include "analysis/af_exchange.h"
#include "analysis/awb_exchange.h"
#include "analysis/gtm_exchange.h"

// A frame slot's records: a new frame in the slot clears them.
struct frame_exchange {
    awb_exchange awb;
    af_exchange af;
    gtm_frame_exchange gtm;
    ae_frame_exchange ae;
};

// The toolbox's records, the same for frames of both slots, kept from frame
// to frame.
struct lasting_exchange {
    ae_lasting_exchange ae;
    gtm_exchange gtm;
};

// The WDR factor has two writers, GTM and AE's reset to 1 under flicker
// avoidance, and each reader sees the later of the two: 1 when AE reset it
// after GTM last took the resets in, else GTM's own.
inline float wdr_factor_in_effect(const gtm_exchange &gtm, const ae_lasting_exchange &ae) {
    return ae.wdr_resets != gtm.wdr_resets_taken ? 1.0f : gtm.wdr_factor;
}

// GTM takes AE's latest reset into its own record before it reads or writes
// the factor.
inline void gtm_take_wdr_resets(gtm_exchange &gtm, const ae_lasting_exchange &ae) {
    gtm.wdr_factor = wdr_factor_in_effect(gtm, ae);
    gtm.wdr_resets_taken = ae.wdr_resets;
}

// A copy of a record, taken whole; false (the record left as it was) without
// a toolbox frame. Readers go through the frame view (frame_view::from_ae...).
template <typename Record>
bool copy_exchange(const atbx_frame *frame, Record *out);

// The writer's publication of its record whole; nothing without a toolbox
// frame.
template <typename Record>
void publish_exchange(atbx_frame *frame, const Record &record);

// A writer's change of some fields of its record: the record as it stands,
// changed and published whole. Each record has one writer at a time, so
// nothing comes between the copy and the publication.
//
//     change_exchange<ae_frame_exchange>(frame, [](ae_frame_exchange &own) { own.face_hold = 0; });
template <typename Record, typename Change>
void change_exchange(atbx_frame *frame, Change &&change) {
    Record record{};
    if (!copy_exchange(frame, &record)) return;
    change(record);
    publish_exchange(frame, record);
}
