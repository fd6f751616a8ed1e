/*
 * Builds a translation table specification from copies of its two INI sections. Setup reads the
 * Description, fills in the delimiter characters it left unset, then reads the Format section and
 * rewinds the rule iterator. The Description readers each walk the section's lines from the top
 * and pick out the keys they know; a key that none of them knows is passed over without an error.
 * Numbered keys fill vectors that grow to the highest number met, and gaps left in them are
 * refused. The result template must have its component keys before the default result is read
 * through it, which fixes the order inside ReadDescription.
 */
#include "tlt/QmTLTIniSectionSpec.h"

#include <cstring>
#include <typeinfo>

#include "foundation/QmConvertValue.h"
#include "foundation/QmException.h"
#include "tlt/QmTLTTextReading.h"

namespace {

const char* const kClass = "QmTLTIniSectionSpec";

// The word is a function-local static, built on the first call, so it does not depend on the order
// in which the static objects of different source files are constructed.
const QmString& IntegerKindWord()
{
    static const QmString word("Integer");
    return word;
}

const QmString& CharKindWord()
{
    static const QmString word("Char");
    return word;
}

const QmString& AlphaKindWord()
{
    static const QmString word("Alpha");
    return word;
}

// A key counts as null in two forms: a holder without an object, or a holder of the null lookup
// key that the readers use as filler when a vector grows. The gap checks rely on both being
// recognised.
bool IsNullKey(const QmPolymorph<QmTLTLookupKey>& key)
{
    return key.Get() == nullptr || dynamic_cast<const QmTLTNullLookupKey*>(key.Get()) != nullptr;
}

// A key "<prefix><number>": the rest after the prefix is not empty and is an unsigned integer
// text (leading blanks allowed). Numbers beyond what a table can hold, 0 included, are refused.
bool ParseNumberedKey(const char* sKey, const QmString& prefix, QmLong& n)
{
    // There are two kinds of refusal. A key that does not have this form gives false and leaves n
    // untouched, so the caller can try another prefix; a key of the right form with a number out
    // of range raises an exception. With prefix "RangeType", "RangeType2" gives n = 2,
    // "RangeTypes" gives false and "RangeType0" raises.
    const size_t prefixLength = prefix.GetLength();
    if (std::strncmp(sKey, prefix.GetCString(), prefixLength) != 0)
        return false;
    const char* rest = sKey + prefixLength;
    if (*rest == 0 || !IsUnsignedIntegerText(rest, true))
        return false;
    // The number is read unsigned and checked against both limits before the cast to QmLong, so
    // the cast cannot change its value. The upper limit also bounds how far a single line can make
    // the callers' vectors grow.
    QmULong number = 0;
    QmConvertValue(number, rest, true);
    if (number < 1 || number > static_cast<QmULong>(QmTLTIniSectionSpec::kMaxDescriptionNumber))
        GenerateException("the number of \"%s\" (value=%lu) is out of range [1, %d]",
                          "ReadDescription", sKey, static_cast<unsigned long>(number),
                          static_cast<int>(QmTLTIniSectionSpec::kMaxDescriptionNumber));
    n = static_cast<QmLong>(number);
    return true;
}

// "%ss [%s] of %d not described" for the entries whose flag is clear.
void RaiseIfUndescribed(const QmString& prefix, const QmVector<bool>& described)
{
    // Gathers all the gaps before raising, so one message names them together. For prefix
    // "RangeType" and the flags true, false, true, false it reads "RangeTypes [2, 4] of 4 not
    // described". With no gap it returns quietly.
    QmString numbers;
    for (size_t i = 0; i < described.size(); ++i) {
        if (described[static_cast<QmLong>(i)])
            continue;
        if (!numbers.IsEmpty())
            numbers << ", ";
        // Table numbers start at 1 and vector positions at 0, hence the + 1.
        numbers << static_cast<long>(i + 1);
    }
    if (!numbers.IsEmpty())
        GenerateException("%ss [%s] of %d not described", "ReadDescription", prefix.GetCString(),
                          numbers.GetCString(), static_cast<int>(described.size()));
}

// Makes a terminated string of one character so that the setters can print it with %s. For the
// character 0 the text is empty.
void OneCharText(char c, char (&text)[2])
{
    text[0] = c;
    text[1] = 0;
}

}  // namespace

