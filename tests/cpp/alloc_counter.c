// See alloc_counter.h.
#include "alloc_counter.h"

#include <errno.h>
#include <stdatomic.h>
#include <stddef.h>

// Both counters are atomic because allocations may come from several threads at once. They start
// at zero, so calls made before the first arm pass through uncounted.
static atomic_int armed;
static atomic_long allocations;

// Relaxed order is enough here, since the tally guards no other data.
static void count_one(void) {
    if (atomic_load_explicit(&armed, memory_order_relaxed))
        atomic_fetch_add_explicit(&allocations, 1, memory_order_relaxed);
}

#if defined(__SANITIZE_ADDRESS__)

int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));

static void on_malloc(const volatile void* ptr, size_t size) {
    (void)ptr;
    (void)size;
    count_one();
}

static void on_free(const volatile void* ptr) { (void)ptr; }

static atomic_int hooked;

// The hook goes in on the first successful call, so in this build arming before that counts
// nothing. Once it succeeds, later calls only report 1; after a failure the next call tries again.
int alloc_counter_available(void) {
    if (!atomic_load(&hooked))
        atomic_store(&hooked, __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0);
    return atomic_load(&hooked);
}

#else

// The wrappers below must forward to these names, because calling malloc from within malloc would
// recurse without end.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* ptr, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* ptr);

void* malloc(size_t size) {
    count_one();
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
    count_one();
    return __libc_calloc(count, size);
}

// Each call counts as one, even if the block is resized in place.
void* realloc(void* ptr, size_t size) {
    count_one();
    return __libc_realloc(ptr, size);
}

void free(void* ptr) { __libc_free(ptr); }

void* memalign(size_t alignment, size_t size) {
    count_one();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
    count_one();
    return __libc_memalign(alignment, size);
}

// Alignment 24 fails because 24 & 23 is 16, not 0. A rejected request is not counted, and on
// either error *out is left untouched.
int posix_memalign(void** out, size_t alignment, size_t size) {
    // A power of two and a multiple of sizeof(void*), as POSIX asks.
    if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment % sizeof(void*) != 0)
        return EINVAL;
    count_one();
    void* ptr = __libc_memalign(alignment, size);
    if (ptr == NULL) return ENOMEM;
    *out = ptr;
    return 0;
}

int alloc_counter_available(void) { return 1; }

#endif

// The tally is cleared before arming; in the reverse order, an allocation falling between the two
// stores would be counted and then erased.
void alloc_counter_arm(void) {
    atomic_store(&allocations, 0);
    atomic_store(&armed, 1);
}

long alloc_counter_disarm(void) {
    atomic_store(&armed, 0);
    return atomic_load(&allocations);
}
