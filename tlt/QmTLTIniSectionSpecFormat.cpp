// The Format section of QmTLTIniSectionSpec: reading a line's key and value, counting the
// elementary rules, the rule iterator and the retrieval of rule n by number.
#include <climits>
#include <cstring>

#include "foundation/QmException.h"
#include "tlt/QmTLTIniSectionSpec.h"
#include "tlt/QmTLTTextReading.h"

namespace {

// Expands the lines of the Format section into elementary rules: a line's key holds one set of
// ranges per dimension, its value holds the result, and the line stands for each combination of
// one range from each set. ReadFormat checks the keys and fills lineRuleCounts and the rule count,
// on which access by number depends. Rules are then walked in order, starting with
// ResetRuleIterator, or fetched singly through GetNthRule. Both routes parse the line's text again
// from formatSection and number the combinations in the same order, so a change to one order must
// be made in the other.
const char* const kClass = "QmTLTIniSectionSpec";

}  // namespace

// ---- reading a Format line ----

void QmTLTIniSectionSpec::ReadFormat()
{
    // Counts rules without keeping the parsed ranges. The delimiters must be nonzero because
    // strchr finds the terminator when asked for 0, and splitting would then go on past the end of
    // the key. The rule count is zeroed before the lines are read, so a failure midway leaves it
    // at 0 and RetrieveNthRule refuses any index.
    QM_TRY
    {
        if (!IsDescriptionRead())
            GenerateException("the description section has not yet been read", kClass);
        if (GetRangeSetDelimiterChar() == 0)
            GenerateException("the range-set delimiter char has not been set", kClass);
        if (GetRangeDelimiterChar() == 0)
            GenerateException("the range delimiter char has not been set", kClass);
        if (GetResultDelimiterChar() == 0)
            GenerateException("the result delimiter char has not been set", kClass);
        if (GetRangeBoundsSeparatorChar() == 0)
            GenerateException("the range bounds separator char has not been set", kClass);

        const QmLong lines = formatSection.GetNumLines();
        lineRuleCounts.assign(static_cast<size_t>(lines), 0);
        SetRuleCount(0);
        // Counted wide so that a table of more rules than the count can hold is refused.
        QmInt64 total = 0;
        QmTLTSpecRangeSetSeries rangeSets;
        for (QmLong i = 0; i < lines; ++i) {
            // The entry of a commentary line stays 0 in lineRuleCounts, which is indexed by
            // physical line; RetrieveNthRule thus passes over it without a test of its own.
            if (IsIniLineCommentary(i, formatSection))
                continue;
            const char* key = formatSection.GetLine(i)->GetKey();
            ReadRangeSetSeriesFromQmIniLineKey(rangeSets, key);
            QmInt64 product = 1;
            for (const QmTLTSpecRangeSet& rangeSet : rangeSets) {
                // With sets of 2, 1 and 3 ranges the line counts as 6 rules. No set is empty, so a
                // rule line counts as at least 1.
                product *= static_cast<QmInt64>(rangeSet.size());
                // Stopping here keeps the 64-bit product from overflowing over many dimensions;
                // the partial product is already large enough to make the total check below fail.
                if (product > INT32_MAX)
                    break;
            }
            total += product;
            if (total > INT32_MAX)
                GenerateException(
                    "too many elementary rules: more than %d up to the Format line \"%s\"", kClass,
                    static_cast<int>(INT32_MAX), key);
            // The narrowing loses nothing, because the total, and so this product, has just been
            // found to fit.
            lineRuleCounts[i] = static_cast<QmLong>(product);
        }
        SetRuleCount(static_cast<QmLong>(total));
    }
    QM_CATCH("ReadFormat()", kClass)
}