// The four delimiter characters start at 0, meaning "not set yet"; Setup and the setters both
// depend on that. Setup calls virtual methods, but during construction these resolve to this
// class's own versions, so an override in a derived class takes no part in this reading.
QmTLTIniSectionSpec::QmTLTIniSectionSpec(const QmIniSection& description,
                                         const QmIniSection& format)
    : ruleCount(-1), descriptionRead(false), hasDefaultResult(false), rangeSetDelimiterChar(0),
      rangeDelimiterChar(0), resultDelimiterChar(0), rangeBoundsSeparatorChar(0),
      currentLineIndex(0), commentaryLinesAhead(0), ambiguityChecked(false), ambiguityFree(false)
{
    QM_TRY
    {
        Setup(description, format);
    }
    QM_CATCH("constructor", kClass)
}

QmTLTIniSectionSpec::~QmTLTIniSectionSpec() = default;

void QmTLTIniSectionSpec::Setup(const QmIniSection& description, const QmIniSection& format)
{
    // The order matters here. The templates must exist before ReadDescription, which fills the
    // result template, and the result delimiter is handed to that template only after its default
    // is settled. The default characters go in after the Description is read, because a 0 is the
    // only sign that no line set them.
    QM_TRY
    {
        ruleTemplate.reset(new QmTLTIniSectionSpecRule());
        resultTemplate.reset(new QmTLTIniSectionSpecResult());
        descriptionSection = description;
        formatSection = format;
        ReadDescription();
        // Defaults are stored directly: they are not compared with each other.
        if (rangeSetDelimiterChar == 0)
            rangeSetDelimiterChar = '~';
        if (rangeDelimiterChar == 0)
            rangeDelimiterChar = ',';
        if (resultDelimiterChar == 0)
            resultDelimiterChar = '~';
        if (rangeBoundsSeparatorChar == 0)
            rangeBoundsSeparatorChar = '-';
        ReadFormat();
        ruleTemplate->SetSeparatorChar('=');
        resultTemplate->SetDelimiterChar(GetResultDelimiterChar());
        ResetRuleIterator();
    }
    QM_CATCH("Setup()", kClass)
}

// ---- simple accessors ----

const QmTLTIniSectionSpecResult& QmTLTIniSectionSpec::RetrieveDefaultResult() const
{
    // Without a default result this raises instead of returning an empty one, so callers ask
    // HasDefaultResult first. The reference points to a member and is valid only as long as the
    // specification exists.
    QM_TRY
    {
        if (!hasDefaultResult)
            GenerateException("No default result is defined.", kClass);
        return defaultResult;
    }
    QM_CATCH("RetrieveDefaultResult", kClass)
}

QmLong QmTLTIniSectionSpec::GetResultKeyCount() const
{
    return resultTemplate->GetKeyCount();
}

QmLong QmTLTIniSectionSpec::GetDimensionCount() const
{
    // One prototype is kept per dimension, so this equals the highest n among the RangeType<n>
    // keys. Gaps are refused during reading and a repeated number reuses its slot, so neither can
    // distort the count.
    return static_cast<QmLong>(GetRangeKeyPrototypes().size());
}

// This accessor and the key name accessors below return references to static strings, which are
// shared by all specifications and stay valid after any one of them is destroyed. They are
// virtual, and the readers ask them for the names instead of repeating the texts.
const QmString& QmTLTIniSectionSpec::GetCommentaryPrefix() const
{
    static const QmString text(";");
    return text;
}

const QmString& QmTLTIniSectionSpec::GetRangeTypeKeyName() const
{
    static const QmString text("RangeType");
    return text;
}

const QmString& QmTLTIniSectionSpec::GetResultKeyName() const
{
    static const QmString text("Result");
    return text;
}

const QmString& QmTLTIniSectionSpec::GetResultTypeKeyName() const
{
    static const QmString text("ResultType");
    return text;
}

const QmString& QmTLTIniSectionSpec::GetRangeSetDelimiterCharKeyName() const
{
    static const QmString text("RangeSetDelimiterChar");
    return text;
}

const QmString& QmTLTIniSectionSpec::GetRangeDelimiterCharKeyName() const
{
    static const QmString text("RangeDelimiterChar");
    return text;
}

const QmString& QmTLTIniSectionSpec::GetResultDelimiterCharKeyName() const
{
    static const QmString text("ResultDelimiterChar");
    return text;
}

