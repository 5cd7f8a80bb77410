// The records one entry point's run writes, gathered and added to the caller's
// makernote under one take of its lock at the end of the entry point instead
// of one per record. Modules of one instance run on the caller's threads at
// once and share the container; each run then holds the lock only for its
// batch's copy, so the runs still overlap.
//
// An entry point opens a batch on its own thread for the instance's
// container (an object on its stack, so that runs on other threads each have
// their own); while it is open, mkn_batch_add and mkn_batch_delete on this
// thread and for that container are gathered, in their order, and every other
// write goes straight to its container. A batch opened while one is open on
// the thread gathers nothing and leaves the open one to finish. A record too
// large for the batch's room, or one that finds it full, goes in at once
// together with what was gathered before it, under the same take of the lock.
//
// What the container holds after the batch ends is what the same calls made
// one by one would have left: the same records in the same order with the
// same bytes, a record that would outgrow the container refused alone. A
// gathered record reports only its arguments' checks (32); that it found no
// room (4) shows in the container, as the modules' debug records never looked.
// A prepare of the container on the batch's own thread before it ends does
// not see the gathered records. A batch allocates nothing.
#pragma once

#include <cstdint>

#include "platform/zo_mkn.h"
#include "platform/zo_mkn_copy.h"

namespace zo {

class mkn_batch {
public:
    // Changes and bytes of data (keys included) a batch gathers before it
    // adds what it holds: a frame's run writes up to about 45 records, most
    // of a few floats. A record of more than max_record_bytes goes in at
    // once rather than be copied twice (a grid of the statistics).
    static constexpr uint32_t max_changes = 64;
    static constexpr uint32_t max_bytes = 6144;
    static constexpr uint32_t max_record_bytes = 2048;

    // Opens for `mkn` on this thread unless a batch is open here already or
    // `mkn` is NULL.
    explicit mkn_batch(makernote *mkn);
    // Adds what was gathered; nothing is left open.
    ~mkn_batch();
    mkn_batch(const mkn_batch &) = delete;
    mkn_batch &operator=(const mkn_batch &) = delete;

    // Gathers one checked change (mkn_add_change) for this batch's container:
    // result_ok, or the change's own result where it went in at once.
    result_code gather(const mkn_change &change);
    // Adds the gathered changes, and `last` after them when given, under one
    // take of the lock; gives `last`'s result, else result_ok.
    result_code flush(const mkn_change *last = nullptr);

    makernote *container() const { return mkn_; }

    // The common record, without a key and small enough for the room left:
    // kept, true; false (nothing kept) for any other.
    bool keep(uint16_t data_type, uint16_t record_id, const void *data, uint64_t bytes) {
        if (bytes > max_record_bytes || bytes > max_bytes - used_ || changes_ == max_changes)
            return false;
        uint8_t *at = bytes_ + used_;
        mkn_copy(at, data, static_cast<size_t>(bytes));
        pending_[changes_++] = {data_type, record_id, 0, false, bytes, at, nullptr};
        used_ += static_cast<uint32_t>(bytes);
        return true;
    }

private:
    makernote *mkn_;
    bool opened_;
    uint32_t changes_ = 0;
    uint32_t used_ = 0;
    // One place more than max_changes for the change that finds it full.
    mkn_change pending_[max_changes + 1];
    uint8_t bytes_[max_bytes];
};

// The batch open on this thread, if any.
extern constinit thread_local mkn_batch *mkn_open_batch;

// Every record mkn_batch_add does not keep at once: a key, bad arguments,
// no room, no batch for the container.
result_code mkn_batch_add_other(makernote *mkn, uint16_t data_type, uint16_t record_id,
                                const void *data, uint32_t count, const char *key);

// The writers of the library's records (core/config/makernote_record_ids.h):
// gathered by the batch open on this thread for `mkn`, else as
// zo_mkn_add_record and zo_mkn_delete_record. The add is inline because the
// writers name their record's type as a constant: most of its checks then
// cost nothing.
inline result_code mkn_batch_add(makernote *mkn, uint16_t data_type, uint16_t record_id,
                                 const void *data, uint32_t count, const char *key) {
    mkn_batch *batch = mkn_open_batch;
    const uint32_t element = mkn_element_size(data_type);
    if (batch && batch->container() == mkn && !key && element != 0 && (count == 0 || data) &&
        batch->keep(data_type, record_id, data, uint64_t{count} * element))
        return result_ok;
    return mkn_batch_add_other(mkn, data_type, record_id, data, count, key);
}
result_code mkn_batch_delete(makernote *mkn, uint16_t data_type, uint16_t record_id);

}  // namespace zo