// Splits the key into exactly one piece per dimension and lets ReadRangeSetFromString parse each.
// The result is built in a local series and swapped in at the end, so vRangeSets keeps its old
// content if a piece is rejected.
void QmTLTIniSectionSpec::ReadRangeSetSeriesFromQmIniLineKey(QmTLTSpecRangeSetSeries& vRangeSets,
                                                             const char* sKeyString)
{
    QmTLTReadWithTail(
        sKeyString, "\" is not a valid RangeSetSeries.", "ReadRangeSetSeriesFromQmIniLineKey",
        kClass, [&] {
            if (!sKeyString)
                GenerateException("null pointer: sKeyString", "ReadRangeSetSeriesFromQmIniLineKey");
            const QmLong dimensions = GetDimensionCount();
            const char delimiter = GetRangeSetDelimiterChar();
            QmTLTSpecRangeSetSeries rangeSets(static_cast<size_t>(dimensions));
            const char* rest = sKeyString;
            // A dimension count of zero is treated as a mismatch, which also protects the access
            // to the last element further down.
            bool countMatches = dimensions > 0;
            for (QmLong d = 0; countMatches && d < dimensions - 1; ++d) {
                const char* found = std::strchr(rest, delimiter);
                if (!found) {
                    countMatches = false;
                    break;
                }
                // The temporary holding the piece lives until the call returns, so its pointer
                // must not be kept beyond this statement.
                ReadRangeSetFromString(rangeSets[d], QmTLTTextBefore(rest, found).GetCString(), d);
                rest = found + 1;
            }
            // The last piece may hold no further delimiter. For two dimensions and a delimiter of
            // ';', the key "1;2" passes, while "1;2;3" leaves "2;3" here and is refused.
            if (countMatches && std::strchr(rest, delimiter))
                countMatches = false;
            if (!countMatches)
                GenerateException("cannot read %d range %s from string: \"%s\"",
                                  "ReadRangeSetSeriesFromQmIniLineKey",
                                  static_cast<int>(dimensions), dimensions == 1 ? "set" : "sets",
                                  sKeyString);
            ReadRangeSetFromString(rangeSets[dimensions - 1], rest, dimensions - 1);
            vRangeSets.swap(rangeSets);
        });
}

// Splits one dimension's text into ranges. Text without a delimiter is read as a single range, so
// a successful read yields at least one; the modulo and division by set size elsewhere rely on
// that.
void QmTLTIniSectionSpec::ReadRangeSetFromString(QmTLTSpecRangeSet& vRangeSet,
                                                 const char* sKeyString, QmLong iSeriesPosition)
{
    QmTLTReadWithTail(
        sKeyString, "\" is not a valid RangeSet.", "ReadRangeSetFromString", kClass, [&] {
            if (!sKeyString)
                GenerateException("null pointer: sKeyString", "ReadRangeSetSeriesFromQmIniLineKey");
            const QmLong dimensions = GetDimensionCount();
            if (iSeriesPosition < 0 || iSeriesPosition >= dimensions)
                GenerateException("iSeriesPosition (value=%d) out of range [0, %d]",
                                  "ReadRangeSetSeriesFromQmIniLineKey",
                                  static_cast<int>(iSeriesPosition),
                                  static_cast<int>(dimensions - 1));
            // Both bounds start from the key prototype of this dimension, so the position decides
            // which kind of key the text is parsed as.
            const QmTLTLookupKey& prototype = *rangeKeyPrototypes[iSeriesPosition].Get();
            const char delimiter = GetRangeDelimiterChar();
            QmTLTSpecRangeSet rangeSet;
            const char* rest = sKeyString;
            // The limit is tested before each append, so a set of exactly kMaxRangesInRangeSet
            // ranges is accepted and one more is refused.
            for (;;) {
                // The iterator's subset indices are signed 16-bit.
                if (static_cast<QmLong>(rangeSet.size()) >= kMaxRangesInRangeSet)
                    GenerateException("a range set may hold at most %d ranges", kClass,
                                      static_cast<int>(kMaxRangesInRangeSet));
                const char* found = std::strchr(rest, delimiter);
                QmTLTIniSectionSpecRange range(prototype, prototype);
                range.SetBoundsSeparatorChar(GetRangeBoundsSeparatorChar());
                ReadRangeFromString(range,
                                    found ? QmTLTTextBefore(rest, found).GetCString() : rest);
                rangeSet.push_back(QmPolymorph<QmTLTSpecRange>(range));
                if (!found)
                    break;
                rest = found + 1;
            }
            vRangeSet.swap(rangeSet);
        });
}

void QmTLTIniSectionSpec::ReadRangeFromString(QmTLTSpecRange& range, const char* sInputString)
{
    QmTLTReadWithTail(sInputString, "\" is not a valid Range.", "ReadRangeFromString", kClass, [&] {
        if (!sInputString)
            GenerateException("null pointer: sInputString", "ReadRangeFromString");
        range.ReadFromString(sInputString);
    });
}

// ReadFormat does not call this, so a malformed result value comes to light only when its line is
// loaded by the iterator or retrieved by number.
void QmTLTIniSectionSpec::ReadResultFromQmIniLineValue(QmTLTSpecResult& result,
                                                       const char* sValueString)
{
    QM_TRY
    {
        if (!sValueString)
            GenerateException("null pointer: sValueString", "ReadResultFromQmIniLineValue");
        result.ReadFromString(sValueString);
    }
    QM_CATCH("ReadResultFromQmIniLineValue", kClass)
}

// ---- the rule iterator ----

