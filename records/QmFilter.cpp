/*
 * Saves filters to INI sections and rebuilds them from there, using a map of prototype objects.
 * Register admits a prototype only after its kind, class and key have been checked. Reading then
 * takes one of two paths: a stored registry index clones a prototype, while a bare kind code
 * builds a default filter directly; in both cases the new filter then reads its own keys. Writing
 * stores both the index and the kind. InitializeRegistry must run before a section is read by
 * index, but reading by kind works without it.
 */
#include "records/QmFilter.h"

#include <map>
#include <typeinfo>

#include "foundation/QmIniSection.h"
#include "foundation/QmNullProgress.h"
#include "foundation/QmPolymorph.h"
#include "foundation/QmString.h"
#include "foundation/QmSubProgress.h"
#include "records/QmNumberFilter.h"
#include "records/QmStringFilter.h"
#include "records/QmTimestampFilter.h"

namespace {

// Reported by the static operations, which have no object whose class name they could ask for.
constexpr const char* kClass = "QmFilter";

using QmFilterRegistryMap = std::map<QmString, QmPolymorph<QmFilter>>;

// Empty until the library start-up fills it; its storage goes at exit.
QmFilterRegistryMap& TheRegistry()
{
    static QmFilterRegistryMap registry;
    return registry;
}

// The class that a kind's filters must be, or derive from.
const char* KindClassName(int kind)
{
    switch (kind) {
    case QmFilter::StringFilter:
        return "QmStringFilter";
    case QmFilter::NumberFilter:
        return "QmNumberFilter";
    case QmFilter::DateFilter:
        return "QmDateFilter";
    case QmFilter::TimeFilter:
        return "QmTimeFilter";
    case QmFilter::TimestampFilter:
        return "QmTimestampFilter";
    // CheckCompatibilityBetweenFilterTypeAndInheritancePath rejects codes outside 2 to 6 before it
    // asks for a name, so its message never shows this empty one.
    default:
        return "";
    }
}

// The casts accept subclasses as well as the named class, so an application's own filter may
// derive from a standard one and keep its kind.
bool IsOfKindClass(const QmFilter& filter, int kind)
{
    switch (kind) {
    case QmFilter::StringFilter:
        return dynamic_cast<const QmStringFilter*>(&filter) != nullptr;
    case QmFilter::NumberFilter:
        return dynamic_cast<const QmNumberFilter*>(&filter) != nullptr;
    case QmFilter::DateFilter:
        return dynamic_cast<const QmDateFilter*>(&filter) != nullptr;
    case QmFilter::TimeFilter:
        return dynamic_cast<const QmTimeFilter*>(&filter) != nullptr;
    case QmFilter::TimestampFilter:
        return dynamic_cast<const QmTimestampFilter*>(&filter) != nullptr;
    default:
        return false;
    }
}

}  // namespace

const char* QmFilter::GetRegistryIndex() const
{
    // The virtual call yields the name of the object's own class, so a subclass that doesn't
    // override GetClassnameCString shares its parent's key, and Register refuses it if the parent
    // is already there.
    return GetClassnameCString();
}

QmFilter::~QmFilter() = default;

const char* QmFilter::GetClassnameCString() const
{
    return kClass;
}

// Forwards to the derived class's two-argument Read; the virtual name call makes a null-section
// error name the concrete filter, not this base.
void QmFilter::Read(QmIniSection* pIniSection)
{
    QM_TRY
    {
        if (!pIniSection)
            GenerateException("null pointer: pIniSection", GetClassnameCString());
        Read(*pIniSection, theNullProgress());
    }
    QM_CATCH("Read()", GetClassnameCString())
}

void QmFilter::Write(QmIniSection* pIniSection) const
{
    QM_TRY
    {
        if (!pIniSection)
            GenerateException("null pointer: pIniSection", GetClassnameCString());
        Write(*pIniSection, theNullProgress());
    }
    QM_CATCH("Write()", GetClassnameCString())
}

