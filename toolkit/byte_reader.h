// The one reader for byte blocks from outside the library (tuning file, NVM,
// saved state). Every read is bounded by the block: a read that does not fit
// fails, leaves the output untouched, and makes the reader fail from then on,
// so a parser can run a sequence of reads and check ok() once.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <type_traits>

namespace zo {

// The library keeps decoded tuning, saved state and makernote data in the
// host's order and hands views of stored little-endian arrays out as typed
// data; it is built for little-endian hosts only.
static_assert(std::endian::native == std::endian::little, "zo_kvo assumes a little-endian host");

// The unsigned word that carries a stored value of T, byte by byte.
template <typename T>
using byte_word_t =
    std::conditional_t<sizeof(T) == 1, uint8_t,
                       std::conditional_t<sizeof(T) == 2, uint16_t,
                                          std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;

// What the bounded reader and writer share: a block, a position in it and a
// sticky failure. A step that does not fit fails and fails every later one.
template <typename Derived, typename Byte>
class byte_cursor {
public:
    bool ok() const { return ok_; }
    size_t position() const { return pos_; }
    size_t size() const { return bytes_.size(); }
    size_t remaining() const { return ok_ ? bytes_.size() - pos_ : 0; }
    bool fits(size_t n) const { return ok_ && n <= bytes_.size() - pos_; }

    bool skip(size_t n) {
        if (!fits(n)) return fail();
        pos_ += n;
        return true;
    }

    bool seek(size_t offset) {
        if (!ok_ || offset > bytes_.size()) return fail();
        pos_ = offset;
        return true;
    }

    // A cursor over bytes [offset, offset + n) of this block, or a failed one
    // when that range does not lie inside it.
    Derived sub(size_t offset, size_t n) const {
        if (!ok_ || offset > bytes_.size() || n > bytes_.size() - offset) {
            Derived failed;
            failed.ok_ = false;
            return failed;
        }
        return Derived(bytes_.subspan(offset, n));
    }

protected:
    byte_cursor() = default;
    explicit byte_cursor(std::span<Byte> bytes) : bytes_(bytes) {}
    byte_cursor(Byte *data, size_t size) : bytes_(data, data ? size : 0) {}

    bool fail() {
        ok_ = false;
        return false;
    }

    std::span<Byte> bytes_{};
    size_t pos_ = 0;
    bool ok_ = true;
};

class byte_reader : public byte_cursor<byte_reader, const uint8_t> {
public:
    byte_reader() = default;
    explicit byte_reader(std::span<const uint8_t> bytes) : byte_cursor(bytes) {}
    byte_reader(const void *data, size_t size)
        : byte_cursor(static_cast<const uint8_t *>(data), size) {}

    // Little-endian integer or IEEE float of the given type.
    template <typename T>
    bool read(T &out) {
        static_assert(std::is_arithmetic_v<T>);
        if (!fits(sizeof(T))) return fail();
        T value;
        if constexpr (sizeof(T) == 1) {
            std::memcpy(&value, bytes_.data() + pos_, 1);
        } else {
            using U = byte_word_t<T>;
            U raw = 0;
            for (size_t i = 0; i < sizeof(T); ++i)
                raw |= static_cast<U>(static_cast<U>(bytes_[pos_ + i]) << (8 * i));
            std::memcpy(&value, &raw, sizeof(T));
        }
        out = value;
        pos_ += sizeof(T);
        return true;
    }

    template <typename T>
    std::optional<T> get() {
        T value{};
        if (!read(value)) return std::nullopt;
        return value;
    }

    // Copies n raw bytes.
    bool read_bytes(void *out, size_t n) {
        if (!fits(n)) return fail();
        if (n) std::memcpy(out, bytes_.data() + pos_, n);
        pos_ += n;
        return true;
    }

    // A view of the next n bytes, consumed.
    std::optional<std::span<const uint8_t>> take(size_t n) {
        if (!fits(n)) {
            fail();
            return std::nullopt;
        }
        auto view = bytes_.subspan(pos_, n);
        pos_ += n;
        return view;
    }

    // Reads a value at an absolute offset without moving; nullopt when it does
    // not fit.
    template <typename T>
    std::optional<T> peek(size_t offset) const {
        byte_reader at = sub(offset, sizeof(T));
        return at.get<T>();
    }

    // The count elements of T at an absolute offset, seen in place without
    // moving: for stored arrays whose bytes are their value on this host
    // (little-endian integers, IEEE floats, layouts without padding). nullopt
    // when they do not lie inside the block or the first one is not aligned
    // for T.
    template <typename T>
    std::optional<std::span<const T>> view(size_t offset, size_t count) const {
        static_assert(std::is_trivially_copyable_v<T> && std::is_standard_layout_v<T>);
        if (!ok_ || !bytes_.data() || offset > bytes_.size() ||
            count > (bytes_.size() - offset) / sizeof(T))
            return std::nullopt;
        const uint8_t *first = bytes_.data() + offset;
        if (reinterpret_cast<uintptr_t>(first) % alignof(T) != 0) return std::nullopt;
        return std::span<const T>(reinterpret_cast<const T *>(first), count);
    }
};

}  // namespace zo