bool QmTLTIniSectionSpec::IsIniLineCommentary(QmLong lIndex, QmIniSection& section)
{
    // A line is commentary when its key begins with the prefix; the comparison is case-sensitive
    // and skips no leading blanks. The range check also ends SkipCommentaryLines when no rule line
    // follows.
    QM_TRY
    {
        const QmLong lines = section.GetNumLines();
        if (lIndex < 0 || lIndex >= lines)
            GenerateException("lIndex (value=%d) not in range [%d, %d]", "IsIniLineCommentary",
                              static_cast<int>(lIndex), 0, static_cast<int>(lines - 1));
        const QmString& prefix = GetCommentaryPrefix();
        return std::strncmp(section.GetLine(lIndex)->GetKey(), prefix.GetCString(),
                            prefix.GetLength()) == 0;
    }
    QM_CATCH("IsIniLineCommentary", kClass)
}

void QmTLTIniSectionSpec::SkipCommentaryLines()
{
    // Keeps commentaryLinesAhead equal to the number of commentary lines at or after
    // currentLineIndex. The two must move together, since the end test is computed from both.
    while (IsIniLineCommentary(currentLineIndex, formatSection)) {
        ++currentLineIndex;
        --commentaryLinesAhead;
    }
}

void QmTLTIniSectionSpec::LoadRuleLine(QmLong lLine)
{
    QmIniLine* line = formatSection.GetLine(lLine);
    // The order matters: the indices are sized from the new range sets, and the range series is
    // then picked through those indices.
    ReadRangeSetSeriesFromQmIniLineKey(currentRangeSets, line->GetKey());
    ResetCurrentRuleSubsetIndices();
    UpdateCurrentRangeSeries();
    ReadResultFromQmIniLineValue(*resultTemplate, line->GetValue());
    UpdateCurrentResult();
    ruleTemplate->SetSourceIndicator(
        QmTLTIniSectionSpecSourceIndicator(lLine, &formatSection, &descriptionSection));
}

void QmTLTIniSectionSpec::ResetRuleIterator()
{
    // Counts the commentary of the whole section first, because skipping the leading lines
    // subtracts from that count.
    QM_TRY
    {
        currentLineIndex = 0;
        commentaryLinesAhead = 0;
        const QmLong lines = formatSection.GetNumLines();
        for (QmLong i = 0; i < lines; ++i)
            if (IsIniLineCommentary(i, formatSection))
                ++commentaryLinesAhead;
        // A section without rule lines fails here, at the line one past the end.
        SkipCommentaryLines();
        LoadRuleLine(currentLineIndex);
    }
    QM_CATCH("ResetRuleIterator", kClass)
}

bool QmTLTIniSectionSpec::RuleSetExhausted()
{
    // The line count less the commentary ahead equals currentLineIndex plus the rule lines still
    // to come, so the first test holds once none remain. For commentary, rule, commentary, rule,
    // commentary, the last rule sits at index 3 with 1 commentary line ahead: 3 < 4, not
    // exhausted. The next increment moves to 4, and 4 >= 4. The iterator is therefore exhausted
    // only after stepping past the last rule, not while standing on it.
    QM_TRY
    {
        return currentLineIndex >= formatSection.GetNumLines() - commentaryLinesAhead &&
               CurrentRuleSubsetIndicesExhausted();
    }
    QM_CATCH("RuleSetExhausted", kClass)
}

void QmTLTIniSectionSpec::IncrementRuleIterator()
{
    QM_TRY
    {
        if (RuleSetExhausted())
            GenerateException("rule-set exhausted", "IncrementRuleIterator");
        if (!CurrentRuleSubsetIndicesExhausted()) {
            // Only the ranges change within a line; the result and source indicator set by
            // LoadRuleLine hold for all its combinations.
            IncrementCurrentRuleSubsetIndices();
            UpdateCurrentRangeSeries();
            return;
        }
        ++currentLineIndex;
        // Otherwise the indices stay at their last positions and the iterator is exhausted.
        if (formatSection.GetNumLines() - commentaryLinesAhead > currentLineIndex) {
            SkipCommentaryLines();
            LoadRuleLine(currentLineIndex);
        }
    }
    QM_CATCH("IncrementRuleIterator", kClass)
}

bool QmTLTIniSectionSpec::CurrentRuleSubsetIndicesExhausted()
{
    // True when each index stands on the last range of its set, that is, on the line's final
    // combination.
    QM_TRY
    {
        for (QmLong d = static_cast<QmLong>(subsetIndices.size()) - 1; d >= 0; --d)
            if (subsetIndices[d] < static_cast<QmLong>(currentRangeSets[d].size()) - 1)
                return false;
        return true;
    }
    QM_CATCH("CurrentRuleSubsetIndicesExhausted", kClass)
}

