// A translation lookup table: answers a query of one key per dimension with a result, a row of
// keys. Built once from a table specification, it keeps no reference to it: per dimension the
// distinct ranges in range order (lower key ascending, then upper key descending), each with the
// QmSet of the rules that use it (rule n is record n + 1), the distinct results, each rule's
// result index and the default result. A query answers the lowest-numbered rule that holds its
// keys, else the default. For speed the build also paints an answer grid: the distinct bounds of
// each dimension split its keys into classes (tlt/QmTLTDimensionCells.h), and every cell of
// classes holds the answer of the first rule that holds it, so that a query finds one class per
// dimension and reads one cell. Where the grid would be too large, or the keys are not of the
// built-in kinds, the build keeps per dimension the rule set of every place a key can take among
// the distinct bounds (one binary search and one set per dimension), and where those are too
// large too, a query intersects the rule sets of the ranges that hold its keys. All keys are
// clones owned by the table. A built table never changes its answers. With a grid the rule
// sets are kept compressed; the first query or dump that needs the bits of one unpacks it, so
// such reads of one table must not run on two threads at once. A build whose rule sets and
// rule results would take more than a limit is refused with a QmException.
#pragma once

#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "foundation/QmPolymorph.h"
#include "foundation/QmProgress.h"
#include "foundation/QmSet.h"
#include "foundation/QmString.h"
#include "foundation/QmTypes.h"
#include "foundation/QmVector.h"
#include "tlt/QmTLTDimensionCells.h"
#include "tlt/QmTLTSpec.h"

class QmTranslationLookupTable {
public:
    // ((lower key, upper key), rules using the range).
    using RangeEntry =
        std::pair<std::pair<QmPolymorph<QmTLTLookupKey>, QmPolymorph<QmTLTLookupKey>>, QmSet>;
    using RangeEntryList = QmVector<RangeEntry>;

    // Builds the table; the specification may be deleted as soon as this returns.
    QmTranslationLookupTable(QmTLTSpec& spec, QmProgressInterface& progress = theNullProgress());
    QmTranslationLookupTable(const QmTranslationLookupTable&) = delete;
    QmTranslationLookupTable& operator=(const QmTranslationLookupTable&) = delete;

    // Replaces keys by clones of the result's keys; returns their number.
    virtual QmLong GetResultKeys(const QmTLTSpecResult& result, QmTLTLookupKeyVector& keys);
    // The keys of the answer (pointing into the table, valid while it lives), or null when no
    // rule holds the keys and there is no default. keys must hold one key per dimension.
    virtual const QmTLTLookupKeyVector* FindResult(const QmTLTLookupKeyVector& keys) const;
    virtual void DismantleTableStructure();
    virtual void BuildTableStructureFromSpec(QmTLTSpec& spec, QmProgressInterface& progress);
    virtual ~QmTranslationLookupTable();
    // The index as text, one "\n"-ended line per item; rule numbers are 1-based.
    virtual void DumpStructureToString(QmString& sText) const;

    void Setup(QmTLTSpec& spec, QmProgressInterface& progress);
    // The answer's texts, one per result component; raises "no result exists for this query".
    void GetResult(const QmTLTLookupKeyVector& keys, QmVector<QmString>& results) const;
    // A fresh copy of the key prototypes, one per dimension, for the caller to fill.
    QmTLTLookupKeyVector GetKeyPrototypes() const { return vKeyPrototypes; }
    QmShort GetResultKeyCount() const { return iResultKeyCount; }
    bool HasDefaultResult() const { return !vDefaultResult.empty(); }
    void ResetResultKeyCount() { iResultKeyCount = 0; }