// Takes an int rather than the enum so that messages can also be built for codes that were never
// checked.
const char* QmFilter::GetFilterTypeName(int iFilterType)
{
    switch (iFilterType) {
    case NoFilter:
        return "NoFilter";
    case StringFilter:
        return "StringFilter";
    case NumberFilter:
        return "NumberFilter";
    case DateFilter:
        return "DateFilter";
    case TimeFilter:
        return "TimeFilter";
    case TimestampFilter:
        return "TimestampFilter";
    default:
        return "Unknown";
    }
}

// Clearing first makes a repeated call start afresh, which also drops any filters an application
// added; those must be registered after this call. The temporaries can die at once because the
// registry keeps clones.
void QmFilter::InitializeRegistry()
{
    QM_TRY
    {
        TheRegistry().clear();
        Register(QmStringFilter());
        Register(QmNumberFilter());
        Register(QmTimestampFilter(nullptr, TimestampFilter));
        Register(QmDateFilter(nullptr, DateFilter));
        Register(QmTimeFilter(nullptr, TimeFilter));
    }
    QM_CATCH("InitializeRegistry()", kClass)
}

void QmFilter::FinalizeRegistry()
{
    QM_TRY
    {
        TheRegistry().clear();
    }
    QM_CATCH("FinalizeRegistry()", kClass)
}

QmULong QmFilter::GetRegistryCount()
{
    return static_cast<QmULong>(TheRegistry().size());
}

// Checks run from kind to class to key, so nothing enters the map until all have passed.
// Registering the same class twice is harmless: the first prototype stays, and the settings of the
// second are ignored.
void QmFilter::Register(const QmFilter& filter)
{
    QM_TRY
    {
        if (filter.GetFilterType() == NoFilter)
            GenerateFilterException("Cannot register a filter of type, \"NoFilter\"", kClass);
        CheckCompatibilityBetweenFilterTypeAndInheritancePath(filter);
        const char* index = filter.GetRegistryIndex();
        if (!index || !*index)
            GenerateFilterRegistryException(
                "Cannot register a filter whose RegistryIndex is an empty string.", kClass);
        QmFilterRegistryMap& registry = TheRegistry();
        const QmString key(index);
        auto found = registry.find(key);
        if (found == registry.end()) {
            // The early return leaves the code below to deal only with a key that is already
            // taken. There typeid compares exact classes, so even a subclass of the registered
            // prototype counts as a clash.
            registry.emplace(key, QmPolymorph<QmFilter>(filter));
            return;
        }
        const QmFilter* prototype = found->second.Get();
        if (!prototype || typeid(*prototype) != typeid(filter))
            GenerateFilterRegistryException(
                "The filter's RegistryIndex (value: \"%s\") is not unique.\nDeveloper: check to "
                "make sure that the filter's GetRegistryIndex function has been redefined to "
                "return the name of this filter object's actual type.",
                kClass, index);
    }
    QM_CATCH("Register()", kClass)
}

// The range test relies on the kind codes being consecutive from StringFilter (2) to
// TimestampFilter (6). For example, a filter that reports kind 3 but derives only from
// QmStringFilter passes it, then fails the cast and raises an error naming "NumberFilter" and
// "QmNumberFilter".
void QmFilter::CheckCompatibilityBetweenFilterTypeAndInheritancePath(const QmFilter& filter)
{
    QM_TRY
    {
        const int kind = filter.GetFilterType();
        if (kind == NoFilter)
            GenerateFilterException(
                "FilterType of \"NoFilter\" is not compatible with any inheritance path", kClass);
        if (kind < StringFilter || kind > TimestampFilter)
            GenerateFilterException(
                "An unknown FilterType (value=%d) is not compatible with any inheritance path",
                kClass, kind);
        if (!IsOfKindClass(filter, kind))
            GenerateFilterException(
                "Filter has a FilterType of \"%s\" but is not a descendant of \"%s\".", kClass,
                GetFilterTypeName(kind), KindClassName(kind));
    }
    QM_CATCH("CheckCompatibilityBetweenFilterTypeAndInheritancePath()", kClass)
}

