// The specification of a translation lookup table read from two INI sections. The Description
// section names the dimensions' key kinds (RangeType<n>=Integer|Char|Alpha), the result
// components (Result<n>, ResultType<n>), the four delimiter characters and an optional
// DefaultResultValue; the Format section holds the rules, one line per block of rules:
//   <range set>~<range set>...=<component>~<component>...
// where a range set is ranges joined by ",", and a range is a key or <lower>-<upper> (the
// characters shown are the defaults). Table key names are compared with case. A line stands for
// every combination of one range per dimension; these elementary rules are numbered from 0 in
// line order and, within a line, with the first dimension's range turning fastest.
// The specification keeps its own copies of both sections and never holds more than one line's
// rules: the iterator re-reads a line's key and value when it reaches the line.
#pragma once

#include <memory>

#include "foundation/QmIniSection.h"
#include "tlt/QmTLTIniSectionSpecRule.h"
#include "tlt/QmTLTSpec.h"

class QmTLTIniSectionSpec : public QmTLTSpec {
public:
    // The progress callbacks of the ambiguity check.
    using CheckAmbiguityProgressCallback = void (QmTLTIniSectionSpec::*)(
        QmProgressInterface& progress, QmLong lMinimum, QmLong lMaximum, QmLong lPosition,
        QmLong lRulesChecked, QmLong lRuleCount, QmLong lAmbiguitiesFound, QmLong lMaxPairs);

    // Reads both sections; on failure no object exists.
    QmTLTIniSectionSpec(const QmIniSection& descriptionSection, const QmIniSection& formatSection);
    QmTLTIniSectionSpec(const QmTLTIniSectionSpec&) = delete;
    QmTLTIniSectionSpec& operator=(const QmTLTIniSectionSpec&) = delete;
    ~QmTLTIniSectionSpec() override;

    // The table-specification interface. CheckAmbiguity and the progress callbacks below are
    // defined with the ambiguity check.
    void CheckAmbiguity(QmTLTSpecRulePairVector& vAmbiguousPairs, QmLong lMaxPairs,
                        QmProgressInterface& progress) override;
    bool IsAmbiguityFree() const override { return ambiguityFree; }
    bool IsAmbiguityChecked() const override { return ambiguityChecked; }
    QmLong GetRuleCount() const override { return ruleCount; }
    bool RuleSetExhausted() override;
    const QmTLTIniSectionSpecRule* GetCurrentRule() override { return ruleTemplate.get(); }
    void IncrementRuleIterator() override;
    void ResetRuleIterator() override;
    bool HasDefaultResult() const override { return hasDefaultResult; }
    const QmTLTIniSectionSpecResult& RetrieveDefaultResult() const override;
    const QmTLTLookupKeyVector& GetRangeKeyPrototypes() const override
    {
        return rangeKeyPrototypes;
    }
    QmLong GetResultKeyCount() const override;
    QmLong GetDimensionCount() const override;

    // Reading a Format line.
    virtual void ReadRangeSetSeriesFromQmIniLineKey(QmTLTSpecRangeSetSeries& vRangeSets,
                                                    const char* sKeyString);
    virtual void ReadRangeSetFromString(QmTLTSpecRangeSet& vRangeSet, const char* sKeyString,
                                        QmLong iSeriesPosition);
    virtual void ReadRangeFromString(QmTLTSpecRange& range, const char* sInputString);
    virtual void ReadResultFromQmIniLineValue(QmTLTSpecResult& result, const char* sValueString);

    virtual void CheckAmbiguity_SpecializedProgressTracking(
        QmTLTSpecRulePairVector& vAmbiguousPairs, QmLong lMaxPairs, QmProgressInterface& progress,
        CheckAmbiguityProgressCallback start, CheckAmbiguityProgressCallback update);

    // Reading the Description section.
    virtual bool IsDescriptionRead() const { return descriptionRead; }
    virtual QmPolymorph<QmTLTLookupKey> GetLookupKeyFromRangeTypeString(const char* sTypeString);
    virtual void ReadCharDefsFromDescription();
    virtual void ReadDefaultResultFromDescription();
    virtual void ReadDescription();

    virtual void ReadFormat();

    virtual void ReadRangeTypesFromDescription(QmTLTLookupKeyVector& vResultVector);
    virtual void ReadResultTypesFromDescription(QmTLTLookupKeyVector& vResultVector);
    virtual void ResetResultTemplate(const QmTLTLookupKeyVector& vKeys);

    virtual void SetRuleCount(QmLong lRuleCount) { ruleCount = lRuleCount; }

    // The rule iterator's steps.
    virtual bool CurrentRuleSubsetIndicesExhausted();
    virtual bool IsIniLineCommentary(QmLong lIndex, QmIniSection& section);
    virtual void IncrementCurrentRuleSubsetIndices();
    virtual void ResetCurrentRuleSubsetIndices();
    virtual void UpdateCurrentRangeSeries();
    virtual void UpdateCurrentResult();

