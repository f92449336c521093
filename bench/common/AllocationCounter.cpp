#include "AllocationCounter.h"

#include <atomic>
#include <cstddef>

// Linked once into each benchmark executable that counts allocations: these
// replace the C library's malloc, calloc and realloc for the whole process.
namespace {
std::atomic<long long> g_allocations{0};
}

long long tarn::bench::allocationCount()
{
    return g_allocations.load(std::memory_order_relaxed);
}

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *pointer, size_t size);

void *malloc(size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

void *calloc(size_t count, size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

void *realloc(void *pointer, size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(pointer, size);
}
}
