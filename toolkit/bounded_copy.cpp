/*
 * Cuts the count to the destination size first, then moves or zero-fills that many bytes, so a
 * refused oversize request still writes what fits.
 */
#include "toolkit/bounded_copy.h"

#include <cstring>

#include "platform/zo_log.h"

extern "C" result_code zo_memcpy_s(void *dst, size_t destsz, const void *src, size_t count) {
    if (dst == nullptr) {
        zo_log(log_error, "memcpy_s: nullptr received\n");
        return result_bad_argument;
    }
    result_code result = result_ok;
    if (count > destsz) {
        zo_log(log_error, "memcpy_s: count(%zu) > destsz(%zu), downsizing count to destsz\n", count,
               destsz);
        count = destsz;
        // A shortened copy leaves the caller with less than it asked for.
        result = result_bad_argument;
    }
    // Tested after the cut: count 5 with destsz 0 ends here, still returning result_bad_argument.
    if (count == 0) return result;
    if (src == nullptr) {
        std::memset(dst, 0, count);
    } else {
        std::memmove(dst, src, count);
    }
    return result;
}
