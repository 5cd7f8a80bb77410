// Two uses of one input. As a serialised container: the validity test and
// record reads must stay inside the block. As a script of adds and deletes: the
// prepared container must read back exactly what a plain model holds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/zo_mkn.h"
#include "toolkit/byte_reader.h"

namespace {

// Aborts in any build, unlike assert, so the fuzzer reports a broken expectation as a crash.
void check(bool ok) {
    if (!ok) std::abort();
}

// Takes the validity results as they come, since arbitrary bytes may be either; only crashes and
// disagreeing record reads count. The size must fit in 32 bits, which the entry point ensures.
void read_as_blob(const uint8_t *data, size_t size) {
    binary_data blob{const_cast<uint8_t *>(data), static_cast<uint32_t>(size)};
    zo_mkn_is_valid(&blob, ZO_MKN_MAGIC_KVOD);
    zo_mkn_is_valid(&blob, 0x424F564Bu);
    const uint16_t types[] = {mkn_data_u8, mkn_data_u16, mkn_data_float};
    for (uint16_t type : types) {
        for (uint16_t id = 0; id < 4; ++id) {
            zo_mkn_record_header h{0, type, id};
            // With no destination the call only reports the record's size in h. The buffer is then
            // made exactly that long, so ASan catches a copy that writes more than it announced.
            if (zo_mkn_get_record(&blob, 0, &h, nullptr) != result_ok) continue;
            std::vector<uint8_t> dest(h.size);
            const uint32_t probed = h.size;
            check(zo_mkn_get_record(&blob, 0, &h, dest.data()) == result_ok);
            check(h.size == probed);
        }
    }
}

// The key is either empty or 16 bytes long. A pair of data_type and record_id occurs at most once
// in the model.
struct model_record {
    uint16_t data_type, record_id;
    std::vector<uint8_t> key, data;
};

struct compare_context {
    const std::vector<model_record> *model;
    size_t index;
    bool same;
};

// Capacity is at most 65535, so scripts can reach the out-of-memory path.
void run_script(const uint8_t *data, size_t size) {
    static const uint16_t types[] = {mkn_data_u8,  mkn_data_s16,   mkn_data_u16,  mkn_data_s32,
                                     mkn_data_u32, mkn_data_float, mkn_data_char, 7};
    zo::byte_reader in(data, size);
    const uint32_t capacity = in.get<uint16_t>().value_or(0);
    makernote *mkn = zo_mkn_init(0, capacity, 0);
    if (!mkn) return;
    std::vector<model_record> model;
    // Bytes taken by the records alone: 12 for each, plus its key and data. The container's
    // 24-byte header is not counted here or against the capacity.
    uint64_t used = 0;
    // Each step takes four bytes, so the reads below can't come back empty.
    while (in.remaining() >= 4) {
        const uint8_t op = *in.get<uint8_t>();
        const uint16_t type = types[*in.get<uint8_t>() % 8];
        const uint16_t id = *in.get<uint8_t>() % 4;
        const uint8_t count = *in.get<uint8_t>();
        auto at = model.begin();
        while (at != model.end() && (at->data_type != type || at->record_id != id)) ++at;
        if (op % 4 == 3) {
            // Deleting a record that isn't there must succeed too.
            check(zo_mkn_delete_record(mkn, type, id) == result_ok);
            if (at != model.end()) {
                used -= 12 + at->key.size() + at->data.size();
                model.erase(at);
            }
            continue;
        }
        const uint32_t element = zo::mkn_element_size(type);
        // A type without an element size still gets count bytes, so the refused call is given a
        // real buffer.
        std::vector<uint8_t> bytes(size_t{count} * (element ? element : 1));
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(op + i * 31);
        const char *key = (op & 4) ? "ZOKVO_MKN_KEY_01" : nullptr;
        const result_code r = zo_mkn_add_record(mkn, type, id, bytes.data(), count, key);
        if (element == 0) {
            check(r == result_bad_argument);
            continue;
        }
        const uint64_t needed = 12 + (key ? 16 : 0) + bytes.size();
        const uint64_t freed = at != model.end() ? 12 + at->key.size() + at->data.size() : 0;
        // A replaced record gives its space back first. With capacity 60, used 40 and an old
        // record of 20, three u16 values with a key need 12 + 16 + 6 = 34; 40 - 20 + 34 = 54 fits.
        // A refused add must leave the old record in place, so the model stays unchanged.
        if (used - freed + needed > capacity) {
            check(r == result_out_of_memory);
            continue;
        }
        if (r != result_ok) continue;  // only an allocation failure is left
        model_record rec{type, id, {}, bytes};
        if (key) rec.key.assign(key, key + 16);
        used = used - freed + needed;
        // A replacement keeps its position, because the walk below compares records in order.
        if (at != model.end())
            *at = rec;
        else
            model.push_back(rec);
    }

    const binary_data blob = zo_mkn_prepare(mkn, 0);
    if (blob.data) {
        check(blob.size == 24 + used);
        check(zo_mkn_is_valid(&blob, ZO_MKN_MAGIC_KVOD) == 1);
        compare_context ctx{&model, 0, true};
        check(zo::mkn_walk_records(
            &blob,
            [](const zo::mkn_record_view &r, void *context) {
                auto *c = static_cast<compare_context *>(context);
                const model_record &m = (*c->model)[c->index++];
                c->same = c->same && r.data_type == m.data_type && r.record_id == m.record_id &&
                          std::equal(r.key.begin(), r.key.end(), m.key.begin(), m.key.end()) &&
                          std::equal(r.data.begin(), r.data.end(), m.data.begin(), m.data.end());
                // Goes on only while the model has another record, which keeps the index in range.
                return c->index < c->model->size();
            },
            &ctx));
        // The index check catches a walk that ended before the model did.
        check(ctx.same && ctx.index == model.size());
        for (const model_record &m : model) {
            zo_mkn_record_header h{0, m.data_type, m.record_id};
            check(zo_mkn_get_record(&blob, 0, &h, nullptr) == result_ok);
            check(h.size == m.data.size());
            std::vector<uint8_t> back(h.size);
            check(zo_mkn_get_record(&blob, 0, &h, back.data()) == result_ok);
            check(back == m.data);
        }
    }
    zo_mkn_uninit(mkn);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Both blob sizes and record sizes are 32-bit; a longer input would be cut short by the cast
    // in read_as_blob.
    if (size > UINT32_MAX) return 0;
    read_as_blob(data, size);
    run_script(data, size);
    return 0;
}
