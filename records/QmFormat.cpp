/*
 * Turns coded values into labels and back by matching a value against ranges parsed from text such
 * as "1-5,9". Text enters through LoadFormat, Read or AddLine, which hand a value string and a
 * label to a QmFormatLine; the line parses the string into QmFormatRange objects that keep both
 * bounds as raw bytes plus a type letter. Format walks the lines in order and takes the first hit,
 * while UnFormat goes from a label to a low bound. The type letter must be settled before lines
 * are built, because it decides how bounds are stored and compared. Loading and assigning fill
 * local objects first and put the result in place at the end.
 */
#include "records/QmFormat.h"

#include <cstring>
#include <memory>
#include <utility>

#include "foundation/QmConvertValue.h"
#include "foundation/QmException.h"
#include "foundation/QmIniFile.h"
#include "foundation/QmIniLine.h"
#include "foundation/QmIniSection.h"

namespace {

constexpr const char* kRangeClass = "QmFormatRange";
constexpr const char* kLineClass = "QmFormatLine";
constexpr const char* kFormatClass = "QmFormat";
// Counts characters without the NUL. The 40-byte bound arrays of QmFormatRange must hold kMaxText
// + 1 bytes, and QM_FORMAT_VALUE_SIZE in the header must stay equal to that sum, so change the
// three together.
constexpr QmULong kMaxText = 32;
constexpr const char* kSectionPrefix = "[Format=";

// The bytes of a binary value of the type ('A': the longest text and its NUL).
QmULong ValueSize(char cType)
{
    switch (cType) {
    case 'A':
        return kMaxText + 1;
    case 'N':
        return sizeof(double);
    case 'I':
    case 'W':
        return 4;
    case 'S':
    case 'U':
        return 2;
    default:
        GenerateException("Invalid character type", kRangeClass);
    }
}

// The letter test is shared by lines and formats; className names the class that the exception is
// reported for.
void CheckType(char cType, const char* className)
{
    if (!QmIsFormatDataType(cType))
        GenerateException("Invalid character type", className);
}

// Folds ASCII letters without consulting the locale. Bytes outside 'a' to 'z', accented letters
// among them, come back unchanged, so they stay case sensitive even in a comparison without regard
// to case.
char Upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// strcmp's sign over unsigned bytes, optionally without regard to case.
int CompareText(const char* a, const char* b, bool bCaseSensitive)
{
    // The casts to unsigned char keep bytes above 127 after the ASCII letters even where char is
    // signed. Folding to upper case also moves letters relative to punctuation: '_' (95) sorts
    // before 'a' (97) when case counts, but after it once 'a' has become 'A' (65).
    for (;; ++a, ++b) {
        const unsigned char ca = static_cast<unsigned char>(bCaseSensitive ? *a : Upper(*a));
        const unsigned char cb = static_cast<unsigned char>(bCaseSensitive ? *b : Upper(*b));
        if (ca != cb)
            return ca < cb ? -1 : 1;
        // Both bytes are equal here, so one NUL means that both texts ended. A shorter text has
        // already lost above: for "AB" against "ABC" the NUL is less than 'C', which gives -1.
        if (ca == '\0')
            return 0;
    }
}

bool BeginsWithNoCase(const char* text, const char* prefix)
{
    // A text shorter than the prefix is not read past its end, because its NUL differs from the
    // prefix character at that place and the loop returns.
    for (; *prefix; ++text, ++prefix)
        if (Upper(*text) != Upper(*prefix))
            return false;
    return true;
}

// The one place that gives the range kinds their meaning, for numbers and, through the signs
// passed by Contains, for texts. SingleValue looks at low alone and ignores high.
template <class T>
bool InRange(const T& v, const T& low, const T& high, QmFormatRange::RangeKind kind)
{
    switch (kind) {
    case QmFormatRange::SingleValue:
        return v == low;
    case QmFormatRange::Closed:
        return low <= v && v <= high;
    case QmFormatRange::HighExcluded:
        return low <= v && v < high;
    case QmFormatRange::LowExcluded:
        return low < v && v <= high;
    case QmFormatRange::Open:
        return low < v && v < high;
    }
    return false;
}

// Copies the bytes instead of casting the pointer, since neither a caller's buffer nor the
// unsigned char bound arrays need be aligned for T.
template <class T>
T Read(const void* p)
{
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

template <class T>
bool InRangeAt(const void* v, const void* low, const void* high, QmFormatRange::RangeKind kind)
{
    return InRange(Read<T>(v), Read<T>(low), Read<T>(high), kind);
}

// T selects the QmFormatRange constructor and with it the type letter that is stored: double gives
// 'N', QmLong 'I', QmULong 'W', QmShort 'S' and QmUShort 'U'. The low text is converted even when
// it is empty; an empty high text skips the conversion and leaves 0.
template <class T>
std::unique_ptr<QmFormatRange> ConvertedRange(const char* sLow, const char* sHigh,
                                              QmFormatRange::RangeKind kind)
{
    T low = 0;
    T high = 0;
    QmConvertValue(low, sLow, true);
    if (*sHigh)
        QmConvertValue(high, sHigh, true);
    return std::make_unique<QmFormatRange>(low, high, kind);
}

}  // namespace

// Lower-case letters are refused. The same six letters are switched on in ValueSize, Contains,
// SetAllRanges, AddRange and GetIsInFormatLine, so a new type has to be added in those places too.
bool QmIsFormatDataType(char cType)
{
    return cType == 'A' || cType == 'I' || cType == 'N' || cType == 'S' || cType == 'U' ||
           cType == 'W';
}

// ---- QmFormatRange ----

QmFormatRange::QmFormatRange(const char* sLow, const char* sHigh, RangeKind kind)
{
    // The null tests come first in the condition so that strlen is not reached with a null
    // pointer. The length limit then guarantees that each text and its NUL fit in the bound
    // arrays.
    QM_TRY
    {
        if (!sLow || !sHigh || std::strlen(sLow) > kMaxText || std::strlen(sHigh) > kMaxText)
            GenerateException("Invalid format range", kRangeClass);
        std::memcpy(m_low, sLow, std::strlen(sLow) + 1);
        std::memcpy(m_high, sHigh, std::strlen(sHigh) + 1);
        m_kind = kind;
        m_dataType = 'A';
    }
    QM_CATCH("QmFormatRange(char*, char*)", kRangeClass)
}

QmFormatRange::QmFormatRange(double low, double high, RangeKind kind)
{
    Init(&low, &high, sizeof low, kind, 'N');
}

QmFormatRange::QmFormatRange(QmLong low, QmLong high, RangeKind kind)
{
    Init(&low, &high, sizeof low, kind, 'I');
}

QmFormatRange::QmFormatRange(QmULong low, QmULong high, RangeKind kind)
{
    Init(&low, &high, sizeof low, kind, 'W');
}

QmFormatRange::QmFormatRange(QmShort low, QmShort high, RangeKind kind)
{
    Init(&low, &high, sizeof low, kind, 'S');
}

QmFormatRange::QmFormatRange(QmUShort low, QmUShort high, RangeKind kind)
{
    Init(&low, &high, sizeof low, kind, 'U');
}

QmFormatRange::~QmFormatRange() = default;

// size has to agree with ValueSize(cType), because GetLow and Contains later decide from the
// letter how many bytes to read back. The rest of each array keeps its initial zeros.
void QmFormatRange::Init(const void* pLow, const void* pHigh, QmULong size, RangeKind kind,
                         char cType)
{
    std::memcpy(m_low, pLow, size);
    std::memcpy(m_high, pHigh, size);
    m_kind = kind;
    m_dataType = cType;
}

// The stored bytes are copied without conversion, so cType must be the range's own type. ValueSize
// is called before the branch, which makes an unknown letter raise before anything is written to
// pOut.
void QmFormatRange::GetLow(void* pOut, char cType) const
{
    QM_TRY
    {
        if (!pOut)
            GenerateException("Null buffer", kRangeClass);
        const QmULong size = ValueSize(cType);
        if (cType == 'A')
            std::memcpy(pOut, m_low, std::strlen(reinterpret_cast<const char*>(m_low)) + 1);
        else
            std::memcpy(pOut, m_low, size);
    }
    QM_CATCH("GetLow()", kRangeClass)
}

// A value of another type is a plain miss and not an error, so a line may hold ranges of mixed
// types and those that do not fit are passed over.
bool QmFormatRange::Contains(const void* pValue, char cType, bool bCaseSensitive) const
{
    QM_TRY
    {
        if (!pValue || cType != m_dataType)
            return false;
        switch (m_dataType) {
        // CompareText gives the sign of value minus bound, and negating it puts the bound on the
        // right side of 0. With "B" in "A-C", toLow is 1 and toHigh is -1, so InRange tests 0
        // against -1 and 1 and finds it inside. With "A" in "A<-C", toLow is 0 and the strict test
        // 0 < 0 fails.
        case 'A': {
            const char* v = static_cast<const char*>(pValue);
            const int toLow = CompareText(v, reinterpret_cast<const char*>(m_low), bCaseSensitive);
            const int toHigh =
                CompareText(v, reinterpret_cast<const char*>(m_high), bCaseSensitive);
            // Compare the signs against 0 as if they were the value against low and high.
            return InRange(0, -toLow, -toHigh, m_kind);
        }
        // Doubles are compared exactly, with no tolerance, so a single value matches just the
        // double that its text converts to. A NaN fails the comparisons and lies in no range.
        case 'N':
            return InRangeAt<double>(pValue, m_low, m_high, m_kind);
        case 'I':
            return InRangeAt<QmLong>(pValue, m_low, m_high, m_kind);
        case 'W':
            return InRangeAt<QmULong>(pValue, m_low, m_high, m_kind);
        case 'S':
            return InRangeAt<QmShort>(pValue, m_low, m_high, m_kind);
        case 'U':
            return InRangeAt<QmUShort>(pValue, m_low, m_high, m_kind);
        default:
            GenerateException("Invalid character type", kRangeClass);
        }
    }
    QM_CATCH("Contains()", kRangeClass)
}

// ---- QmFormatLine ----

QmFormatLine::QmFormatLine(const char* sValue, const char* sLabel, char cType) : m_dataType(cType)
{
    // m_dataType is set in the initializer list so that the line has a type even when both texts
    // are null and SetValue is skipped. A label without a value string does go through SetValue
    // and gets the blank range.
    QM_TRY
    {
        if (sValue || sLabel)
            SetValue(sValue, cType);
        SetLabel(sLabel);
    }
    QM_CATCH("QmFormatLine()", kLineClass)
}

QmFormatLine::QmFormatLine(const QmFormatLine& other) : m_dataType(other.m_dataType)
{
    QM_TRY
    {
        Copy(other);
    }
    QM_CATCH("QmFormatLine(const QmFormatLine&)", kLineClass)
}

QmFormatLine& QmFormatLine::operator=(const QmFormatLine& other)
{
    QM_TRY
    {
        if (this != &other)
            Copy(other);
        return *this;
    }
    QM_CATCH("operator=()", kLineClass)
}

QmFormatLine::~QmFormatLine() = default;

// The three locals are filled before a member is assigned, so an exception while they are being
// copied leaves this line as it was.
void QmFormatLine::Copy(const QmFormatLine& other)
{
    QM_TRY
    {
        if (this == &other)
            return;
        Ranges ranges(other.m_ranges);
        QmString value(other.m_valueString);
        QmString label(other.m_label);
        m_ranges = std::move(ranges);
        m_valueString = value;
        m_label = label;
        m_dataType = other.m_dataType;
    }
    QM_CATCH("Copy()", kLineClass)
}

// Parsing goes into a local list, so an invalid piece raises while the old ranges are still in
// place. Value string, ranges and type are then replaced together, since the ranges make sense
// only with the type they were parsed in.
void QmFormatLine::SetValue(const char* sValue, char cType)
{
    QM_TRY
    {
        const QmString value(sValue);
        Ranges ranges;
        SetAllRanges(ranges, value, cType);
        DeleteAllRanges();
        m_ranges = std::move(ranges);
        m_valueString = value;
        m_dataType = cType;
    }
    QM_CATCH("SetValue()", kLineClass)
}

void QmFormatLine::SetLabel(const char* sLabel)
{
    QM_TRY
    {
        m_label = sLabel ? sLabel : "";
    }
    QM_CATCH("SetLabel()", kLineClass)
}

void QmFormatLine::SetValueString(const char* sValue)
{
    QM_TRY
    {
        m_valueString = sValue ? sValue : "";
    }
    QM_CATCH("SetValueString()", kLineClass)
}

void QmFormatLine::DeleteAllRanges()
{
    QM_TRY
    {
        while (!m_ranges.empty())
            m_ranges.pop_back();
    }
    QM_CATCH("DeleteAllRanges()", kLineClass)
}

// Adds to the list it is given and does not clear it; SetValue passes an empty one. The order of
// the tests matters: the empty string comes first, then the fully quoted string, and only what is
// left is split at commas.
void QmFormatLine::SetAllRanges(Ranges& ranges, const QmString& sValue, char cType)
{
    QM_TRY
    {
        const QmULong length = sValue.GetLength();
        if (length == 0) {
            // The blank range labels the type's missing value.
            CheckType(cType, kLineClass);
            // No default is needed, because CheckType has already refused letters other than these
            // six.
            switch (cType) {
            case 'A':
                ranges.push_back(new QmFormatRange("", "", QmFormatRange::SingleValue));
                break;
            case 'I':
                // The lowest 32-bit value is written as a subtraction because 2147483648 does not
                // fit in a 32-bit int, so a negated literal would have another type.
                ranges.push_back(new QmFormatRange(QmLong(-2147483647 - 1), QmLong(-2147483647 - 1),
                                                   QmFormatRange::SingleValue));
                break;
            case 'N':
                // Matched with ==, so a value counts as missing when it is exactly this double; a
                // nearby large negative number does not.
                ranges.push_back(new QmFormatRange(-1e30, -1e30, QmFormatRange::SingleValue));
                break;
            case 'S':
                // The casts pick the QmShort constructor. A plain -32768 is an int, which would
                // not select the overload that stores the letter 'S'.
                ranges.push_back(new QmFormatRange(QmShort(-32768), QmShort(-32768),
                                                   QmFormatRange::SingleValue));
                break;
            case 'U':
                // The unsigned types have no negative value to set aside, so the blank range of
                // 'U' and 'W' also takes in a real 0.
                ranges.push_back(
                    new QmFormatRange(QmUShort(0), QmUShort(0), QmFormatRange::SingleValue));
                break;
            case 'W':
                ranges.push_back(
                    new QmFormatRange(QmULong(0), QmULong(0), QmFormatRange::SingleValue));
                break;
            }
            return;
        }
        const char* text = sValue.GetCString();
        if (length > 2 && text[0] == '"' && text[length - 1] == '"') {
            // One exact value: what lies between the quotes has no range syntax.
            const QmString exact = sValue.GetSubstring(1, static_cast<QmLong>(length) - 2);
            // Calling the overload with two bounds directly skips the search for '-'. For type 'A'
            // the quoted string "1-5" therefore matches the text 1-5, whereas without quotes it
            // would be a range from 1 to 5.
            AddRange(ranges, exact, exact, cType, QmFormatRange::SingleValue);
            return;
        }
        QmULong start = 0;
        while (start <= length) {
            // For "1-5,9" the comma is found at 3, giving the piece "1-5", and start moves to 4.
            // The next search finds none, so end is the length 5 and the last piece is "9".
            QmLong comma = sValue.Find(',', start);
            const QmULong end = comma < 0 ? length : static_cast<QmULong>(comma);
            // Empty pieces (",," or a trailing ',') give no range.
            if (end > start)
                AddRange(ranges, sValue.GetSubstring(start, static_cast<QmLong>(end - start)),
                         cType);
            // Steps over the comma. After the last piece end equals length, so start becomes
            // length + 1 and the loop stops. With a trailing comma start equals length, which
            // allows one more pass that finds an empty piece and adds nothing.
            start = end + 1;
        }
    }
    QM_CATCH("SetAllRanges()", kLineClass)
}

// The first '-' separates the bounds, and later ones belong to the high text: "a-b-c" runs from
// "a" to "b-c". A dash at either end is refused before the characters beside it are read, so dash
// - 1 and dash + 1 stay inside the text. For "1<-<5" the dash is at 2; low is the first 1
// character, high starts at 4, and the kind is Open.
void QmFormatLine::AddRange(Ranges& ranges, const char* sRange, char cType)
{
    QM_TRY
    {
        if (!sRange)
            GenerateException("Invalid range", kLineClass);
        const QmString range(sRange);
        const QmLong dash = range.Find('-');
        if (dash < 0) {
            // Both bounds get the same text. For a single value the high one is not compared, but
            // it is still converted and stored.
            AddRange(ranges, sRange, sRange, cType, QmFormatRange::SingleValue);
            return;
        }
        const QmLong length = static_cast<QmLong>(range.GetLength());
        if (dash == 0 || dash == length - 1)
            GenerateException("Invalid range", kLineClass);
        const bool lowExcluded = sRange[dash - 1] == '<';
        const bool highExcluded = sRange[dash + 1] == '<';
        const QmString low = range.GetSubstring(0, lowExcluded ? dash - 1 : dash);
        const QmString high =
            range.GetSubstring(static_cast<QmULong>(dash + (highExcluded ? 2 : 1)));
        QmFormatRange::RangeKind kind = QmFormatRange::Closed;
        if (lowExcluded)
            kind = highExcluded ? QmFormatRange::Open : QmFormatRange::LowExcluded;
        else if (highExcluded)
            kind = QmFormatRange::HighExcluded;
        AddRange(ranges, low, high, cType, kind);
    }
    QM_CATCH("CreateRange(char* sRange)", kLineClass)
}

// The bounds are not put in order: "9-1" is accepted and gives a range that contains nothing. The
// new range stays with the unique_ptr until push_back has succeeded and is released only then, so
// it is freed if push_back throws and is not deleted twice afterwards.
void QmFormatLine::AddRange(Ranges& ranges, const char* sLow, const char* sHigh, char cType,
                            QmFormatRange::RangeKind kind)
{
    QM_TRY
    {
        std::unique_ptr<QmFormatRange> range;
        if (!sLow || !sHigh)
            GenerateException("Invalid format range", kLineClass);
        switch (cType) {
        case 'A':
            range = std::make_unique<QmFormatRange>(sLow, sHigh, kind);
            break;
        case 'N':
            range = ConvertedRange<double>(sLow, sHigh, kind);
            break;
        case 'I':
            range = ConvertedRange<QmLong>(sLow, sHigh, kind);
            break;
        case 'W':
            range = ConvertedRange<QmULong>(sLow, sHigh, kind);
            break;
        case 'S':
            range = ConvertedRange<QmShort>(sLow, sHigh, kind);
            break;
        case 'U':
            range = ConvertedRange<QmUShort>(sLow, sHigh, kind);
            break;
        default:
            GenerateException("Invalid character type", kLineClass);
        }
        ranges.push_back(range.get());
        range.release();
    }
    QM_CATCH("CreateRange(char* sLow, char* sHigh)", kLineClass)
}

// Adds to the present ranges and leaves the value string and the line's type alone. A range whose
// cType differs from the type later asked for is simply not matched.
void QmFormatLine::CreateRange(const char* sRange, char cType)
{
    QM_TRY
    {
        AddRange(m_ranges, sRange, cType);
    }
    QM_CATCH("CreateRange(char* sRange)", kLineClass)
}

void QmFormatLine::CreateRange(const char* sLow, const char* sHigh, char cType,
                               QmFormatRange::RangeKind kind)
{
    QM_TRY
    {
        AddRange(m_ranges, sLow, sHigh, cType, kind);
    }
    QM_CATCH("CreateRange(char* sLow, char* sHigh)", kLineClass)
}

// Takes the empty-string path of SetAllRanges, so the blank range is added beside the ranges
// already there; call DeleteAllRanges first to have it alone.
void QmFormatLine::CreateBlankRange(char cType)
{
    QM_TRY
    {
        SetAllRanges(m_ranges, QmString(), cType);
    }
    QM_CATCH("CreateBlankRange()", kLineClass)
}

// Text for a numeric type is converted once, before the loop, so the ranges are given binary
// values whichever form the caller used. For type 'A' bValueIsText makes no difference, as the
// text already is the binary form, and leading blanks are compared like other characters.
bool QmFormatLine::GetIsInFormatLine(const void* pValue, char cType, bool bValueIsText,
                                     bool bLeadingBlanksAllowed, bool bCaseSensitive) const
{
    QM_TRY
    {
        if (!pValue)
            return false;
        CheckType(cType, kLineClass);
        const void* value = pValue;
        unsigned char converted[sizeof(double)] = {};
        if (bValueIsText && cType != 'A') {
            const char* text = static_cast<const char*>(pValue);
            // Decided before the conversion, so a leading blank means "not in this line" whatever
            // QmConvertValue would do with it. The test looks for a space and not for a tab.
            if (!bLeadingBlanksAllowed && text[0] == ' ')
                return false;
            // CheckType and the test for 'A' leave just these five letters. The variable must have
            // the exact type of the letter, because Contains reads that many bytes back from
            // converted, which is sized for double, the largest of them.
            switch (cType) {
            case 'N': {
                double v = 0;
                QmConvertValue(v, text, bLeadingBlanksAllowed);
                std::memcpy(converted, &v, sizeof v);
                break;
            }
            case 'I': {
                QmLong v = 0;
                QmConvertValue(v, text, bLeadingBlanksAllowed);
                std::memcpy(converted, &v, sizeof v);
                break;
            }
            case 'W': {
                QmULong v = 0;
                QmConvertValue(v, text, bLeadingBlanksAllowed);
                std::memcpy(converted, &v, sizeof v);
                break;
            }
            case 'S': {
                QmShort v = 0;
                QmConvertValue(v, text, bLeadingBlanksAllowed);
                std::memcpy(converted, &v, sizeof v);
                break;
            }
            case 'U': {
                QmUShort v = 0;
                QmConvertValue(v, text, bLeadingBlanksAllowed);
                std::memcpy(converted, &v, sizeof v);
                break;
            }
            }
            // Points into a local array, which is enough because the value is used no later than
            // the loop below.
            value = converted;
        }
        for (const QmFormatRange* range : m_ranges)
            if (range->Contains(value, cType, bCaseSensitive))
                return true;
        return false;
    }
    QM_CATCH("GetIsInFormatLine()", kLineClass)
}

// ---- QmFormat ----

QmFormat::QmFormat() = default;

// The members first take the defaults from the class, and LoadFormat then replaces them.
QmFormat::QmFormat(const char* sFormatName, const char* sDictionaryFile, char cType)
{
    QM_TRY
    {
        LoadFormat(sDictionaryFile, sFormatName, cType);
    }
    QM_CATCH("QmFormat(char *sFormatName, char *sFileName)", kFormatClass)
}

QmFormat::QmFormat(const QmFormat& other)
{
    QM_TRY
    {
        *this = other;
    }
    QM_CATCH("QmFormat(const QmFormat&)", kFormatClass)
}

// Lines and name are copied into locals before the members change, so a failure in those copies
// leaves the format intact. LoadFormat and Read rely on this for their final assignment.
QmFormat& QmFormat::operator=(const QmFormat& other)
{
    QM_TRY
    {
        if (this == &other)
            return *this;
        Lines lines(other.m_lines);
        const QmString name(other.m_name);
        m_lines = std::move(lines);
        m_name = name;
        m_dataType = other.m_dataType;
        m_caseSensitive = other.m_caseSensitive;
        m_editableByUser = other.m_editableByUser;
        return *this;
    }
    QM_CATCH("operator=()", kFormatClass)
}

QmFormat::~QmFormat() = default;

// The caller owns the returned object and must delete it. A class derived from QmFormat has to
// override this, or its clone will be a plain QmFormat.
QmFormat* QmFormat::Clone() const
{
    QM_TRY
    {
        return new QmFormat(*this);
    }
    QM_CATCH("Clone()", kFormatClass)
}

// The bracket is removed here because Read passes on the tail of a section name: "[Format=Age]"
// arrives as "Age]" and is stored as "Age".
void QmFormat::SetName(const char* sName)
{
    QM_TRY
    {
        QmString name(sName);
        if (name.EndsWith(']'))
            name.Truncate(name.GetLength() - 1);
        m_name = name;
    }
    QM_CATCH("SetName()", kFormatClass)
}

// LoadFormat looks up the format's section by this text. Read recognises the same name with its
// opening bracket through kSectionPrefix, so the two spellings must change together.
QmString QmFormat::CreateFormatHeader() const
{
    QM_TRY
    {
        QmString header("Format=");
        header << m_name;
        return header;
    }
    QM_CATCH("CreateFormatHeader()", kFormatClass)
}

// The position is checked before the line is built, so a bad one raises without parsing. The line
// takes the format's type, which keeps the two in agreement. As in AddRange, the unique_ptr gives
// up the line only after the list has accepted it.
void QmFormat::AddLine(const char* sValue, const char* sLabel, QmLong lPosition)
{
    QM_TRY
    {
        const QmLong count = GetLineCount();
        if (lPosition > count)
            GenerateException("Index %d out of range; array is from %d to %d", "QmVector",
                              static_cast<int>(lPosition), 0, static_cast<int>(count) - 1);
        std::unique_ptr<QmFormatLine> line(new QmFormatLine(sValue, sLabel, m_dataType));
        if (lPosition < 0)
            m_lines.push_back(line.get());
        else
            m_lines.insert(m_lines.begin() + lPosition, line.get());
        line.release();
    }
    QM_CATCH("AddLine(char *sValue, char *sLabel)", kFormatClass)
}

// Section order becomes line order, and so decides which line wins when ranges overlap. One value
// string that cannot be parsed ends the whole read with an exception; both callers pass the list
// of a local format, so their own lines are not touched.
void QmFormat::ReadLines(Lines& lines, QmIniSection& section, char cType)
{
    QM_TRY
    {
        const QmLong count = section.GetNumLines();
        for (QmLong i = 0; i < count; ++i) {
            // The key of the entry is the value string and its value is the label, so an entry
            // with key 1-5 and value Low labels the values 1 to 5 as Low.
            QmIniLine* iniLine = section.GetLine(i);
            std::unique_ptr<QmFormatLine> line(
                new QmFormatLine(iniLine->GetKey(), iniLine->GetValue(), cType));
            lines.push_back(line.get());
            line.release();
        }
    }
    QM_CATCH("ReadLines()", kFormatClass)
}

// The name is set first, since the stored form without ']' is the key for the lookups that follow.
// The type must be known before ReadLines, which parses bounds in that type. Everything is
// gathered in a local format and assigned last, so an exception on the way leaves this one
// unchanged.
void QmFormat::LoadFormat(const char* sDictionaryFile, const char* sFormatName, char cType)
{
    QM_TRY
    {
        QmFormat loaded;
        loaded.SetName(sFormatName);
        const char* name = loaded.GetName();
        QmIniFile file(sDictionaryFile, false, true);

        char type = cType;
        const QmLong typeIndex = file.GetSectionIndex("FormatDataType");
        if (typeIndex >= 0) {
            // Just the first character of the entry counts, so "Numeric" would select 'N'. It must
            // be upper case, or CheckType raises.
            const QmString value(file.GetSection(typeIndex)->GetString(name, ""));
            if (!value.IsEmpty())
                type = value.GetCharAt(0);
        }
        CheckType(type, kFormatClass);
        loaded.m_dataType = type;
        const QmLong caseIndex = file.GetSectionIndex("FormatCaseSensitivity");
        if (caseIndex >= 0)
            loaded.m_caseSensitive = file.GetSection(caseIndex)->GetBool(name, true);
        const QmLong editableIndex = file.GetSectionIndex("FormatEditableByUser");
        if (editableIndex >= 0)
            loaded.m_editableByUser = file.GetSection(editableIndex)->GetBool(name, true);

        const QmLong formatIndex = file.GetSectionIndex(loaded.CreateFormatHeader());
        if (formatIndex >= 0)
            ReadLines(loaded.m_lines, *file.GetSection(formatIndex), type);
        *this = loaded;
    }
    QM_CATCH("LoadFormat()", kFormatClass)
}

// Accepts a section name with or without the "Format=" part, the prefix being matched without
// regard to case. "[format=Age]" loses its first 8 characters and "[Age]" its first one; SetName
// then drops the closing bracket, and both give "Age". The three optional sections are looked up
// by that name.
void QmFormat::Read(QmIniSection& section, char cType, QmIniSection* pCaseSection,
                    QmIniSection* pEditableSection, QmIniSection* pDataTypeSection)
{
    QM_TRY
    {
        QmFormat read;
        const char* sectionName = section.GetName() ? section.GetName() : "";
        if (BeginsWithNoCase(sectionName, kSectionPrefix))
            read.SetName(sectionName + std::strlen(kSectionPrefix));
        else
            read.SetName(sectionName[0] == '[' ? sectionName + 1 : sectionName);
        const char* name = read.GetName();

        char type = cType;
        if (pDataTypeSection) {
            // An entry in the data-type section overrides cType; an absent or empty one leaves the
            // caller's letter in force.
            const QmString value(pDataTypeSection->GetString(name, ""));
            if (!value.IsEmpty())
                type = value.GetCharAt(0);
        }
        CheckType(type, kFormatClass);
        read.m_dataType = type;
        read.m_caseSensitive = pCaseSection ? pCaseSection->GetBool(name, true) : true;
        read.m_editableByUser = pEditableSection ? pEditableSection->GetBool(name, true) : true;
        ReadLines(read.m_lines, section, type);
        *this = read;
    }
    QM_CATCH("Read()", kFormatClass)
}

// The order of lines settles overlaps: with "1-5" before "5-9", the value 5 gives index 0. The
// format's own type and case flag are passed down, so the value must be in m_dataType's form
// unless it is text.
QmLong QmFormat::GetIndexFromValue(const void* pValue, bool bValueIsText,
                                   bool bLeadingBlanksAllowed) const
{
    QM_TRY
    {
        const QmLong count = GetLineCount();
        for (QmLong i = 0; i < count; ++i)
            if (m_lines[i]->GetIsInFormatLine(pValue, m_dataType, bValueIsText,
                                              bLeadingBlanksAllowed, m_caseSensitive))
                return i;
        return -1;
    }
    QM_CATCH("GetIndexFromValue()", kFormatClass)
}

// The case flag that governs text values also governs labels. Whole labels are compared, so a
// prefix does not match, and of two lines with the same label the first is returned.
QmLong QmFormat::GetIndexFromLabel(const char* sLabel) const
{
    QM_TRY
    {
        if (!sLabel)
            return -1;
        const QmLong count = GetLineCount();
        for (QmLong i = 0; i < count; ++i)
            if (CompareText(m_lines[i]->GetLabel(), sLabel, m_caseSensitive) == 0)
                return i;
        return -1;
    }
    QM_CATCH("GetIndexFromLabel()", kFormatClass)
}

// The buffer is both input and output, so the line has to be found before the label is copied over
// the value. The label is cut to fit: "Female" in a buffer of 4 bytes becomes "Fem", and the
// caller gets no other sign of the cut.
QmLong QmFormat::Format(char* buffer, QmULong uSize, bool bValueIsText,
                        bool bLeadingBlanksAllowed) const
{
    QM_TRY
    {
        if (!buffer)
            GenerateException("Null buffer", kFormatClass);
        if (bValueIsText || m_dataType == 'A') {
            // Proves that the text ends inside the buffer before the comparisons run along it to
            // its NUL. Refusing a size of 0 also keeps the unsigned uSize - 1 below from wrapping
            // round.
            if (uSize == 0 || !std::memchr(buffer, '\0', uSize))
                GenerateException("The value is not terminated within the buffer of %u bytes",
                                  kFormatClass, static_cast<unsigned>(uSize));
        } else if (uSize < ValueSize(m_dataType)) {
            // A binary number needs its full width, for example 8 bytes for type 'N', even if the
            // label that replaces it is shorter.
            GenerateException("A buffer of %u bytes cannot hold a value of type '%c'", kFormatClass,
                              static_cast<unsigned>(uSize), m_dataType);
        }
        const QmLong index = GetIndexFromValue(buffer, bValueIsText, bLeadingBlanksAllowed);
        if (index < 0)
            return -1;
        const char* label = m_lines[index]->GetLabel();
        std::size_t length = std::strlen(label);
        if (length > uSize - 1)
            length = uSize - 1;
        std::memcpy(buffer, label, length);
        buffer[length] = '\0';
        return index;
    }
    QM_CATCH("Format()", kFormatClass)
}

// Not an exact inverse of Format: if "1-5" is labelled Low, the value 3 formats to Low, but Low
// gives back 1. A null or unknown label returns false and leaves pOut untouched.
bool QmFormat::UnFormat(const char* sLabel, void* pOut) const
{
    QM_TRY
    {
        if (!pOut)
            GenerateException("Null buffer", kFormatClass);
        const QmLong index = GetIndexFromLabel(sLabel);
        if (index < 0)
            return false;
        m_lines[index]->GetRange(0).GetLow(pOut, m_dataType);
        return true;
    }
    QM_CATCH("UnFormat()", kFormatClass)
}
