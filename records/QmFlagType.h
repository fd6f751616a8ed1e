// A flag type names a bit field of a field's flag words: a name (the key of the flag in a field's
// structure-file section, and the registry's sort key), a description for users, a mask and the
// index of the mask's lowest set bit. The five built-in flag types (Hidden, Required, System,
// ReadOnly, NonNativeDataSource, masks 1 to 16) are function-local statics whose bits live in a
// field's system-flag word; a data file's user flags are QmFlagType objects of its own that never
// enter the registry.
//
// The flag-type registry (FlagTypeRegistry) is a sorted vector of pointers to the five built-in
// types in ascending byte-wise order of name. It does not own them. The library start-up makes
// and fills it and the shut-down deletes it; in between nothing changes it.
#pragma once

#include <memory>

#include "foundation/QmArrayPointerObject.h"
#include "foundation/QmPredicates.h"
#include "foundation/QmSortedVector.h"
#include "foundation/QmString.h"
#include "foundation/QmTypes.h"
#include "foundation/QmVector.h"

class QmFlagType;

using QmFlagTypeRegistry =
    QmSortedVector<QmFlagType*, QmVector<QmFlagType*>, QmPredicateLess<QmFlagType>,
                   QmPredicateEqual<QmFlagType>>;

// The built-in flag types in their order of construction; the mask of each is 1 << its index.
enum QmBuiltInFlag {
    QM_HIDDEN_FLAG = 0,
    QM_REQUIRED_FLAG = 1,
    QM_SYSTEM_FLAG = 2,
    QM_READONLY_FLAG = 3,
    QM_NONNATIVE_DATA_SOURCE_FLAG = 4,
    QM_BUILT_IN_FLAG_COUNT = 5
};

class QmFlagType : public QmArrayPointerObject {
public:
    QmFlagType() = default;
    // Sets the bit position from the mask.
    QmFlagType(const char* sName, const char* sDescription, QmULong ulMask, bool bBuiltIn);
    QmFlagType(const QmFlagType& other) = default;
    QmFlagType& operator=(const QmFlagType& other) = default;
    ~QmFlagType() override;

    const QmString& GetDescription() const { return m_description; }
    void SetDescription(const char* sDescription);
    const QmString& GetName() const { return m_name; }
    void SetName(const char* sName);
    QmULong GetMask() const { return m_mask; }
    void SetMask(QmULong ulMask) { m_mask = ulMask; }
    QmShort GetBitPosition() const { return m_bitPosition; }
    // The index of the mask's lowest set bit; 0 for a zero mask.
    void SetBitPosition(QmULong ulMask);
    bool GetIsBuiltIn() const { return m_builtIn; }
    void SetIsBuiltIn(bool bBuiltIn) { m_builtIn = bBuiltIn; }
    // The width of the mask above the bit position: 0x30 at position 4 gives 2; 0 gives 0.
    QmShort GetNumberOfBits() const;

    // Names compared byte by byte as unsigned characters; a prefix comes first.
    bool operator<(const QmFlagType& other) const { return m_name < other.m_name; }
    bool operator==(const QmFlagType& other) const { return m_name == other.m_name; }

    // The registry the library start-up made; null before it and after the shut-down.
    static QmFlagTypeRegistry* GetRegistry();
    // The registered flag type whose name equals sName exactly (case counts), or null. The
    // lower-bound search of the registry finds the candidate.
    static QmFlagType* FindInRegistry(const char* sName);

private:
    QmString m_description;
    QmString m_name;
    QmULong m_mask = 0;
    QmShort m_bitPosition = 0;
    bool m_builtIn = false;
};

// One of the five built-in flag types; they live from first use to the end of the program.
QmFlagType& theBuiltInFlagType(QmBuiltInFlag which);

// The owner of the flag-type registry, set and cleared by the library start-up and shut-down.
std::unique_ptr<QmFlagTypeRegistry>& FlagTypeRegistry();
