// The writer beside the bounded reader (byte_reader.h), for stored layouts the
// library fills in place. Every write is bounded by the block: a write that
// does not fit fails, leaves the block untouched, and makes the writer fail
// from then on, so a sequence of writes is checked with ok() once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

#include "toolkit/byte_reader.h"

namespace zo {

class byte_writer : public byte_cursor<byte_writer, uint8_t> {
public:
    byte_writer() = default;
    explicit byte_writer(std::span<uint8_t> bytes) : byte_cursor(bytes) {}
    byte_writer(void *data, size_t size) : byte_cursor(static_cast<uint8_t *>(data), size) {}

    // Little-endian integer or IEEE float of the given type.
    template <typename T>
    bool write(T value) {
        if (!fits(sizeof(T))) return fail();
        store(bytes_.data() + pos_, value);
        pos_ += sizeof(T);
        return true;
    }

    // Copies n raw bytes.
    bool write_bytes(const void *data, size_t n) {
        if (!fits(n)) return fail();
        if (n) std::memcpy(bytes_.data() + pos_, data, n);
        pos_ += n;
        return true;
    }

    // n bytes of one value: zeros for reserved bytes and cleared slots.
    bool fill(uint8_t value, size_t n) {
        if (!fits(n)) return fail();
        if (n) std::memset(bytes_.data() + pos_, value, n);
        pos_ += n;
        return true;
    }

    // Writes a value at an absolute offset without moving; false, with the
    // block untouched, when it does not fit.
    template <typename T>
    bool poke(size_t offset, T value) const {
        byte_writer at = sub(offset, sizeof(T));
        return at.write(value);
    }

private:
    template <typename T>
    static void store(uint8_t *at, T value) {
        static_assert(std::is_arithmetic_v<T>);
        using U = byte_word_t<T>;
        U raw;
        std::memcpy(&raw, &value, sizeof(T));
        for (size_t i = 0; i < sizeof(T); ++i) at[i] = static_cast<uint8_t>(raw >> (8 * i));
    }
};

}  // namespace zo
