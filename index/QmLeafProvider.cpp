#include "index/QmLeafProvider.h"

#include <cstring>
#include <string>

#include "foundation/QmException.h"
#include "foundation/io/QmCoding.h"

namespace {

constexpr const char* kClass = "QmLeafProvider";
// The provider's part lies well inside the header page; a stored name is never read further.
constexpr std::size_t kMaxStoredName = 255;

}  // namespace

bool QmLeafProvider::GetRecordFromLeafIfPresent(QmFileRecord& record, QmLong bookmark,
                                                QmULong place)
{
    QM_TRY
    {
        if (place >= static_cast<QmULong>(GetNumberOfRecordsInLeaf(bookmark)))
            return false;
        GetRecordFromLeaf(record, bookmark, place);
        return true;
    }
    QM_CATCH("GetRecordFromLeafIfPresent()", kClass)
}

void QmLeafProvider::Store(void* part)
{
    QM_TRY
    {
        unsigned char* at = static_cast<unsigned char*>(part);
        const char* name = GetTypeName();
        const std::size_t length = std::strlen(name) + 1;
        std::memcpy(at, name, length);
        EncodeFixed32(at + length, static_cast<QmUInt>(GetVersion()));
        StoreDerived(at + length + 4);
    }
    QM_CATCH("Store()", kClass)
}

// The comparison includes the NUL, so a stored "Abcd" does not pass for "Abc". An older version is
// accepted and passed to ReadDerived, which has to understand its layout.
void QmLeafProvider::Read(const void* part)
{
    QM_TRY
    {
        const unsigned char* at = static_cast<const unsigned char*>(part);
        const char* name = GetTypeName();
        const std::size_t length = std::strlen(name) + 1;
        if (std::memcmp(at, name, length) != 0) {
            // Foreign bytes need not contain a NUL, so the name for the message is cut at
            // kMaxStoredName.
            const char* stored = reinterpret_cast<const char*>(at);
            const std::string storedName(stored, strnlen(stored, kMaxStoredName));
            GenerateException(
                "Header is for a \"%s\" leaf provider, but we are loading a \"%s\" leaf provider",
                kClass, storedName.c_str(), name);
        }
        const int version = static_cast<int>(static_cast<QmInt>(DecodeFixed32(at + length)));
        if (version > GetVersion())
            GenerateException("Header is for a version %d \"%s\" leaf provider, but we need a "
                              "version %d \"%s\" leaf provider",
                              kClass, version, name, GetVersion(), name);
        ReadDerived(version, at + length + 4);
    }
    QM_CATCH("Read()", kClass)
}
