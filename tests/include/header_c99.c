/*
 * The public header must compile on its own as strict C99, keep the record
 * layouts that the library copies byte for byte, and declare every entry point
 * with its exact signature.
 */
#include "zo_kvo.h"

#include <stdio.h>

#include "header_cases.h"

typedef struct layout_case {
    const char *what;
    size_t actual;
    size_t expected;
} layout_case;

#define SIZE_CASE(type, bytes) {"sizeof(" #type ")", sizeof(type), bytes},
#define OFFSET_CASE(type, field, bytes) \
    {"offsetof(" #type ", " #field ")", offsetof(type, field), bytes},
#define ORDER_CASE(type, earlier, later) \
    {#type ": " #earlier " before " #later, offsetof(type, earlier) < offsetof(type, later), 1},
#define VALUE_CASE(name, value) {#name, (size_t)(name), value},

static const layout_case cases[] = {
    ZO_KVO_FIXED_SIZES(SIZE_CASE) ZO_KVO_FIXED_OFFSETS(OFFSET_CASE) ZO_KVO_FIELD_ORDER(ORDER_CASE)
        ZO_KVO_FIXED_VALUES(VALUE_CASE)
#if ZO_KVO_POINTERS_64
            ZO_KVO_FIXED_SIZES_64(SIZE_CASE) ZO_KVO_FIXED_OFFSETS_64(OFFSET_CASE)
#endif
};

/*
 * Assigning each entry point to a pointer of the expected type is a constraint
 * violation (an error under -pedantic-errors) when the declaration differs.
 * The assignment sits in sizeof, so nothing is evaluated or linked.
 */
#define ENTRY_TYPE(name, ret, params) typedef ret(*name##_type) params;
ZO_KVO_ENTRY_POINTS(ENTRY_TYPE)

#define ENTRY_CHECK(name, ret, params) (void)sizeof(*(name##_type *)0 = name);

static int check_signatures(void) {
    ZO_KVO_ENTRY_POINTS(ENTRY_CHECK)
    return 0;
}

int main(void) {
    size_t i;
    int failures = check_signatures();
    for (i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        if (cases[i].actual != cases[i].expected) {
            printf("%s: %lu, expected %lu\n", cases[i].what, (unsigned long)cases[i].actual,
                   (unsigned long)cases[i].expected);
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
