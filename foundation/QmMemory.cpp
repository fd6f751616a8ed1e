/*
 * Hands out heap blocks and holds one spare block beside them, so that code handling a memory
 * failure still has something to draw on. AllocateMemory takes the caller's block first and fills
 * gReserve second; each of its failure paths empties gReserve before RaiseMemory throws.
 * QmCopyString is built on both routines and replaces a text the caller owns.
 */
#include "foundation/QmMemory.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "foundation/QmException.h"

namespace {

constexpr int kReserveSize = 32000;

// The reserve block; plain pointer so it needs no construction before first use.
char* gReserve = nullptr;

// The message is formatted in a stack array, so composing it needs no heap block when memory has
// run out.
[[noreturn]] void RaiseMemory(const char* format, QmLong size)
{
    char message[128];
    std::snprintf(message, sizeof message, format, static_cast<int>(size));
    throw QmMemoryException(message);
}

}  // namespace

void ReleaseMemoryReserve() noexcept
{
    delete[] gReserve;
    gReserve = nullptr;
}

bool IsMemoryReserveHeld() noexcept
{
    return gReserve != nullptr;
}

char* AllocateMemory(QmLong size)
{
    if (size < 0) {
        ReleaseMemoryReserve();
        RaiseMemory("Bad memory allocation request - tried to allocate %d bytes.", size);
    }
    // The non-throwing form reports failure as null, which leaves room to release the reserve
    // before the exception is raised.
    char* block = new (std::nothrow) char[static_cast<std::size_t>(size)];
    if (block) {
        if (size != 0)
            block[0] = '\0';
        if (!gReserve) {
            gReserve = new (std::nothrow) char[kReserveSize];
            if (!gReserve) {
                // A system that cannot give the reserve back counts as out of memory.
                delete[] block;
                // The null sends this case through the same failure path as a refused block.
                block = nullptr;
            }
        }
    }
    if (!block) {
        ReleaseMemoryReserve();
        RaiseMemory("Out of memory - tried to allocate %d bytes.", size);
    }
    return block;
}

void FreeMemory(char* block)
{
    delete[] block;
}

// The old pointer is nulled before the allocation, so an exception leaves *pDest null and not
// dangling. Copying "abc" with extra 2 allocates 3 + 2 + 1 = 6 bytes.
char* QmAlloc::QmCopyString(char** pDest, const char* source, QmUShort extra)
{
    QM_TRY
    {
        if (!pDest)
            GenerateException("null pointer: pDest", "QmCopyString");
        if (source == *pDest)
            return *pDest;
        FreeMemory(*pDest);
        *pDest = nullptr;
        const std::size_t length = source ? std::strlen(source) : 0;
        char* block = AllocateMemory(static_cast<QmLong>(length + extra + 1));
        if (source)
            std::memcpy(block, source, length + 1);
        else
            block[0] = '\0';
        *pDest = block;
        return block;
    }
    QM_CATCH("QmCopyString", "QmAlloc")
}
