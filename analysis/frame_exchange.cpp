// Each record's place in the toolbox, and its copies in and out under the
// toolbox's exchange lock.
#include "analysis/atbx_analysis.h"

namespace {

// Where each record lives: in the frame's slot, or among the toolbox's
// lasting ones.
template <typename Record>
constexpr Record frame_exchange::*in_slot = nullptr;
// A record type needs exactly one specialization, either here or of in_lasting below. A type with
// neither would reach record_of's slot branch with a null member pointer.
template <>
constexpr awb_exchange frame_exchange::*in_slot<awb_exchange> = &frame_exchange::awb;
template <>
constexpr af_exchange frame_exchange::*in_slot<af_exchange> = &frame_exchange::af;
template <>
constexpr gtm_frame_exchange frame_exchange::*in_slot<gtm_frame_exchange> = &frame_exchange::gtm;
template <>
constexpr ae_frame_exchange frame_exchange::*in_slot<ae_frame_exchange> = &frame_exchange::ae;
template <typename Record>
constexpr Record lasting_exchange::*in_lasting = nullptr;
template <>
constexpr ae_lasting_exchange lasting_exchange::*in_lasting<ae_lasting_exchange> =
    &lasting_exchange::ae;
template <>
constexpr gtm_exchange lasting_exchange::*in_lasting<gtm_exchange> = &lasting_exchange::gtm;

// The branch is settled at compile time by whether in_lasting is specialized for Record. The
// pointer leads into storage that overlapping runs share, so it may be read or written through
// only under the exchange lock.
template <typename Record>
Record *record_of(const atbx_frame *frame) {
    if constexpr (in_lasting<Record> != nullptr) {
        atbx_state *atbx = atbx_of(frame);
        return atbx ? &(atbx->lasting.*in_lasting<Record>) : nullptr;
    } else {
        atbx_frame_storage *slot = atbx_storage_of(frame);
        return slot ? &(slot->exchange.*in_slot<Record>) : nullptr;
    }
}

}  // namespace

template <typename Record>
bool copy_exchange(const atbx_frame *frame, Record *out) {
    const Record *record = record_of<Record>(frame);
    if (!record) return false;
    // Held until the function returns, so the assignment cannot interleave with a publish_exchange
    // on the same toolbox.
    const atbx_exchange_lock lock(*atbx_of(frame));
    *out = *record;
    return true;
}

template <typename Record>
void publish_exchange(atbx_frame *frame, const Record &record) {
    Record *to = record_of<Record>(frame);
    // With no place for the record the publication is dropped silently; copy_exchange reports the
    // same case as false.
    if (!to) return;
    const atbx_exchange_lock lock(*atbx_of(frame));
    *to = record;
}

// The template bodies are visible only here, so other files link against just the instantiations
// listed below. A new record needs a line there too.
#define ZO_KVO_EXCHANGE_RECORD(Record)                         \
    template bool copy_exchange(const atbx_frame *, Record *); \
    template void publish_exchange(atbx_frame *, const Record &);
ZO_KVO_EXCHANGE_RECORD(awb_exchange)
ZO_KVO_EXCHANGE_RECORD(af_exchange)
ZO_KVO_EXCHANGE_RECORD(gtm_frame_exchange)
ZO_KVO_EXCHANGE_RECORD(ae_frame_exchange)
ZO_KVO_EXCHANGE_RECORD(ae_lasting_exchange)
ZO_KVO_EXCHANGE_RECORD(gtm_exchange)
#undef ZO_KVO_EXCHANGE_RECORD
