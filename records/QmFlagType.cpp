/*
 * Defines the five built-in flag types and the bit arithmetic that places a flag within a flag
 * word. The built-ins are static objects that the registry merely points to, so deleting the
 * registry leaves them intact. Lookup by name goes through the sorted registry, while lookup by
 * enum value indexes the array directly.
 */
#include "records/QmFlagType.h"

#include "foundation/QmException.h"

namespace {

constexpr const char* kClass = "QmFlagType";

struct BuiltInFlag {
    const char* name;
    const char* description;
};

// The order must match QmBuiltInFlag, because entry i receives mask 1 << i. The registry sorts
// differently, by name: Hidden, NonNativeDataSource, ReadOnly, Required, System.
constexpr BuiltInFlag kBuiltIns[QM_BUILT_IN_FLAG_COUNT] = {
    {"Hidden", "Field is invisible"},
    {"Required", "Field must have a value"},
    {"System", "Field is not used for user data"},
    {"ReadOnly", "Field can not be updated"},
    {"NonNativeDataSource", "Field's data source (e.g. database) storage format differs from its "
                            "memory-buffer storage format"},
};

}  // namespace

QmFlagType::QmFlagType(const char* sName, const char* sDescription, QmULong ulMask, bool bBuiltIn)
    : m_description(sDescription), m_name(sName), m_mask(ulMask), m_builtIn(bBuiltIn)
{
    SetBitPosition(ulMask);
}

QmFlagType::~QmFlagType() = default;

void QmFlagType::SetDescription(const char* sDescription)
{
    QM_TRY
    {
        m_description.Copy(sDescription);
    }
    QM_CATCH("SetDescription()", kClass)
}

void QmFlagType::SetName(const char* sName)
{
    QM_TRY
    {
        m_name.Copy(sName);
    }
    QM_CATCH("SetName()", kClass)
}

// Stores only the position, and SetMask doesn't call it, so a changed mask needs both calls.
void QmFlagType::SetBitPosition(QmULong ulMask)
{
    QmShort position = 0;
    // A zero mask has no set bit to stop the loop below. Mask 0x30 shifts four times and gives 4.
    if (ulMask != 0) {
        while ((ulMask & 1u) == 0) {
            ulMask >>= 1;
            ++position;
        }
    }
    m_bitPosition = position;
}

QmShort QmFlagType::GetNumberOfBits() const
{
    // A position from a bad mask must not shift by 32 or more.
    if (m_bitPosition < 0 || m_bitPosition > 31)
        return 0;
    // Counts up to the highest set bit, gaps included: mask 0x50 at position 4 leaves binary 101,
    // giving 3.
    QmULong v = m_mask >> m_bitPosition;
    QmShort bits = 0;
    while (v != 0) {
        v >>= 1;
        ++bits;
    }
    return bits;
}

QmFlagTypeRegistry* QmFlagType::GetRegistry()
{
    return FlagTypeRegistry().get();
}

// Comparisons look at names only, so a temporary with just a name serves as the search probe. The
// position found is used only when bEqual is set.
QmFlagType* QmFlagType::FindInRegistry(const char* sName)
{
    QM_TRY
    {
        QmFlagTypeRegistry* registry = GetRegistry();
        if (!registry || !sName)
            return nullptr;
        QmFlagType sought(sName, nullptr, 0, false);
        bool bEqual = false;
        const QmLong position = registry->FindPosition(&sought, bEqual);
        return bEqual ? (*registry)[position] : nullptr;
    }
    QM_CATCH("FindInRegistry()", kClass)
}

// Returns the shared object itself, so a change made through the reference is seen by every user
// of that flag.
QmFlagType& theBuiltInFlagType(QmBuiltInFlag which)
{
    QM_TRY
    {
        static QmFlagType builtIns[QM_BUILT_IN_FLAG_COUNT] = {
            {kBuiltIns[0].name, kBuiltIns[0].description, 1u << 0, true},
            {kBuiltIns[1].name, kBuiltIns[1].description, 1u << 1, true},
            {kBuiltIns[2].name, kBuiltIns[2].description, 1u << 2, true},
            {kBuiltIns[3].name, kBuiltIns[3].description, 1u << 3, true},
            {kBuiltIns[4].name, kBuiltIns[4].description, 1u << 4, true},
        };
        if (which < 0 || which >= QM_BUILT_IN_FLAG_COUNT)
            GenerateException("index (value=%d) is out of range [%d, %d]", kClass,
                              static_cast<int>(which), 0, QM_BUILT_IN_FLAG_COUNT - 1);
        return builtIns[which];
    }
    QM_CATCH("theBuiltInFlagType()", kClass)
}

std::unique_ptr<QmFlagTypeRegistry>& FlagTypeRegistry()
{
    static std::unique_ptr<QmFlagTypeRegistry> registry;
    return registry;
}