// Handing out a clone lets the caller change settings without altering the prototype that later
// lookups copy.
std::unique_ptr<QmFilter> QmFilter::GetFilterFromRegistry(const char* sRegistryIndex)
{
    QM_TRY
    {
        const QmString key(sRegistryIndex);
        const QmFilterRegistryMap& registry = TheRegistry();
        auto found = registry.find(key);
        if (found == registry.end() || !found->second.Get())
            GenerateFilterRegistryException(
                "The application has not registered the following filter: \"%s\".", kClass,
                key.GetCString());
        return std::unique_ptr<QmFilter>(found->second.Get()->Clone());
    }
    QM_CATCH("GetFilterFromRegistry()", kClass)
}

// Goes by kind alone and never consults the registry, so it can't produce an application's own
// filter class.
std::unique_ptr<QmFilter> QmFilter::Instantiate(int iFilterType)
{
    QM_TRY
    {
        switch (iFilterType) {
        case NoFilter:
            return nullptr;
        case StringFilter:
            return std::make_unique<QmStringFilter>();
        case NumberFilter:
            return std::make_unique<QmNumberFilter>();
        case DateFilter:
            return std::make_unique<QmDateFilter>(nullptr, DateFilter);
        case TimeFilter:
            return std::make_unique<QmTimeFilter>(nullptr, TimeFilter);
        case TimestampFilter:
            return std::make_unique<QmTimestampFilter>(nullptr, TimestampFilter);
        default:
            GenerateException("Unknown filter type %d", kClass, iFilterType);
        }
    }
    QM_CATCH("Instantiate()", kClass)
}

// A non-empty index decides alone: FilterType=3 with the index "QmStringFilter" gives a string
// filter. With no index the kind decides, and if that is absent too, the default NoFilter leads to
// null. An unknown kind code raises whatever bUnregisteredIsError says.
std::unique_ptr<QmFilter>
QmFilter::ReadRegisteredFilterFromIniSection(QmIniSection& section, bool bUnregisteredIsError,
                                             QmProgressInterface& progress)
{
    QM_TRY
    {
        const int kind = section.GetInt("FilterType", NoFilter);
        // The section's getters share one return buffer: keep a copy.
        const QmString index(section.GetString("QmFilter.RegistryIndex", ""));
        std::unique_ptr<QmFilter> filter;
        if (!index.IsEmpty()) {
            // Only the lookup is inside this try, so an error raised while the filter reads its
            // own keys is never mistaken for an unregistered class.
            try {
                filter = GetFilterFromRegistry(index.GetCString());
            } catch (QmFilterRegistryException&) {
                if (bUnregisteredIsError)
                    throw;
                // Leaves before Read, so the section's remaining filter keys are not interpreted.
                return nullptr;
            }
        } else {
            filter = Instantiate(kind);
        }
        if (filter)
            filter->Read(section, progress);
        return filter;
    }
    QM_CATCH("ReadRegisteredFilterFromIniSection()", kClass)
}

// The index written is the same string Register uses as key, so the section reads back to the same
// class as long as that class is registered.
void QmFilter::WriteRegisteredFilterToIniSection(QmIniSection& section, const QmFilter& filter,
                                                 QmProgressInterface& progress)
{
    QM_TRY
    {
        progress.SetRange(0, 100);
        progress.ResetPosition();
        try {
            section.SetInt("FilterType", filter.GetFilterType());
            section.SetString("QmFilter.RegistryIndex", filter.GetRegistryIndex());
            {
                // The filter's Write resets and completes whatever progress it is given, so it
                // gets the slice from 5 to 99 and the outer operation still finishes here.
                QmSubProgress sub(progress, 5, 99);
                filter.Write(section, sub);
            }
            progress.SetPosition(progress.GetMaximum());
            progress.OperationSucceeded();
        } catch (...) {
            // Reports the failure before the exception leaves, as the progress protocol requires.
            progress.OperationFailed();
            throw;
        }
    }
    QM_CATCH("WriteRegisteredFilterToIniSection()", kClass)
}