void QmTLTIniSectionSpec::IncrementCurrentRuleSubsetIndices()
{
    QM_TRY
    {
        if (CurrentRuleSubsetIndicesExhausted())
            GenerateException("subset indices exhausted", kClass);
        // An odometer whose first dimension turns fastest.
        for (QmLong d = 0; d < static_cast<QmLong>(subsetIndices.size()); ++d) {
            const QmLong size = static_cast<QmLong>(currentRangeSets[d].size());
            // A wrap to 0 carries into the next dimension. With set sizes 2 and 3 the indices run
            // (0,0), (1,0), (0,1), (1,1), (0,2), (1,2). The exhaustion check above prevents a
            // silent return to (0,0).
            subsetIndices[d] = static_cast<QmShort>((subsetIndices[d] + 1) % size);
            if (subsetIndices[d] != 0)
                break;
        }
    }
    QM_CATCH("IncrementCurrentRuleSubsetIndices()", kClass)
}

void QmTLTIniSectionSpec::ResetCurrentRuleSubsetIndices()
{
    subsetIndices.assign(currentRangeSets.size(), 0);
}

void QmTLTIniSectionSpec::UpdateCurrentRangeSeries()
{
    QM_TRY
    {
        QmTLTIniSectionSpecRangeSeries series;
        series.SetDelimiterChar(GetRangeSetDelimiterChar());
        QmTLTIniSectionSpecRange working;
        working.SetBoundsSeparatorChar(GetRangeBoundsSeparatorChar());
        for (QmLong d = 0; d < static_cast<QmLong>(currentRangeSets.size()); ++d) {
            const QmTLTSpecRange& range = *currentRangeSets[d][subsetIndices[d]].Get();
            working.SetBounds(range.GetLowerBound(), range.GetUpperBound());
            series.AppendRange(working);
        }
        ruleTemplate->SetRangeSeries(series);
    }
    QM_CATCH("UpdateCurrentRangeSeries", kClass)
}

void QmTLTIniSectionSpec::UpdateCurrentResult()
{
    QM_TRY
    {
        ruleTemplate->SetResult(*resultTemplate);
    }
    QM_CATCH("UpdateCurrentResult", kClass)
}

// ---- rule n by number ----

QmTLTSpecRule& QmTLTIniSectionSpec::GetNthRule(QmLong n, QmTLTSpecRule& rule)
{
    // Fills the caller's rule and returns that same object. The iterator's line and subset indices
    // are left alone, so this can be called in the middle of a walk.
    QM_TRY
    {
        if (!dynamic_cast<QmTLTIniSectionSpecRule*>(&rule))
            GenerateException("rule parameter is not of type QmTLTIniSectionSpecRule", kClass);
        RetrieveNthRule(n, rule);
        return rule;
    }
    QM_CATCH("GetNthRule()", kClass)
}

void QmTLTIniSectionSpec::RetrieveNthRule(QmLong n, QmTLTSpecRule& rule)
{
    QM_TRY
    {
        if (n < 0 || n >= GetRuleCount())
            GenerateException("index (value=%d) is out of range [0, %d]", kClass,
                              static_cast<int>(n), static_cast<int>(GetRuleCount() - 1));
        QmLong line = 0;
        QmLong before = 0;
        for (;; ++line) {
            // The loop ends inside the vector because n is below the rule count, which is the sum
            // of these entries. With counts 0, 6 and 2, n = 6 passes the first two lines and stops
            // at the third with before = 6, its first combination.
            const QmLong count = lineRuleCounts[line];
            if (before + count > n)
                break;
            before += count;
        }
        QmIniLine* iniLine = formatSection.GetLine(line);
        QmTLTSpecRangeSetSeries rangeSets;
        ReadRangeSetSeriesFromQmIniLineKey(rangeSets, iniLine->GetKey());
        // n - before odometer steps from all zeros land on these mixed-radix digits, the first
        // dimension being the least significant one.
        QmLong offset = n - before;
        QmTLTIniSectionSpecRangeSeries series;
        for (const QmTLTSpecRangeSet& rangeSet : rangeSets) {
            // With set sizes 2 and 3 and an offset of 3, the digits are 3 % 2 = 1 and then 1 % 3 =
            // 1, which is (1,1), the combination the iterator reaches after three steps.
            const QmLong size = static_cast<QmLong>(rangeSet.size());
            series.AppendRange(*rangeSet[offset % size].Get());
            offset /= size;
        }
        rule.SetRangeSeries(series);
        ReadResultFromQmIniLineValue(*resultTemplate, iniLine->GetValue());
        rule.SetResult(*resultTemplate);
        rule.SetSourceIndicator(
            QmTLTIniSectionSpecSourceIndicator(line, &formatSection, &descriptionSection));
    }
    QM_CATCH("RetrieveNthRule()", kClass)
}
