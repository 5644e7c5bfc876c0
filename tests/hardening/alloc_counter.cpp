// Counts allocations in a test program by replacing the allocation functions.
#include "alloc_counter.h"

#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
// GCC marks an AddressSanitizer build with __SANITIZE_ADDRESS__ and Clang through __has_feature.
// Either way, the C functions are then counted through the sanitizer's hooks instead of being
// defined here.
#define ATS_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ATS_TEST_ASAN 1
#endif
#endif

namespace {

// Plain globals: the program is single-threaded while counting, and the
// counting itself must not allocate.
bool g_counting = false;
// Counts every allocation and deallocation call made between Start and Stop. Only
// StartCountingAllocations resets it.
uint64_t g_count = 0;

inline void Count() {
    if (g_counting) ++g_count;
}

// In the plain build one new is counted twice: once here and once in the malloc defined below.
// That is why a new and delete pair counts at least 2. A size of 0 is raised to 1 so a successful
// new never returns null.
void* NewOrThrow(std::size_t size) {
    Count();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

void* AlignedNewOrThrow(std::size_t size, std::align_val_t align) {
    Count();
    const std::size_t a = static_cast<std::size_t>(align);
    // The size is rounded up to a multiple of the alignment for aligned_alloc. For example, 20
    // bytes at alignment 16 gives (20 + 15) / 16 * 16 = 32, and 0 bytes becomes 1 and then 16.
    const std::size_t rounded = ((size == 0 ? 1 : size) + a - 1) / a * a;
    if (void* p = std::aligned_alloc(a, rounded)) return p;
    throw std::bad_alloc();
}

// Unlike free below, this counts a null pointer too.
void Delete(void* p) noexcept {
    Count();
    std::free(p);
}

}  // namespace

namespace ats::test {

void StartCountingAllocations() {
    // The reset comes before counting is switched on, so only calls made after this one are
    // counted.
    g_count = 0;
    g_counting = true;
}

uint64_t StopCountingAllocations() {
    g_counting = false;
    return g_count;
}

}  // namespace ats::test

// ---- operator new and delete, every replaceable form ----

void* operator new(std::size_t size) { return NewOrThrow(size); }
void* operator new[](std::size_t size) { return NewOrThrow(size); }
// The nothrow forms reuse the throwing path and turn its bad_alloc into a null result.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return NewOrThrow(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void* operator new(std::size_t size, std::align_val_t align) {
    return AlignedNewOrThrow(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align) {
    return AlignedNewOrThrow(size, align);
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    try {
        return AlignedNewOrThrow(size, align);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t& tag) noexcept {
    return operator new(size, align, tag);
}

// Every delete form releases through std::free, matching the malloc or aligned_alloc behind each
// new form. The size and alignment arguments go unused.
void operator delete(void* p) noexcept { Delete(p); }
void operator delete[](void* p) noexcept { Delete(p); }
void operator delete(void* p, std::size_t) noexcept { Delete(p); }
void operator delete[](void* p, std::size_t) noexcept { Delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Delete(p); }
void operator delete(void* p, std::align_val_t) noexcept { Delete(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Delete(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Delete(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Delete(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Delete(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { Delete(p); }

// ---- The C allocation functions ----

#if defined(ATS_TEST_ASAN)

// AddressSanitizer defines malloc and its kin itself; it calls these hooks
// on every allocation and deallocation.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*,
                                                                  std::size_t),
                                                         void (*)(const volatile void*));

namespace {

// The hooks only count. The sanitizer still does the allocating.
void MallocHook(const volatile void*, std::size_t) { Count(); }
void FreeHook(const volatile void*) { Count(); }

// Initialising this constant installs the hooks during static initialisation, before main or any
// test runs.
[[maybe_unused]] const int g_hooks_installed =
    __sanitizer_install_malloc_and_free_hooks(MallocHook, FreeHook);

}  // namespace

#else

// The C library's allocator under its internal names; these definitions
// take the place of its public ones for the whole process.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

// Each public function counts one call and forwards it to the C library's internal function of the
// same kind.
void* malloc(std::size_t size) {
    Count();
    return __libc_malloc(size);
}
void* calloc(std::size_t n, std::size_t size) {
    Count();
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t size) {
    Count();
    return __libc_realloc(p, size);
}
// A free of null is not counted but is still passed on.
void free(void* p) {
    if (p != nullptr) Count();
    __libc_free(p);
}
void* memalign(std::size_t align, std::size_t size) {
    Count();
    return __libc_memalign(align, size);
}
void* aligned_alloc(std::size_t align, std::size_t size) {
    Count();
    // aligned_alloc forwards to __libc_memalign.
    return __libc_memalign(align, size);
}
int posix_memalign(void** out, std::size_t align, std::size_t size) {
    Count();
    // The alignment must be a power of two and at least the size of a pointer. For example, 24
    // fails because 24 & 23 is 16. Failure returns a code and leaves *out untouched.
    if (align < sizeof(void*) || (align & (align - 1)) != 0) return 22;  // EINVAL
    void* p = __libc_memalign(align, size);
    if (p == nullptr) return 12;  // ENOMEM
    *out = p;
    return 0;
}
}  // extern "C"

#endif