const QmString& QmTLTIniSectionSpec::GetRangeBoundsSeparatorCharKeyName() const
{
    static const QmString text("RangeBoundsSeparatorChar");
    return text;
}

const QmString& QmTLTIniSectionSpec::GetDefaultResultValueKeyName() const
{
    static const QmString text("DefaultResultValue");
    return text;
}

// ---- the Description section ----

void QmTLTIniSectionSpec::ReadDescription()
{
    QM_TRY
    {
        try {
            // The kinds are read into a local vector and swapped in only on success, so a failure
            // among the RangeType lines leaves the earlier prototypes as they were.
            // ReadRangeTypesFromDescription also insists on an empty vector.
            QmTLTLookupKeyVector rangeKeys;
            ReadRangeTypesFromDescription(rangeKeys);
            rangeKeyPrototypes.swap(rangeKeys);
            QmTLTLookupKeyVector resultKeys;
            ReadResultTypesFromDescription(resultKeys);
            // The template gets its component keys here, ahead of
            // ReadDefaultResultFromDescription, which reads the default value into that same
            // template.
            ResetResultTemplate(resultKeys);
            ReadCharDefsFromDescription();
            ReadDefaultResultFromDescription();
            descriptionRead = true;
        } catch (...) {
            // A failure in any step clears the flag, even if an earlier reading had set it, and
            // the exception then goes on to the caller.
            descriptionRead = false;
            throw;
        }
    }
    QM_CATCH("ReadDescription", kClass)
}

// The key returned is a prototype: only its class, meaning the kind, matters, and the 0 or null
// inside is a placeholder. A null pointer is replaced before the comparisons. An unknown word
// raises a message that lists the accepted words, so a new kind needs both a branch and an entry
// in that list.
QmPolymorph<QmTLTLookupKey>
QmTLTIniSectionSpec::GetLookupKeyFromRangeTypeString(const char* sTypeString)
{
    QM_TRY
    {
        const char* text = sTypeString ? sTypeString : "";
        if (IntegerKindWord() == text)
            return QmPolymorph<QmTLTLookupKey>(QmTLTIntegerLookupKey(0));
        if (CharKindWord() == text)
            return QmPolymorph<QmTLTLookupKey>(QmTLTCharLookupKey(0));
        if (AlphaKindWord() == text)
            return QmPolymorph<QmTLTLookupKey>(QmTLTAlphaLookupKey(nullptr));
        QmString message;
        message << "The string, \"" << text << "\" is not understood."
                << "\nPossible values are:"
                << "\n1:\t" << IntegerKindWord() << "\n2:\t" << CharKindWord() << "\n3:\t"
                << AlphaKindWord();
        GenerateException("%s", kClass, message.GetCString());
    }
    QM_CATCH("GetLookupKeyFromRangeTypeString()", kClass)
}

void QmTLTIniSectionSpec::ReadRangeTypesFromDescription(QmTLTLookupKeyVector& vResultVector)
{
    QM_TRY
    {
        if (!vResultVector.empty())
            GenerateException("vResultVector must be empty (size: %d)", kClass,
                              static_cast<int>(vResultVector.size()));
        const QmPolymorph<QmTLTLookupKey> nullKey(theNullLookupKey());
        const QmLong lines = descriptionSection.GetNumLines();
        for (QmLong i = 0; i < lines; ++i) {
            const QmIniLine* line = descriptionSection.GetLine(i);
            QmLong n = 0;
            if (!ParseNumberedKey(line->GetKey(), GetRangeTypeKeyName(), n))
                continue;
            QmPolymorph<QmTLTLookupKey> key = GetLookupKeyFromRangeTypeString(line->GetValue());
            // The lines may come in any order. If RangeType3 comes first, the vector grows to
            // three slots with null keys in the first two, which later lines fill. A slot still
            // null at the end is reported as undescribed.
            if (static_cast<QmLong>(vResultVector.size()) < n)
                vResultVector.resize(static_cast<size_t>(n), nullKey);
            // When a number is repeated, the last line wins.
            vResultVector[n - 1] = key;
        }
        if (vResultVector.empty())
            GenerateException("no RangeTypes described in DescriptionSection", "ReadDescription");
        QmVector<bool> described;
        for (const QmPolymorph<QmTLTLookupKey>& key : vResultVector)
            described.push_back(!IsNullKey(key));
        RaiseIfUndescribed(GetRangeTypeKeyName(), described);
    }
    QM_CATCH("ReadRangeTypesFromDescription()", kClass)
}

