#pragma once

// Replaces the global operator new and delete with versions that count, while armed, how often the
// program allocates and frees and the largest single allocation. A test arms it around the calls
// that must not touch the heap (a plug-in's block path) and reads the tallies afterwards.
//
// The replacements are definitions: include this header in exactly one source file of a program.
// Threads: only the thread that armed it is counted (the one that runs the block path), so a
// plug-in's own background threads may allocate meanwhile; the counters are atomics.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace counting_allocator
{
inline std::atomic<bool> armed{false};
inline std::atomic<int> allocations{0};
inline std::atomic<int> deallocations{0};
inline std::atomic<std::size_t> largest{0};
inline thread_local bool onArmingThread = false;

// Clears the tallies and starts counting.
inline void arm()
{
    allocations = 0;
    deallocations = 0;
    largest = 0;
    onArmingThread = true;
    armed = true;
}

inline void disarm()
{
    armed = false;
    onArmingThread = false;
}

inline bool counting()
{
    return armed.load(std::memory_order_relaxed) && onArmingThread;
}

inline void count(std::size_t size)
{
    if (!counting())
        return;
    allocations.fetch_add(1);
    std::size_t seen = largest.load();
    while (size > seen && !largest.compare_exchange_weak(seen, size))
    {
    }
}

inline void* allocate(std::size_t size)
{
    count(size);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

inline void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    count(size);
    const auto align = static_cast<std::size_t>(alignment);
    const std::size_t rounded = ((size == 0 ? 1 : size) + align - 1) / align * align;
    if (void* p = std::aligned_alloc(align, rounded))
        return p;
    throw std::bad_alloc();
}

inline void release(void* p)
{
    if (p != nullptr && counting())
        deallocations.fetch_add(1);
    std::free(p);
}
} // namespace counting_allocator

void* operator new(std::size_t size)
{
    return counting_allocator::allocate(size);
}
void* operator new[](std::size_t size)
{
    return counting_allocator::allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return counting_allocator::allocate(size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new(size, tag);
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return counting_allocator::allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return counting_allocator::allocateAligned(size, alignment);
}
void operator delete(void* p) noexcept
{
    counting_allocator::release(p);
}
void operator delete[](void* p) noexcept
{
    counting_allocator::release(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    counting_allocator::release(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    counting_allocator::release(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    counting_allocator::release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    counting_allocator::release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    counting_allocator::release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    counting_allocator::release(p);
}