    // The delimiter characters, 0 while unset.
    virtual char GetRangeSetDelimiterChar() const { return rangeSetDelimiterChar; }
    virtual char GetRangeDelimiterChar() const { return rangeDelimiterChar; }
    virtual char GetResultDelimiterChar() const { return resultDelimiterChar; }
    virtual char GetRangeBoundsSeparatorChar() const { return rangeBoundsSeparatorChar; }

    // The fixed texts of the table syntax.
    virtual const QmString& GetCommentaryPrefix() const;
    virtual const QmString& GetRangeTypeKeyName() const;
    virtual const QmString& GetResultKeyName() const;
    virtual const QmString& GetResultTypeKeyName() const;
    virtual const QmString& GetRangeSetDelimiterCharKeyName() const;
    virtual const QmString& GetRangeDelimiterCharKeyName() const;
    virtual const QmString& GetResultDelimiterCharKeyName() const;
    virtual const QmString& GetRangeBoundsSeparatorCharKeyName() const;
    virtual const QmString& GetDefaultResultValueKeyName() const;

    // The setters refuse 0 and a character that another range character already uses.
    virtual void SetRangeSetDelimiterChar(char cNewChar);
    virtual void SetRangeDelimiterChar(char cNewChar);
    virtual void SetResultDelimiterChar(char cNewChar);
    virtual void SetRangeBoundsSeparatorChar(char cNewChar);

    // Rule n by number, with the same ranges, result and source indicator as the iterator's
    // rule n; the iterator is not moved. GetNthRule accepts only a QmTLTIniSectionSpecRule.
    virtual QmTLTSpecRule& GetNthRule(QmLong n, QmTLTSpecRule& rule);
    virtual void RetrieveNthRule(QmLong n, QmTLTSpecRule& rule);

    void Setup(const QmIniSection& descriptionSection, const QmIniSection& formatSection);

    void CheckAmbiguity_StartProgress(QmProgressInterface& progress, QmLong lMinimum,
                                      QmLong lMaximum, QmLong lPosition, QmLong lRulesChecked,
                                      QmLong lRuleCount, QmLong lAmbiguitiesFound,
                                      QmLong lMaxPairs);
    void CheckAmbiguity_UpdateProgress(QmProgressInterface& progress, QmLong lMinimum,
                                       QmLong lMaximum, QmLong lPosition, QmLong lRulesChecked,
                                       QmLong lRuleCount, QmLong lAmbiguitiesFound,
                                       QmLong lMaxPairs);
    void CheckAmbiguity_StartTrackerProgress(QmProgressInterface& progress, QmLong lMinimum,
                                             QmLong lMaximum, QmLong lPosition,
                                             QmLong lRulesChecked, QmLong lRuleCount,
                                             QmLong lAmbiguitiesFound, QmLong lMaxPairs);
    void CheckAmbiguity_UpdateTrackerProgress(QmProgressInterface& progress, QmLong lMinimum,
                                              QmLong lMaximum, QmLong lPosition,
                                              QmLong lRulesChecked, QmLong lRuleCount,
                                              QmLong lAmbiguitiesFound, QmLong lMaxPairs);

    // How the ambiguity check finds the rules that conflict; every road finds the same pairs in
    // the same order. CELLS: through the cells of the rules' ranges where they fit in memory
    // (tlt/QmTLTDimensionCells.h), else SPANS; SPANS: by comparing each rule's runs of classes
    // with every earlier rule's; RANGE_SETS: through sets of the rules behind each distinct
    // range. Tables whose ranges or results are not all of the specification's own classes
    // with built-in key kinds always take RANGE_SETS.
    enum class AmbiguityCheckRoad {
        CELLS,
        SPANS,
        RANGE_SETS
    };
    static void SetAmbiguityCheckRoad(AmbiguityCheckRoad road);
    // The most memory the cells may take (64 MiB to start with).
    static void SetAmbiguityCellMemoryLimit(QmUInt64 bytes);
    static QmUInt64 GetAmbiguityCellMemoryLimit();

    // Limits of what a table can hold: dimension and component numbers, ranges in one range set.
    static constexpr QmLong kMaxDescriptionNumber = 32767;
    static constexpr QmLong kMaxRangesInRangeSet = 32767;

private:
    void LoadRuleLine(QmLong lLine);
    void SkipCommentaryLines();

    QmLong ruleCount;
    bool descriptionRead;
    bool hasDefaultResult;
    QmTLTIniSectionSpecResult defaultResult;
    char rangeSetDelimiterChar;
    char rangeDelimiterChar;
    char resultDelimiterChar;
    char rangeBoundsSeparatorChar;
    QmIniSection descriptionSection;
    QmIniSection formatSection;
    QmTLTLookupKeyVector rangeKeyPrototypes;
    QmTLTSpecRangeSetSeries currentRangeSets;
    QmVector<QmShort> subsetIndices;
    std::unique_ptr<QmTLTIniSectionSpecRule> ruleTemplate;
    std::unique_ptr<QmTLTIniSectionSpecResult> resultTemplate;
    QmVector<QmLong> lineRuleCounts;
    QmLong currentLineIndex;
    QmLong commentaryLinesAhead;
    bool ambiguityChecked;
    bool ambiguityFree;
};
