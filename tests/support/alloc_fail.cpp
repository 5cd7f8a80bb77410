#include "tests/support/alloc_fail.h"

#include <cstdlib>

extern "C" {
void *__real_malloc(size_t size);
void *__real_calloc(size_t count, size_t size);
void *__real_realloc(void *ptr, size_t size);
}

namespace {

long g_fail_at = -1;
long g_attempts = 0;
bool g_sticky = false;
bool g_active = false;

bool should_fail() {
    if (!g_active) return false;
    const long n = g_attempts++;
    if (g_fail_at < 0) return false;
    return g_sticky ? n >= g_fail_at : n == g_fail_at;
}

}  // namespace

extern "C" {
void *__wrap_malloc(size_t size) {
    return should_fail() ? nullptr : __real_malloc(size);
}
void *__wrap_calloc(size_t count, size_t size) {
    return should_fail() ? nullptr : __real_calloc(count, size);
}
void *__wrap_realloc(void *ptr, size_t size) {
    return should_fail() ? nullptr : __real_realloc(ptr, size);
}
}

namespace zo_test {

alloc_failure::alloc_failure(long fail_at, bool sticky) {
    g_fail_at = fail_at;
    g_sticky = sticky;
    g_attempts = 0;
    g_active = true;
}

alloc_failure::~alloc_failure() {
    g_active = false;
    g_fail_at = -1;
}

long alloc_failure::attempts() const {
    return g_attempts;
}

}  // namespace zo_test
