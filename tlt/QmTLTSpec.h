// The abstract specification of a translation lookup table and of its elements: the number and
// key kinds of the dimensions, the result components, an optional default result and an ordered
// set of elementary rules, each mapping one closed range of keys per dimension to one result.
// Rules are numbered from 0 in the order of the rule iterator. Elements are held in QmPolymorph
// holders or by their owners and copied by cloning; getters return the held object and keep
// ownership. QmTLTIniSectionSpec (two INI sections) is the one implementation.
#pragma once

#include <utility>

#include "foundation/QmPolymorph.h"
#include "foundation/QmString.h"
#include "foundation/QmTypes.h"
#include "foundation/QmVector.h"
#include "tlt/QmTLTLookupKey.h"

class QmProgressInterface;

class QmTLTSpecRange {
public:
    virtual ~QmTLTSpecRange() = default;
    virtual QmTLTSpecRange* Clone() const = 0;
    virtual bool IsEqualTo(const QmTLTSpecRange& other) const = 0;
    virtual const QmTLTLookupKey& GetLowerBound() const = 0;
    virtual void SetLowerBound(const QmTLTLookupKey& key) = 0;
    virtual const QmTLTLookupKey& GetUpperBound() const = 0;
    virtual void SetUpperBound(const QmTLTLookupKey& key) = 0;
    virtual void SetBounds(const QmTLTLookupKey& lower, const QmTLTLookupKey& upper) = 0;
    virtual char GetBoundsSeparatorChar() const = 0;
    virtual void SetBoundsSeparatorChar(char cSeparator) = 0;
    virtual void ReadFromString(const char* sString) = 0;
    virtual void WriteToString(QmString& sString) const = 0;
};

class QmTLTSpecRangeSeries {
public:
    virtual ~QmTLTSpecRangeSeries() = default;
    virtual QmTLTSpecRangeSeries* Clone() const = 0;
    virtual void ClearRanges() = 0;
    virtual const QmTLTSpecRange& GetRangeAt(QmLong lIndex) const = 0;
    virtual QmLong GetRangeCount() const = 0;
    virtual QmLong InsertRange(QmLong lIndex, const QmTLTSpecRange& range) = 0;
    virtual QmLong AppendRange(const QmTLTSpecRange& range) = 0;
    virtual char GetDelimiterChar() const = 0;
    virtual void SetDelimiterChar(char cDelimiter) = 0;
    virtual void ReadFromString(const char* sString) = 0;
    virtual void WriteToString(QmString& sString) const = 0;
};

class QmTLTSpecResult {
public:
    virtual ~QmTLTSpecResult() = default;
    virtual QmTLTSpecResult* Clone() const = 0;
    virtual bool IsEqualTo(const QmTLTSpecResult& other) const = 0;
    virtual void ClearKeys() = 0;
    virtual const QmTLTLookupKey& GetKeyAt(QmLong lIndex) const = 0;
    virtual QmLong GetKeyCount() const = 0;
    virtual QmLong InsertKey(QmLong lIndex, const QmTLTLookupKey& key) = 0;
    virtual QmLong AppendKey(const QmTLTLookupKey& key) = 0;
    virtual char GetDelimiterChar() const = 0;
    virtual void SetDelimiterChar(char cDelimiter) = 0;
    virtual void ReadFromString(const char* sString) = 0;
    virtual void WriteToString(QmString& sString) const = 0;
};

class QmTLTSpecSourceIndicator {
public:
    virtual ~QmTLTSpecSourceIndicator() = default;
    virtual QmTLTSpecSourceIndicator* Clone() const = 0;
};

class QmTLTSpecRule {
public:
    virtual ~QmTLTSpecRule() = default;
    virtual QmTLTSpecRule* Clone() const = 0;
    virtual const QmTLTSpecRangeSeries& GetRangeSeries() const = 0;
    virtual void SetRangeSeries(const QmTLTSpecRangeSeries& series) = 0;
    virtual const QmTLTSpecResult& GetResult() const = 0;
    virtual void SetResult(const QmTLTSpecResult& result) = 0;
    virtual char GetSeparatorChar() const = 0;
    virtual void SetSeparatorChar(char cSeparator) = 0;
    virtual bool HasSourceIndicator() const = 0;
    virtual const QmTLTSpecSourceIndicator& GetSourceIndicator() const = 0;
    virtual void SetSourceIndicator(const QmTLTSpecSourceIndicator& indicator) = 0;
    virtual void ClearSourceIndicator() = 0;
    virtual void ReadFromString(const char* sString) = 0;
    virtual void WriteToString(QmString& sString) const = 0;
};

// A pair of rules found by the ambiguity check: the earlier rule first.
using QmTLTSpecRulePair = std::pair<QmPolymorph<QmTLTSpecRule>, QmPolymorph<QmTLTSpecRule>>;
using QmTLTSpecRulePairVector = QmVector<QmTLTSpecRulePair>;

// The keys of one range set, of one Format line, and of one query.
using QmTLTLookupKeyVector = QmVector<QmPolymorph<QmTLTLookupKey>>;
using QmTLTSpecRangeSet = QmVector<QmPolymorph<QmTLTSpecRange>>;
using QmTLTSpecRangeSetSeries = QmVector<QmTLTSpecRangeSet>;

class QmTLTSpec {
public:
    virtual ~QmTLTSpec() = default;
    // Replaces the vector's contents with the pairs of rules that overlap in every dimension but
    // give different results, at most lMaxPairs of them.
    virtual void CheckAmbiguity(QmTLTSpecRulePairVector& vAmbiguousPairs, QmLong lMaxPairs,
                                QmProgressInterface& progress) = 0;
    virtual bool IsAmbiguityFree() const = 0;
    virtual bool IsAmbiguityChecked() const = 0;
    virtual QmLong GetRuleCount() const = 0;
    virtual bool RuleSetExhausted() = 0;
    // The rule at the iterator; rewritten by the next step, so a caller that keeps it clones it.
    virtual const QmTLTSpecRule* GetCurrentRule() = 0;
    virtual void IncrementRuleIterator() = 0;
    virtual void ResetRuleIterator() = 0;
    virtual bool HasDefaultResult() const = 0;
    virtual const QmTLTSpecResult& RetrieveDefaultResult() const = 0;
    // One key per dimension, of the dimension's kind; index 0 is dimension 1.
    virtual const QmTLTLookupKeyVector& GetRangeKeyPrototypes() const = 0;
    virtual QmLong GetResultKeyCount() const = 0;
    virtual QmLong GetDimensionCount() const = 0;
};
