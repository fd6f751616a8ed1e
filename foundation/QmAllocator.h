// The allocator of every container of the library: stateless, interchangeable instances that take
// their storage from AllocateMemory (so a failure raises QmMemoryException after the reserve block
// was given back) and free it with array delete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "foundation/QmMemory.h"

template <class T>
class QmAllocator {
public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using is_always_equal = std::true_type;

    QmAllocator() noexcept = default;
    template <class U>
    QmAllocator(const QmAllocator<U>&) noexcept
    {}

    T* allocate(size_type n)
    {
        // AllocateMemory counts in 32 bits; max_size keeps the standard containers below that.
        if (n > max_size())
            AllocateMemory(-1);
        return reinterpret_cast<T*>(AllocateMemory(static_cast<QmLong>(n * sizeof(T))));
    }
    void deallocate(T* p, size_type) noexcept { FreeMemory(reinterpret_cast<char*>(p)); }
    size_type max_size() const noexcept { return static_cast<size_type>(INT32_MAX) / sizeof(T); }

    template <class U>
    bool operator==(const QmAllocator<U>&) const noexcept
    {
        return true;
    }
};