void QmTLTIniSectionSpec::ReadResultTypesFromDescription(QmTLTLookupKeyVector& vResultVector)
{
    QM_TRY
    {
        const QmPolymorph<QmTLTLookupKey> nullKey(theNullLookupKey());
        QmTLTLookupKeyVector keys;
        QmVector<bool> described;
        // Marks result n as described, making room for it.
        auto describe = [&](QmLong n) {
            // Both vectors grow together, so the flag and the key of a result always share the
            // same index.
            if (static_cast<QmLong>(keys.size()) < n) {
                keys.resize(static_cast<size_t>(n), nullKey);
                described.resize(static_cast<size_t>(n), false);
            }
            described[n - 1] = true;
        };
        const QmLong lines = descriptionSection.GetNumLines();
        for (QmLong i = 0; i < lines; ++i) {
            const QmIniLine* line = descriptionSection.GetLine(i);
            QmLong n = 0;
            // Every "ResultType" key also begins with "Result": it is tested first.
            if (ParseNumberedKey(line->GetKey(), GetResultTypeKeyName(), n)) {
                // The kind word is resolved before the result is marked, so a bad word raises
                // before either vector is changed.
                QmPolymorph<QmTLTLookupKey> key = GetLookupKeyFromRangeTypeString(line->GetValue());
                describe(n);
                keys[n - 1] = key;
            } else if (ParseNumberedKey(line->GetKey(), GetResultKeyName(), n)) {
                describe(n);
                // Alpha is only the fallback for a result without a type, which makes the order of
                // the two lines irrelevant. If Result1 comes first, the slot holds Alpha until
                // ResultType1=Integer replaces it; if ResultType1 comes first, the slot is no
                // longer null and Integer stays.
                if (IsNullKey(keys[n - 1]))
                    keys[n - 1] = QmPolymorph<QmTLTLookupKey>(QmTLTAlphaLookupKey(nullptr));
            }
        }
        if (described.empty())
            GenerateException("no Results described in DescriptionSection", "ReadDescription");
        RaiseIfUndescribed(GetResultKeyName(), described);
        vResultVector.swap(keys);
    }
    QM_CATCH("ReadResultTypesFromDescription()", kClass)
}

// The old keys are cleared first, so reading again replaces the components instead of adding to
// them. Every holder in vKeys must contain an object, because each one is dereferenced;
// ReadResultTypesFromDescription ensures this by refusing undescribed results.
void QmTLTIniSectionSpec::ResetResultTemplate(const QmTLTLookupKeyVector& vKeys)
{
    QM_TRY
    {
        resultTemplate->ClearKeys();
        for (const QmPolymorph<QmTLTLookupKey>& key : vKeys)
            resultTemplate->AppendKey(*key.Get());
    }
    QM_CATCH("ResetResultTemplate", kClass)
}

void QmTLTIniSectionSpec::ReadCharDefsFromDescription()
{
    QM_TRY
    {
        const QmLong lines = descriptionSection.GetNumLines();
        for (QmLong i = 0; i < lines; ++i) {
            const QmIniLine* line = descriptionSection.GetLine(i);
            const char* key = line->GetKey();
            const char* value = line->GetValue();
            // Each test excludes the ones before it, so at most one of the four flags is true, and
            // the final else of the chain below can only mean the bounds separator.
            const bool rangeSet = GetRangeSetDelimiterCharKeyName() == key;
            const bool range = !rangeSet && GetRangeDelimiterCharKeyName() == key;
            const bool result = !rangeSet && !range && GetResultDelimiterCharKeyName() == key;
            const bool bounds =
                !rangeSet && !range && !result && GetRangeBoundsSeparatorCharKeyName() == key;
            if (!rangeSet && !range && !result && !bounds)
                continue;
            // Both an empty value and a longer one are refused, so value[0] below is never the
            // terminator. Clashes between characters are left to the setters, which compare with
            // what earlier lines have stored: RangeDelimiterChar=- followed by
            // RangeBoundsSeparatorChar=- fails at the second line.
            if (std::strlen(value) != 1)
                GenerateException("Invalid value, \"%s=%s\": a %s must be a single character",
                                  "ReadDescription", key, value, key);
            if (rangeSet)
                SetRangeSetDelimiterChar(value[0]);
            else if (range)
                SetRangeDelimiterChar(value[0]);
            else if (result)
                SetResultDelimiterChar(value[0]);
            else
                SetRangeBoundsSeparatorChar(value[0]);
        }
    }
    QM_CATCH("ReadCharDefsFromDescription()", kClass)
}

