// The abstract display filter, which turns a field's stored value into the text a user sees and
// reads such text back, and the process-wide filter registry: prototype filters keyed by class
// name, from which a field section's filter is recreated.
//
// Every concrete class overrides GetClassnameCString with its own class name, which is its
// registry key. The registry owns one clone of each registered prototype (QmPolymorph); it is a
// function-local static map, empty until InitializeRegistry (library start-up) and emptied by
// FinalizeRegistry (shut-down). Filters handed out by the static operations are owned by the
// caller.
//
// INI keys owned here (the filter's own keys follow in the same section): "FilterType" = the kind
// code in decimal (default 1), "QmFilter.RegistryIndex" = the class name (empty or absent: made
// from "FilterType"). Stream form of every filter: header kind tag 4 (Int), then a Short version,
// then the filter's own fields.
#pragma once

#include <memory>

#include "foundation/QmTypes.h"
#include "records/QmFilterException.h"

class QmIniSection;
class QmInputStreamInterface;
class QmOutputStreamInterface;
class QmProgressInterface;

// The kind tag of every filter's stream header.
constexpr unsigned char QM_FILTER_STREAM_TAG = 4;

class QmFilter {
public:
    // The filter kinds; the value of the INI key "FilterType".
    enum FilterType : QmByte {
        NoFilter = 1,
        StringFilter = 2,
        NumberFilter = 3,
        DateFilter = 4,
        TimeFilter = 5,
        TimestampFilter = 6
    };

    QmFilter() = default;
    QmFilter(const QmFilter&) = default;
    QmFilter& operator=(const QmFilter&) = default;

    // The registry key: GetClassnameCString.
    virtual const char* GetRegistryIndex() const;
    virtual ~QmFilter();
    // A new filter of the same class with the same settings, owned by the caller.
    virtual QmFilter* Clone() const = 0;
    virtual const char* GetClassnameCString() const;
    virtual FilterType GetFilterType() const = 0;
    // Read and write the filter's own keys and stream fields. Progress protocol: ResetPosition at
    // the start, the position at the maximum and OperationSucceeded at the end, OperationFailed
    // before a failure passes on.
    virtual void Read(QmIniSection& section, QmProgressInterface& progress) = 0;
    virtual void Read(QmInputStreamInterface& in, QmProgressInterface& progress) = 0;
    virtual void Write(QmIniSection& section, QmProgressInterface& progress) const = 0;
    virtual void Write(QmOutputStreamInterface& out, QmProgressInterface& progress) const = 0;
    // A null section raises "null pointer: pIniSection" with the filter's own class name;
    // otherwise the progress forms above with the null progress.
    virtual void Read(QmIniSection* pIniSection);
    virtual void Write(QmIniSection* pIniSection) const;

    // ---- The registry ----
    // Empties the registry, then registers the string, number, timestamp (kind 6), date (4) and
    // time (5) filters with their default settings.
    static void InitializeRegistry();
    // Erases every entry, deleting the prototypes.
    static void FinalizeRegistry();
    // Stores a clone of the filter under its registry index. A filter of the same class under a
    // key already taken leaves the registered prototype; one of another class is refused.
    static void Register(const QmFilter& filter);
    // Whether the filter's kind fits its class; raises QmFilterException when it does not.
    static void CheckCompatibilityBetweenFilterTypeAndInheritancePath(const QmFilter& filter);
    // A clone of the prototype registered under the key (exact, case counts); an unknown key
    // raises QmFilterRegistryException.
    static std::unique_ptr<QmFilter> GetFilterFromRegistry(const char* sRegistryIndex);
    // A new filter of the kind with default settings: null for NoFilter; codes outside 1 to 6
    // raise "Unknown filter type %d".
    static std::unique_ptr<QmFilter> Instantiate(int iFilterType);
    // The filter a field section describes, or null. With bUnregisteredIsError an unknown
    // registry index raises; otherwise it gives null.
    static std::unique_ptr<QmFilter>
    ReadRegisteredFilterFromIniSection(QmIniSection& section, bool bUnregisteredIsError,
                                       QmProgressInterface& progress);
    // Writes the kind, the registry index and the filter's own keys.
    static void WriteRegisteredFilterToIniSection(QmIniSection& section, const QmFilter& filter,
                                                  QmProgressInterface& progress);
    // The number of registered prototypes.
    static QmULong GetRegistryCount();

    // The kind's name in messages ("NoFilter", "StringFilter", ...); "Unknown" for other codes.
    static const char* GetFilterTypeName(int iFilterType);
};
