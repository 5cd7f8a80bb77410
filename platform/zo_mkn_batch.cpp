/*
 * Sends each write either into the batch open on the calling thread or straight to its container,
 * depending on whether that batch serves the same container. Gathered data and keys are copied
 * into the batch's own bytes, so callers may reuse their buffers at once. The pending changes
 * reach mkn_apply in one call, from flush or the destructor.
 */
#include "platform/zo_mkn_batch.h"

#include <cstring>

namespace zo {

namespace {

mkn_batch *batch_for(const makernote *mkn) {
    mkn_batch *batch = mkn_open_batch;
    return batch && batch->container() == mkn ? batch : nullptr;
}

}  // namespace

constinit thread_local mkn_batch *mkn_open_batch = nullptr;

mkn_batch::mkn_batch(makernote *mkn) : mkn_(mkn), opened_(mkn && !mkn_open_batch) {
    if (opened_) mkn_open_batch = this;
}

mkn_batch::~mkn_batch() {
    if (!opened_) return;
    // Cleared only by the batch that set it, so a nested batch ending leaves the outer one open.
    mkn_open_batch = nullptr;
    flush();
}

result_code mkn_batch::flush(const mkn_change *last) {
    // With 64 changes pending this fills index 64, the spare place. Its data still points at the
    // caller's memory, which is enough because it is applied before returning.
    if (last) pending_[changes_++] = *last;
    const result_code rc = changes_ ? mkn_apply(mkn_, pending_, changes_) : result_ok;
    changes_ = 0;
    used_ = 0;
    return last ? rc : result_ok;
}

result_code mkn_batch::gather(const mkn_change &change) {
    if (change.remove) {
        if (changes_ == max_changes) return flush(&change);
        pending_[changes_++] = change;
        return result_ok;
    }
    // The key is kept with its terminator.
    const uint64_t bytes = change.data_bytes + (change.key_length ? change.key_length + 1 : 0);
    // used_ never exceeds max_bytes, so the subtraction cannot wrap. With 6000 bytes used, 144
    // remain and a 200-byte record goes in through flush.
    if (bytes > max_record_bytes || bytes > max_bytes - used_ || changes_ == max_changes)
        return flush(&change);

    mkn_change &kept = pending_[changes_++];
    kept = change;
    uint8_t *at = bytes_ + used_;
    used_ += static_cast<uint32_t>(bytes);
    mkn_copy(at, change.data, static_cast<size_t>(change.data_bytes));
    // Points into this object, one reason a batch must not be copied.
    kept.data = at;
    at += change.data_bytes;
    if (change.key_length) {
        std::memcpy(at, change.key, change.key_length);
        at[change.key_length] = '\0';
        kept.key = reinterpret_cast<const char *>(at);
    }
    return result_ok;
}

result_code mkn_batch_add_other(makernote *mkn, uint16_t data_type, uint16_t record_id,
                                const void *data, uint32_t count, const char *key) {
    mkn_batch *batch = batch_for(mkn);
    if (!batch) return zo_mkn_add_record(mkn, data_type, record_id, data, count, key);
    // Refused on its arguments as the container would refuse it, before
    // anything is counted from them.
    mkn_change change;
    if (const result_code rc = mkn_add_change(data_type, record_id, data, count, key, change);
        rc != result_ok)
        return rc;
    return batch->gather(change);
}

result_code mkn_batch_delete(makernote *mkn, uint16_t data_type, uint16_t record_id) {
    if (mkn_batch *batch = batch_for(mkn))
        return batch->gather({data_type, record_id, 0, true, 0, nullptr, nullptr});
    return zo_mkn_delete_record(mkn, data_type, record_id);
}

}  // namespace zo
