#include "platform/zo_mkn.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/zo_mkn_copy.h"
#include "toolkit/byte_reader.h"

namespace {

constexpr uint32_t record_header_size = 12;

struct mkn_spare_block {
    uint8_t *bytes;
    size_t capacity;
};

struct mkn_record {
    uint16_t data_type;
    uint16_t record_id;
    uint16_t key_length;
    uint32_t size;
    uint8_t *bytes;  // key characters, then the data; one block per record
    // Bytes the block can hold. Debug records are replaced every frame with
    // data of the same size, which then goes into the block already there.
    size_t block_capacity;
};

uint64_t serialised_size(uint32_t key_length, uint64_t data_size) {
    return record_header_size + uint64_t{key_length} + data_size;
}

uint64_t serialised_size(const mkn_record &r) {
    return serialised_size(r.key_length, r.size);
}

void put_u16(uint8_t *at, uint16_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}

void put_u32(uint8_t *at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

// Modules run from the caller's threads add their debug records to the one
// makernote they share, so the container serialises its own changes.
struct makernote {
    pthread_mutex_t lock;
    mkn_record *records;
    uint32_t count;
    uint32_t allocated;
    uint64_t used;  // serialised bytes of all records, header excluded
    uint32_t capacity;
    uint8_t *blob;  // the last prepared form
    // Blocks of deleted records, kept for the next record added: a module
    // that drops a record on one frame and writes it again on another then
    // allocates nothing. At most `allocated` of them.
    mkn_spare_block *spares;
    uint32_t spare_count;
    // Where the next record looked up probably is: the modules replace their
    // records in the same order on every frame.
    uint32_t next_guess;
    // Bit i: some record has id i. Modules delete records that are mostly
    // absent, which then needs no scan.
    uint64_t ids_present[65536 / 64];
    // Open-addressed index from type and id to the record's position plus one
    // (0: an empty slot), twice `allocated` slots so probes stay short. The
    // modules' order of writing shifts from frame to frame (records written
    // only on some frames), and a scan of the list on every shift cost more
    // than the record's copy.
    uint32_t *index;
    uint32_t index_mask;
};

namespace {

class held {
public:
    explicit held(makernote *mkn) : mkn_(mkn) { pthread_mutex_lock(&mkn_->lock); }
    ~held() { pthread_mutex_unlock(&mkn_->lock); }
    held(const held &) = delete;
    held &operator=(const held &) = delete;

private:
    makernote *mkn_;
};

bool is_record(const mkn_record &r, uint16_t data_type, uint16_t record_id) {
    return r.data_type == data_type && r.record_id == record_id;
}

// Records are unique by type and id, so the guess, once it matches, is the
// record a scan would find.
bool id_present(const makernote *mkn, uint16_t record_id) {
    return (mkn->ids_present[record_id >> 6] >> (record_id & 63)) & 1u;
}

void mark_id(makernote *mkn, uint16_t record_id, bool present) {
    const uint64_t bit = uint64_t{1} << (record_id & 63);
    uint64_t &word = mkn->ids_present[record_id >> 6];
    word = present ? word | bit : word & ~bit;
}

uint32_t index_slot(const makernote *mkn, uint16_t data_type, uint16_t record_id) {
    const uint32_t h = ((uint32_t{data_type} << 16) | record_id) * 0x9E3779B1u;
    return (h ^ (h >> 16)) & mkn->index_mask;
}

// The index has more slots than records, so a probe always meets an empty one.
void index_record(makernote *mkn, uint32_t position) {
    const mkn_record &r = mkn->records[position];
    uint32_t slot = index_slot(mkn, r.data_type, r.record_id);
    while (mkn->index[slot] != 0) slot = (slot + 1) & mkn->index_mask;
    mkn->index[slot] = position + 1;
}

void rebuild_index(makernote *mkn) {
    std::memset(mkn->index, 0, (size_t{mkn->index_mask} + 1) * sizeof(uint32_t));
    for (uint32_t i = 0; i < mkn->count; ++i) index_record(mkn, i);
}

mkn_record *find_record(makernote *mkn, uint16_t data_type, uint16_t record_id) {
    const uint32_t guess = mkn->next_guess;
    if (guess < mkn->count && is_record(mkn->records[guess], data_type, record_id)) {
        mkn->next_guess = guess + 1;
        return &mkn->records[guess];
    }
    if (!id_present(mkn, record_id)) return nullptr;
    for (uint32_t slot = index_slot(mkn, data_type, record_id); mkn->index[slot] != 0;
         slot = (slot + 1) & mkn->index_mask) {
        const uint32_t i = mkn->index[slot] - 1;
        if (!is_record(mkn->records[i], data_type, record_id)) continue;
        mkn->next_guess = i + 1;
        return &mkn->records[i];
    }
    return nullptr;
}

bool reserve_slot(makernote *mkn) {
    if (mkn->count < mkn->allocated) return true;
    const uint32_t grown = mkn->allocated ? mkn->allocated * 2 : 16;
    if (grown <= mkn->allocated || grown > UINT32_MAX / 2) return false;
    const uint32_t index_slots = grown * 2;
    auto *index = static_cast<uint32_t *>(std::malloc(size_t{index_slots} * sizeof(uint32_t)));
    if (!index) return false;
    void *spares = std::realloc(mkn->spares, size_t{grown} * sizeof(mkn_spare_block));
    if (spares) mkn->spares = static_cast<mkn_spare_block *>(spares);
    void *records =
        spares ? std::realloc(mkn->records, size_t{grown} * sizeof(mkn_record)) : nullptr;
    if (!records) {
        std::free(index);
        return false;
    }
    mkn->records = static_cast<mkn_record *>(records);
    mkn->allocated = grown;
    std::free(mkn->index);
    mkn->index = index;
    mkn->index_mask = index_slots - 1;
    rebuild_index(mkn);
    return true;
}

// A kept block of at least `size` bytes, or a new one; NULL when memory fails.
uint8_t *take_block(makernote *mkn, size_t size, size_t &capacity) {
    for (uint32_t i = 0; i < mkn->spare_count; ++i) {
        if (mkn->spares[i].capacity < size) continue;
        uint8_t *bytes = mkn->spares[i].bytes;
        capacity = mkn->spares[i].capacity;
        mkn->spares[i] = mkn->spares[--mkn->spare_count];
        return bytes;
    }
    capacity = size;
    return static_cast<uint8_t *>(std::malloc(size));
}

void keep_block(makernote *mkn, uint8_t *bytes, size_t capacity) {
    if (bytes && mkn->spare_count < mkn->allocated)
        mkn->spares[mkn->spare_count++] = {bytes, capacity};
    else
        std::free(bytes);
}

// Reads the next stored record; false for one that does not fit or breaks the
// format.
bool read_record(zo::byte_reader &records, zo::mkn_record_view &out) {
    uint32_t size = 0;
    uint16_t key_length = 0, reserved = 0;
    records.read(size);
    records.read(out.data_type);
    records.read(out.record_id);
    records.read(key_length);
    records.read(reserved);
    const uint32_t element = zo::mkn_element_size(out.data_type);
    if (!records.ok() || element == 0 || size % element != 0) return false;
    if (key_length > zo::mkn_max_key_length) return false;
    const auto key = records.take(key_length);
    const auto data = records.take(size);
    if (!key || !data) return false;
    out.key = *key;
    out.data = *data;
    return true;
}

// The record area of a KVOD block, or nothing when the block is not one. The
// record count at offset 8 must match what a walk finds.
std::optional<zo::byte_reader> checked_records(const binary_data *blob, uint32_t &count) {
    if (!blob || !blob->data) return std::nullopt;
    const zo::byte_reader block(blob->data, blob->size);
    const auto magic = block.peek<uint32_t>(0);
    const auto total = block.peek<uint32_t>(4);
    const auto declared = block.peek<uint32_t>(8);
    if (!magic || !total || !declared || *magic != ZO_MKN_MAGIC_KVOD) return std::nullopt;
    if (*total < ZO_MKN_HEADER_SIZE || *total > block.size()) return std::nullopt;
    const zo::byte_reader records = block.sub(ZO_MKN_HEADER_SIZE, *total - ZO_MKN_HEADER_SIZE);
    zo::byte_reader walk = records;
    count = 0;
    zo::mkn_record_view view{};
    while (walk.remaining() > 0) {
        if (!read_record(walk, view)) return std::nullopt;
        ++count;
    }
    if (count != *declared) return std::nullopt;
    return records;
}

// The data (and key) of an add into a record's block, which holds them.
[[gnu::always_inline]] inline void fill_record(makernote *mkn, mkn_record &r,
                                               const zo::mkn_change &change, uint64_t freed,
                                               uint64_t needed) {
    const uint32_t key_length = change.key_length;
    if (key_length) std::memcpy(r.bytes, change.key, key_length);
    zo::mkn_copy(r.bytes + key_length, change.data, static_cast<size_t>(change.data_bytes));
    r.key_length = static_cast<uint16_t>(key_length);
    r.size = static_cast<uint32_t>(change.data_bytes);
    mkn->used = mkn->used - freed + needed;
}

// An add that needs a block: a new record, or data larger than the record's
// block. Apart from the replacement in place, which the frame's records take,
// so that the common add stays small.
[[gnu::noinline]] result_code add_with_block(makernote *mkn, const zo::mkn_change &change,
                                             mkn_record *existing, uint64_t freed,
                                             uint64_t needed) {
    const size_t block = change.key_length + static_cast<size_t>(change.data_bytes);
    size_t capacity = 0;
    uint8_t *grown = take_block(mkn, block ? block : 1, capacity);
    if (!grown) return result_out_of_memory;
    if (!existing) {
        if (!reserve_slot(mkn)) {
            std::free(grown);
            return result_out_of_memory;
        }
        existing = &mkn->records[mkn->count++];
        mkn->next_guess = mkn->count;
        mark_id(mkn, change.record_id, true);
        *existing = mkn_record{change.data_type, change.record_id, 0, 0, nullptr, 0};
        index_record(mkn, mkn->count - 1);
    }
    std::free(existing->bytes);
    existing->bytes = grown;
    existing->block_capacity = capacity;
    fill_record(mkn, *existing, change, freed, needed);
    return result_ok;
}

// The add (a change mkn_add_change checked) and the delete, with the
// container's lock held by the caller.
result_code add_held(makernote *mkn, const zo::mkn_change &change) {
    mkn_record *existing = find_record(mkn, change.data_type, change.record_id);
    // The frame's records come back with the key and the size they had: the
    // serialised size, and so every check below, stays as it was.
    if (existing && existing->key_length == change.key_length &&
        existing->size == change.data_bytes) {
        if (change.key_length) std::memcpy(existing->bytes, change.key, change.key_length);
        zo::mkn_copy(existing->bytes + change.key_length, change.data,
                     static_cast<size_t>(change.data_bytes));
        return result_ok;
    }
    const uint64_t freed = existing ? serialised_size(*existing) : 0;
    const uint64_t needed = serialised_size(change.key_length, change.data_bytes);
    if (mkn->used - freed + needed > mkn->capacity) return result_out_of_memory;
    const size_t block = change.key_length + static_cast<size_t>(change.data_bytes);
    if (!existing || block > existing->block_capacity)
        return add_with_block(mkn, change, existing, freed, needed);
    fill_record(mkn, *existing, change, freed, needed);
    return result_ok;
}

void delete_held(makernote *mkn, uint16_t data_type, uint16_t record_id) {
    mkn_record *r = find_record(mkn, data_type, record_id);
    if (!r) return;
    mkn->used -= serialised_size(*r);
    keep_block(mkn, r->bytes, r->block_capacity);
    const size_t index = static_cast<size_t>(r - mkn->records);
    // Keeps the insertion order of the records that remain.
    std::memmove(r, r + 1, (mkn->count - index - 1) * sizeof(mkn_record));
    --mkn->count;
    bool id_kept = false;
    for (uint32_t i = 0; i < mkn->count && !id_kept; ++i)
        id_kept = mkn->records[i].record_id == record_id;
    mark_id(mkn, record_id, id_kept);
    // The records after the deleted one moved down a place.
    rebuild_index(mkn);
}

}  // namespace

namespace zo {

bool mkn_walk_records(const binary_data *blob, mkn_record_visitor visit, void *context) {
    uint32_t count = 0;
    std::optional<byte_reader> records = checked_records(blob, count);
    if (!records || !visit) return false;
    for (uint32_t i = 0; i < count; ++i) {
        mkn_record_view view{};
        read_record(*records, view);
        if (!visit(view, context)) break;
    }
    return true;
}

result_code mkn_apply(makernote *mkn, const mkn_change *changes, uint32_t count) {
    if (!mkn) return result_ok;
    const held lock(mkn);
    result_code last = result_ok;
    for (uint32_t i = 0; i < count; ++i) {
        const mkn_change &c = changes[i];
        if (c.remove) {
            delete_held(mkn, c.data_type, c.record_id);
            last = result_ok;
        } else {
            last = add_held(mkn, c);
        }
    }
    return last;
}

}  // namespace zo

extern "C" {

makernote *zo_mkn_init(uint32_t mode, uint32_t capacity, uint32_t reserved) {
    (void)mode;
    (void)reserved;
    auto *mkn = static_cast<makernote *>(std::calloc(1, sizeof(makernote)));
    if (!mkn) return nullptr;
    if (pthread_mutex_init(&mkn->lock, nullptr) != 0) {
        std::free(mkn);
        return nullptr;
    }
    mkn->capacity = capacity;
    return mkn;
}

result_code zo_mkn_add_record(makernote *mkn, uint16_t data_type, uint16_t record_id,
                              const void *data, uint32_t count, const char *key) {
    // Creation writes the NVM record even without a caller's makernote.
    if (!mkn) return result_ok;
    zo::mkn_change change;
    if (const result_code rc = zo::mkn_add_change(data_type, record_id, data, count, key, change);
        rc != result_ok)
        return rc;
    const held lock(mkn);
    return add_held(mkn, change);
}

result_code zo_mkn_delete_record(makernote *mkn, uint16_t data_type, uint16_t record_id) {
    if (!mkn) return result_ok;
    const held lock(mkn);
    delete_held(mkn, data_type, record_id);
    return result_ok;
}

result_code zo_mkn_get_record(const binary_data *blob, uint32_t mode, zo_mkn_record_header *header,
                              void *dest) {
    (void)mode;
    if (!header) return result_bad_argument;
    // No saved state at all reads like a state without the record: a module
    // that writes its defaults on bad data must do so on a first start too.
    if (!blob) return result_bad_data;
    struct search {
        uint16_t data_type, record_id;
        const zo::mkn_record_view *found;
        zo::mkn_record_view view;
    } wanted{header->data_type, header->record_id, nullptr, {}};
    const bool valid = zo::mkn_walk_records(
        blob,
        [](const zo::mkn_record_view &r, void *context) {
            auto *s = static_cast<search *>(context);
            if (r.data_type != s->data_type || r.record_id != s->record_id) return true;
            s->view = r;
            s->found = &s->view;
            return false;
        },
        &wanted);
    if (!valid || !wanted.found) return result_bad_data;
    const auto stored = static_cast<uint32_t>(wanted.view.data.size());
    if (!dest) {
        header->size = stored;
        return result_ok;
    }
    const uint32_t copied = header->size < stored ? header->size : stored;
    if (copied) std::memcpy(dest, wanted.view.data.data(), copied);
    header->size = copied;
    return result_ok;
}

binary_data zo_mkn_prepare(makernote *mkn, uint32_t mode) {
    (void)mode;
    if (!mkn) return {nullptr, 0};
    const held lock(mkn);
    std::free(mkn->blob);
    mkn->blob = nullptr;
    const uint64_t total = ZO_MKN_HEADER_SIZE + mkn->used;
    if (total > UINT32_MAX) return {nullptr, 0};
    auto *out = static_cast<uint8_t *>(std::calloc(1, static_cast<size_t>(total)));
    if (!out) return {nullptr, 0};
    put_u32(out, ZO_MKN_MAGIC_KVOD);
    put_u32(out + 4, static_cast<uint32_t>(total));
    put_u32(out + 8, mkn->count);
    uint8_t *at = out + ZO_MKN_HEADER_SIZE;
    for (uint32_t i = 0; i < mkn->count; ++i) {
        const mkn_record &r = mkn->records[i];
        put_u32(at, r.size);
        put_u16(at + 4, r.data_type);
        put_u16(at + 6, r.record_id);
        put_u16(at + 8, r.key_length);
        at += record_header_size;
        const size_t bytes = size_t{r.key_length} + r.size;
        if (bytes) std::memcpy(at, r.bytes, bytes);
        at += bytes;
    }
    mkn->blob = out;
    return {out, static_cast<uint32_t>(total)};
}

int zo_mkn_is_valid(const binary_data *blob, uint32_t magic) {
    if (!blob || !blob->data) return 0;
    const zo::byte_reader block(blob->data, blob->size);
    const auto found = block.peek<uint32_t>(0);
    const auto total = block.peek<uint32_t>(4);
    if (!found || !total || *found != magic) return 0;
    return block.size() >= ZO_MKN_HEADER_SIZE && *total >= ZO_MKN_HEADER_SIZE &&
           *total <= block.size();
}

void zo_mkn_uninit(makernote *mkn) {
    if (!mkn) return;
    for (uint32_t i = 0; i < mkn->count; ++i) std::free(mkn->records[i].bytes);
    for (uint32_t i = 0; i < mkn->spare_count; ++i) std::free(mkn->spares[i].bytes);
    std::free(mkn->spares);
    std::free(mkn->records);
    std::free(mkn->index);
    std::free(mkn->blob);
    pthread_mutex_destroy(&mkn->lock);
    std::free(mkn);
}

}  // extern "C"
