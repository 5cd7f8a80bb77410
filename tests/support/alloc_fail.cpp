#include "tests/support/alloc_fail.h"

#include <cstdlib>
#include <new>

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
bool g_with_new = false;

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

// The C++ allocator of the standard library calls malloc from inside its own
// shared object, where the wrap does not reach: without these, a container or a
// temporary buffer of an algorithm would allocate unseen. A counter made to
// see every allocation counts them with the C allocator's.
namespace {
void *new_block(std::size_t size) {
    if (size == 0) size = 1;
    return g_with_new ? __wrap_malloc(size) : __real_malloc(size);
}
}  // namespace

void *operator new(std::size_t size) {
    if (void *p = new_block(size)) return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t size) {
    return ::operator new(size);
}
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    return new_block(size);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
    return new_block(size);
}
void operator delete(void *p) noexcept {
    std::free(p);
}
void operator delete[](void *p) noexcept {
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void *p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void *p, const std::nothrow_t &) noexcept {
    std::free(p);
}
void operator delete[](void *p, const std::nothrow_t &) noexcept {
    std::free(p);
}

namespace zo_test {

alloc_failure::alloc_failure(long fail_at, bool sticky, bool with_new) {
    g_with_new = with_new;
    g_fail_at = fail_at;
    g_sticky = sticky;
    g_attempts = 0;
    g_active = true;
}

alloc_failure::~alloc_failure() {
    g_active = false;
    g_with_new = false;
    g_fail_at = -1;
}

long alloc_failure::attempts() const {
    return g_attempts;
}

}  // namespace zo_test
