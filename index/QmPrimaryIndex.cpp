/*
 * Frames the header page of an index file and ties a transaction to a C++ scope. Storing and
 * reading walk the same layout, while virtual calls supply what differs by kind: type name,
 * version and the fields after them. The lock begins updates in its constructor and commits in its
 * destructor, so its scope decides when the commit runs.
 */
#include "index/QmPrimaryIndex.h"

#include <cstring>
#include <exception>
#include <string>

#include "foundation/QmException.h"
#include "foundation/io/QmCoding.h"

namespace {

constexpr const char* kClass = "QmPrimaryIndex";
constexpr const char* kLockClass = "QmPIndexLock";
constexpr char kMagic[8] = {'V', 'o', 'r', 'b', 'l', 'e', 'c', 'k'};
// A stored type name is read no further than this, well inside the header page.
constexpr std::size_t kMaxStoredName = 255;

}  // namespace

// Offsets after the magic depend on the type name: a five-letter name takes 6 bytes with its NUL,
// putting the version at 14 and the kind's fields at 18. The page must have room for it all, as no
// size is passed.
void QmPrimaryIndex::StoreHeader(void* page)
{
    QM_TRY
    {
        unsigned char* at = static_cast<unsigned char*>(page);
        std::memcpy(at, kMagic, sizeof kMagic);
        const char* name = GetTypeName();
        const std::size_t length = std::strlen(name) + 1;
        std::memcpy(at + sizeof kMagic, name, length);
        EncodeFixed32(at + sizeof kMagic + length, static_cast<QmUInt>(GetVersion()));
        StoreDerivedHeader(at + sizeof kMagic + length + 4);
    }
    QM_CATCH("StoreHeader()", kClass)
}

// The name is checked before the version because the version's offset comes from this kind's name
// length. The comparison includes the NUL, so a longer stored name that starts with this one is
// refused.
void QmPrimaryIndex::ReadHeader(const void* page)
{
    QM_TRY
    {
        const unsigned char* at = static_cast<const unsigned char*>(page);
        if (std::memcmp(at, kMagic, sizeof kMagic) != 0)
            GenerateException("Header not found; this is not a primary index", kClass);
        const char* name = GetTypeName();
        const std::size_t length = std::strlen(name) + 1;
        const char* stored = reinterpret_cast<const char*>(at + sizeof kMagic);
        if (std::memcmp(stored, name, length) != 0) {
            // A foreign page may hold no NUL here, so the scan is bounded.
            const std::string storedName(stored, strnlen(stored, kMaxStoredName));
            GenerateException("Header is for a \"%s\" index, but we are loading a \"%s\" index",
                              kClass, storedName.c_str(), name);
        }
        const int version =
            static_cast<int>(static_cast<QmInt>(DecodeFixed32(at + sizeof kMagic + length)));
        if (version > GetVersion())
            GenerateException("Header is for a version %d index, but we need a version %d index",
                              kClass, version, GetVersion());
        ReadDerivedHeader(version, at + sizeof kMagic + length + 4);
    }
    QM_CATCH("ReadHeader()", kClass)
}

QmPIndexLock::QmPIndexLock(QmPrimaryIndex& index)
    : m_index(index), m_uncaught(std::uncaught_exceptions())
{
    QM_TRY
    {
        m_index.BeginUpdates();
    }
    QM_CATCH("QmPIndexLock()", kLockClass)
}

QmPIndexLock::~QmPIndexLock() noexcept(false)
{
    // A lock made at count 0 and left by an exception sees 1 here and drops a failed commit; on a
    // normal exit 0 > 0 is false and the failure is raised.
    try {
        m_index.CommitUpdates();
    } catch (QmException& e) {
        // A commit that fails must not pass for a success; but a second exception while one is
        // unwinding would end the program.
        if (std::uncaught_exceptions() > m_uncaught)
            return;
        e.AddCallpath("~QmPIndexLock()", kLockClass);
        throw;
    } catch (std::exception& e) {
        if (std::uncaught_exceptions() > m_uncaught)
            return;
        throw QmException(e, "~QmPIndexLock()", kLockClass);
    }
}