void QmTLTIniSectionSpec::ReadDefaultResultFromDescription()
{
    QM_TRY
    {
        const QmLong lines = descriptionSection.GetNumLines();
        for (QmLong i = 0; i < lines; ++i) {
            const QmIniLine* line = descriptionSection.GetLine(i);
            if (!(GetDefaultResultValueKeyName() == line->GetKey()))
                continue;
            // The search stops at the first matching line, so here the first of several wins,
            // unlike the numbered and delimiter keys, where the last does. The flag is set only
            // after the value has been read and stored.
            ReadResultFromQmIniLineValue(*resultTemplate, line->GetValue());
            defaultResult = *resultTemplate;
            hasDefaultResult = true;
            return;
        }
        hasDefaultResult = false;
    }
    QM_CATCH("ReadDefaultResultFromDescription()", kClass)
}

// The three range characters must differ, because all of them divide the same text, the part of a
// rule line before "=". 0 is refused before the comparisons, so a character that is still unset
// cannot match. Setting the current value again is allowed, and a refusal leaves the old character
// in place.
void QmTLTIniSectionSpec::SetRangeSetDelimiterChar(char cNewChar)
{
    QM_TRY
    {
        char text[2];
        OneCharText(cNewChar, text);
        if (cNewChar == 0)
            GenerateException("cNewChar cannot be NULL", kClass);
        if (cNewChar == rangeDelimiterChar)
            GenerateException(
                "cannot set RangeSetDelimiterChar identical to RangeDelimiterChar (value='%s')",
                kClass, text);
        if (cNewChar == rangeBoundsSeparatorChar)
            GenerateException("cannot set RangeSetDelimiterChar identical to "
                              "RangeBoundsSeparatorChar (value='%s')",
                              kClass, text);
        rangeSetDelimiterChar = cNewChar;
    }
    QM_CATCH("SetRangeSetDelimiterChar", kClass)
}

void QmTLTIniSectionSpec::SetRangeDelimiterChar(char cNewChar)
{
    QM_TRY
    {
        char text[2];
        OneCharText(cNewChar, text);
        if (cNewChar == 0)
            GenerateException("cNewChar cannot be NULL", kClass);
        if (cNewChar == rangeSetDelimiterChar)
            GenerateException(
                "cannot set RangeDelimiterChar identical to RangeSetDelimiterChar (value='%s')",
                kClass, text);
        if (cNewChar == rangeBoundsSeparatorChar)
            GenerateException(
                "cannot set RangeDelimiterChar identical to RangeBoundsSeparatorChar (value='%s')",
                kClass, text);
        rangeDelimiterChar = cNewChar;
    }
    QM_CATCH("SetRangeDelimiterChar", kClass)
}

// No comparison with the range characters is made, since this one divides the part after "=". With
// the defaults, "~" serves on both sides.
void QmTLTIniSectionSpec::SetResultDelimiterChar(char cNewChar)
{
    resultDelimiterChar = cNewChar;
}

// Follows the same rules as the other two range setters. With the defaults, "1-5,8~A" splits at
// "~" into two range sets, at "," into the ranges 1-5 and 8, and at "-" into the bounds 1 and 5;
// two equal characters would make these levels indistinguishable.
void QmTLTIniSectionSpec::SetRangeBoundsSeparatorChar(char cNewChar)
{
    QM_TRY
    {
        char text[2];
        OneCharText(cNewChar, text);
        if (cNewChar == 0)
            GenerateException("cNewChar cannot be NULL", kClass);
        if (cNewChar == rangeSetDelimiterChar)
            GenerateException("cannot set RangeBoundsSeparatorChar identical to "
                              "RangeSetDelimiterChar (value='%s')",
                              kClass, text);
        if (cNewChar == rangeDelimiterChar)
            GenerateException(
                "cannot set RangeBoundsSeparatorChar identical to RangeDelimiterChar (value='%s')",
                kClass, text);
        rangeBoundsSeparatorChar = cNewChar;
    }
    QM_CATCH("SetRangeBoundsSeparatorChar", kClass)
}