    // The most memory the place sets of one dimension may take in tables built from now on
    // (64 MiB to start with); a dimension that would need more is answered by walking its
    // range entries, which is slower but needs nothing extra. 0 always walks.
    static void SetPlaceSetMemoryLimit(QmUInt64 bytes);
    static QmUInt64 GetPlaceSetMemoryLimit();
    // The most memory the answer grid may take in tables built from now on (64 MiB to start
    // with); a table whose grid would need more, or whose bounds are not all of the built-in key
    // kinds, is answered through its place sets or its range entries. 0 never keeps a grid.
    static void SetAnswerGridMemoryLimit(QmUInt64 bytes);
    static QmUInt64 GetAnswerGridMemoryLimit();
    // The most memory the rule sets and rule results of tables built from now on may take
    // (1 GiB to start with); a larger build is refused.
    static void SetIndexMemoryLimit(QmUInt64 bytes);
    static QmUInt64 GetIndexMemoryLimit();

    // The index itself, for inspection.
    const QmVector<RangeEntryList>& GetRangeEntries() const { return vRangeEntries; }
    const QmVector<QmTLTLookupKeyVector>& GetResults() const { return vResults; }
    const QmVector<QmLong>& GetRuleResults() const { return vRuleResults; }

private:
    // Per dimension, the bounds in plain form when all of them are of one built-in kind, so that
    // a query key of exactly that kind is compared without a virtual call. Same order as LessThan.
    struct PlainBounds {
        enum Kind {
            NONE,
            INTEGER,
            CHAR,
            ALPHA
        } kind = NONE;
        std::vector<QmLong> vLowerNumbers, vUpperNumbers;   // integers, or chars as signed bytes
        std::vector<std::string> vLowerTexts, vUpperTexts;  // alpha texts with a-z folded
    };

    // Per dimension, the distinct bound keys in order and, for every place a key can take
    // among them (below the first, at one, between two, above the last), the rules whose range
    // holds that place: a query then needs one binary search and one set per dimension. Left
    // empty for a dimension whose sets would grow too large; its query walks the entries.
    struct PlaceSets {
        bool bBuilt = false;
        std::vector<const QmTLTLookupKey*> vBoundaries;  // keys of vRangeEntries
        std::vector<QmSet> vSets;                        // 2 * boundaries + 1 places
        std::vector<QmLong> vBoundaryNumbers;            // plain forms, as in PlainBounds
        std::vector<std::string> vBoundaryTexts;
    };

    // The answer of every cell of the table (tlt/QmTLTDimensionCells.h): per dimension its
    // classes and the exact key class of its bounds; the cells in a block of classes, each
    // holding the result of the first rule that holds the cell. A query of keys of those
    // classes then finds one class per dimension and reads one cell.
    struct AnswerGrid {
        bool bBuilt = false;
        std::vector<QmTLTDimensionCells> vDimensions;
        std::vector<const std::type_info*> vTypes;
        std::vector<size_t> vStrides;
        // Per cell the answer's index in vResults, or -1; as index + 1 in two bytes (0 for
        // none) when there are fewer results than that can number, so that more cells stay in
        // the processor's cache.
        std::vector<QmLong> vAnswers;
        std::vector<QmUShort> vShortAnswers;
    };

    // vRuleEntries: per rule and dimension, the index of the rule's range entry.
    void BuildAnswerGrid(const std::vector<QmLong>& vRuleEntries);
    void FillRuleSets(const std::vector<QmLong>& vRuleEntries);
    // Per range entry: where its group of equal lower keys ends, so that a query compares each
    // lower key once; the plain bounds and the placeSets.
    void IndexGroups();
    void BuildPlaceSets();
    // Lowest-numbered rule matching keys, or -1.
    QmLong FindFirstMatchingRule(const QmTLTLookupKeyVector& keys) const;

    QmTLTLookupKeyVector vKeyPrototypes;
    QmShort iResultKeyCount = 0;
    QmVector<RangeEntryList> vRangeEntries;
    QmVector<QmTLTLookupKeyVector> vResults;
    QmVector<QmLong> vRuleResults;
    QmTLTLookupKeyVector vDefaultResult;
    QmVector<QmVector<QmLong>> vGroupEnds;
    std::vector<PlainBounds> vPlainBounds;
    std::vector<PlaceSets> vPlaceSets;
    AnswerGrid answerGrid;
};
