/*
 * The integrator's platform header must compile on its own as strict C99 and
 * declare each function with its exact signature.
 */
#include "zo_kvo_platform.h"

#include "platform_cases.h"

/* As in the public header's test: a mismatching assignment is an error under
 * -pedantic-errors, and sizeof keeps it from being evaluated or linked. */
#define ENTRY_TYPE(name, ret, params) typedef ret(*name##_type) params;
ZO_KVO_PLATFORM_ENTRY_POINTS(ENTRY_TYPE)

#define ENTRY_CHECK(name, ret, params) (void)sizeof(*(name##_type *)0 = name);

int main(void) {
    ZO_KVO_PLATFORM_ENTRY_POINTS(ENTRY_CHECK)
    (void)sizeof(*(zo_kvo_expected_sink *)0 = (zo_log_sink)0);
    return 0;
}
