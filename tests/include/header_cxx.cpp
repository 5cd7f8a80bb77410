// The public header must compile on its own as C++, give C++ callers the same
// record layouts as C callers, and declare every entry point with its exact
// signature.
#include "zo_kvo.h"

#include <type_traits>

#include "header_cases.h"

#define SIZE_CASE(type, bytes) static_assert(sizeof(type) == (bytes), "sizeof(" #type ")");
#define OFFSET_CASE(type, field, bytes) \
    static_assert(offsetof(type, field) == (bytes), "offsetof(" #type ", " #field ")");
#define ORDER_CASE(type, earlier, later)                           \
    static_assert(offsetof(type, earlier) < offsetof(type, later), \
                  #type ": " #earlier " before " #later);
#define VALUE_CASE(name, value) static_assert(static_cast<long>(name) == (value), #name);

ZO_KVO_FIXED_SIZES(SIZE_CASE)
ZO_KVO_FIXED_OFFSETS(OFFSET_CASE)
ZO_KVO_FIELD_ORDER(ORDER_CASE)
ZO_KVO_FIXED_VALUES(VALUE_CASE)
#if ZO_KVO_POINTERS_64
ZO_KVO_FIXED_SIZES_64(SIZE_CASE)
ZO_KVO_FIXED_OFFSETS_64(OFFSET_CASE)
#endif

// The library and the toolbox copy these records with memcpy and callers
// build them as aggregates; neither may gain C++-only behaviour.
#define PLAIN_CASE(type, bytes)                                                                    \
    static_assert(std::is_standard_layout<type>::value && std::is_trivially_copyable<type>::value, \
                  #type " is a plain record");
ZO_KVO_FIXED_SIZES(PLAIN_CASE)
ZO_KVO_FIXED_SIZES_64(PLAIN_CASE)

#define ENTRY_CASE(name, ret, params) \
    static_assert(std::is_same<decltype(&name), ret(*) params>::value, #name " signature");
ZO_KVO_ENTRY_POINTS(ENTRY_CASE)

// Callers fill inputs as aggregates and hand results back as const pointers.
static_assert(std::is_convertible<const rgbs_grid **, const rgbs_grid *const *>::value,
              "statistics arrays take arrays of const grid pointers");

int main() {
    const binary_data blob{nullptr, 0};
    return static_cast<int>(blob.size) + static_cast<int>(result_ok);
}
