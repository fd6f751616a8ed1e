/*
 * Checks a text filter's picture, applies it in either direction, and loads and stores the
 * filter's two texts. Filter and FilterValue settle the missing string first and hand the rest to
 * Evaluate, which runs one Evaluator over a copy of the picture with a closing '}' added: with
 * picture "##-##", "1234" becomes "12-34" and back. The Evaluator walks the picture recursively,
 * advancing a single value position and collecting the output, and reports a mismatch as an
 * exception that Optional may catch to try the picture without its optional part. It relies on
 * SyntaxCheck, which SetPictureString and both Read methods run before a picture is stored.
 */
#include "records/QmStringFilter.h"

#include <cstring>
#include <vector>

#include "foundation/QmException.h"
#include "foundation/QmIniSection.h"
#include "foundation/QmMemory.h"
#include "foundation/QmProgressInterface.h"
#include "foundation/io/QmStreamInterface.h"

namespace {

constexpr const char* kClass = "QmStringFilter";
// Write puts this number in the header and Read accepts no other, so a change of the stored form
// needs a new value here.
constexpr QmShort kStreamVersion = 402;
// Shared by the check and the evaluation. Both stop adding digits once a count exceeds it, so the
// largest number formed is 65535 * 10 + 9 = 655359, which fits a 32-bit long.
constexpr long kMaxRepeat = 65535;

// The first six codes come from SyntaxCheck and RepeatSyntax, the last two from Evaluator::Fail.
// The numbers are part of the interface described in the header, so they must stay as they are.
enum : char {
    kEmptyPicture = 1,
    kUnsupportedOption = 2,
    kGroupSyntax = 3,
    kLiteralSequence = 4,
    kOptionalSyntax = 5,
    kRepeatSyntax = 6,
    kFilterError = 7,
    kUnfilterError = 8
};

// Runs f as one progress operation. Any exception is first reported as a failed operation and then
// passed on unchanged, so the caller's QM_CATCH still sees the original one.
template <class F>
void WithProgress(QmProgressInterface& progress, F f)
{
    progress.ResetPosition();
    try {
        f();
        progress.SetPosition(progress.GetMaximum());
        progress.OperationSucceeded();
    } catch (...) {
        progress.OperationFailed();
        throw;
    }
}

// Owns the buffer used by the stream reads and frees it on every way out, also when a read or the
// picture check raises. Copying is deleted because two owners would free the same pointer.
struct StreamText {
    char* p = nullptr;
    StreamText() = default;
    StreamText(const StreamText&) = delete;
    StreamText& operator=(const StreamText&) = delete;
    ~StreamText() { FreeMemory(p); }
};

// This test and the two below compare with ASCII ranges, so the process locale has no influence:
// an accented letter is not a letter for '?' or '&', and Upper returns it as it is.
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char Upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsValueChar(char c)
{
    return c == '#' || c == '?' || c == '&' || c == '@' || c == '!';
}

// Whether the picture character at i is a literal made by ';', reading escapes from the left as
// the evaluation does: a ';' that is itself escaped escapes nothing (";;" is a literal ';'), so
// the character is escaped when an odd number of ';' stand right before it.
bool IsEscaped(const char* picture, int i)
{
    int semicolons = 0;
    while (i - semicolons > 0 && picture[i - semicolons - 1] == ';')
        ++semicolons;
    return semicolons % 2 == 1;
}

// One evaluation of a picture (with its closing '}' appended) against a value or a text.
// Positions are plain ints: a picture or value of any length is walked without wrapping.
class Evaluator {
public:
    // Keeps bare pointers into both strings, which must outlive the object and stay unchanged
    // during Run. An Evaluator serves for one Run, since value position and output are not reset.
    Evaluator(const QmString& picture, const QmString& value, bool bUnfilter)
        : m_picture(picture.GetCString()), m_pictureLength(static_cast<int>(picture.GetLength())),
          m_value(value.GetCString()), m_valueLength(static_cast<int>(value.GetLength())),
          m_unfilter(bUnfilter)
    {}

    void Run()
    {
        int position = 0;
        Level(position);
    }
    // Run succeeds as soon as the picture is used up, even if characters of the value remain, so
    // the caller has to ask this afterwards: "##" against "123" leaves the "3".
    bool ValueLeft() const { return m_valuePosition < m_valueLength; }
    const QmString& Output() const { return m_output; }

private:
    // Raises a QmStringException, the type that Optional catches; a mismatch raised as another
    // type would not lead to the attempt without the optional part.
    [[noreturn]] void Fail() const
    {
        if (m_unfilter)
            GenerateStringException("Unfilter Error", kClass, kUnfilterError);
        GenerateStringException("Filter Error", kClass, kFilterError);
    }
    const char* Name(const char* filterName, const char* unfilterName) const
    {
        return m_unfilter ? unfilterName : filterName;
    }

    // Evaluates from position up to the '}' that ends this level, and steps past that '}'
    // unless it is the picture's last character.
    void Level(int& position)
    {
        QM_TRY
        {
            for (;;) {
                if (position >= m_pictureLength)
                    Fail();
                switch (m_picture[position]) {
                case '*':
                    Repeat(position);
                    break;
                case '[':
                    Optional(position);
                    break;
                // Reached when the optional part was used and its contents have been evaluated;
                // the bracket itself yields nothing. When the part is skipped, evaluation resumes
                // behind this character.
                case ']':
                    ++position;
                    break;
                case '{':
                    ++position;
                    Level(position);
                    break;
                case '}':
                    // The last '}' is left in place because Optional may have run from inside a
                    // group to the end of the picture. Each level still open then finds this same
                    // '}' and returns too.
                    if (position != m_pictureLength - 1)
                        ++position;
                    return;
                default:
                    Single(position);
                    break;
                }
            }
        }
        QM_CATCH(Name("FilterExpression()", "UnfilterExpression()"), kClass)
    }

    // The optional part is used when the rest of the picture then fits, and skipped otherwise.
    // Inside a group the level ends at the group's '}', and the picture goes on after it: that
    // must fit as well, or a value the text left the part out of would be shown with it and
    // fail further on. The groups around an optional part are plain ones (the check keeps it
    // out of repeats), so their callers have nothing left to do but end at the closing '}'.
    void Optional(int& position)
    {
        // Saves the state to return to if the attempt fails. With picture "{#[-#]}#", the value
        // "123" fits with the part and gives "1-23". For "12" the part takes the "2" and the final
        // '#' finds nothing, so output and position go back to just after "1", and the final '#'
        // takes the "2", giving "12".
        const QmULong outputLength = m_output.GetLength();
        const int valuePosition = m_valuePosition;
        int rest = position + 1;
        try {
            do
                Level(rest);
            while (rest != m_pictureLength - 1);
            position = rest;
        } catch (QmStringException&) {
            m_output.Truncate(outputLength);
            m_valuePosition = valuePosition;
            position = AfterFirstClose();
        }
    }

    int AfterFirstClose() const
    {
        // The search may start at the beginning of the picture because SyntaxCheck allows a single
        // optional part: the first unescaped ']' is the one that closes it.
        for (int i = 0; i < m_pictureLength; ++i)
            if (m_picture[i] == ']' && !IsEscaped(m_picture, i))
                return i + 1;
        return m_pictureLength;
    }

    // The position after the element that begins at start (a group or one character).
    int ElementEnd(int start) const
    {
        if (start >= m_pictureLength)
            return m_pictureLength;
        if (m_picture[start] == ';')
            return start + 2;
        if (m_picture[start] != '{')
            return start + 1;
        // Finds the '}' that matches the opening one, counting nested groups and stepping over
        // escaped characters: for "{#;}}" starting at 0, the '}' at 3 is a literal and the result
        // is 5.
        int depth = 0;
        for (int i = start; i < m_pictureLength; ++i) {
            if (m_picture[i] == ';') {
                ++i;
            } else if (m_picture[i] == '{') {
                ++depth;
            } else if (m_picture[i] == '}' && --depth == 0) {
                return i + 1;
            }
        }
        return m_pictureLength;
    }

    // Takes the position by value, so the caller's start stays on the element and each pass of a
    // repeat begins at the same place.
    void Element(int position)
    {
        if (position >= m_pictureLength)
            Fail();
        if (m_picture[position] == '{') {
            ++position;
            Level(position);
        } else {
            Single(position);
        }
    }

    void Repeat(int& position)
    {
        int start = position + 1;
        // Digits right after '*' belong to the count, and start ends up on the element behind
        // them: "*3#-" turns "123" into "123-". A count of 0 runs no pass.
        if (start < m_pictureLength && IsDigit(m_picture[start])) {
            QM_TRY
            {
                long count = 0;
                for (; start < m_pictureLength && IsDigit(m_picture[start]); ++start)
                    if (count <= kMaxRepeat)
                        count = count * 10 + (m_picture[start] - '0');
                if (count > kMaxRepeat)
                    Fail();
                for (long i = 0; i < count; ++i)
                    Element(start);
            }
            QM_CATCH(Name("FilterFiniteRepeat()", "UnfilterFiniteRepeat()"), kClass)
        } else {
            QM_TRY
            {
                while (m_valuePosition < m_valueLength) {
                    // One pass per element until the value is used up, so "*{#-}" turns "12" into
                    // "1-2-". If nothing is left at the start, no pass runs and the repeat still
                    // succeeds. A value that ends in the middle of a group fails, as "123" does
                    // with "*{##}".
                    const int before = m_valuePosition;
                    Element(start);
                    // A literal takes nothing from a value: repeating it would never end.
                    if (m_valuePosition == before)
                        Fail();
                }
            }
            QM_CATCH(Name("FilterInfiniteRepeat()", "UnfilterInfiniteRepeat()"), kClass)
        }
        // Element does not move start, so the repeated element is stepped over here, also when no
        // pass ran.
        position = ElementEnd(start);
    }

    void Single(int& position)
    {
        QM_TRY
        {
            const char c = m_picture[position];
            const bool valueLeft = m_valuePosition < m_valueLength;
            const char v = valueLeft ? m_value[m_valuePosition] : '\0';
            if (IsValueChar(c) && !valueLeft)
                Fail();
            switch (c) {
            case ';':
                // The character after ';' exists because SyntaxCheck refuses a picture ending in
                // ';'. Both characters are consumed here, hence the return before the common step
                // at the end.
                Literal(m_picture[position + 1], valueLeft, v);
                position += 2;
                return;
            case '#':
                if (!IsDigit(v))
                    Fail();
                Take(v);
                break;
            case '?':
                if (!IsLetter(v))
                    Fail();
                Take(v);
                break;
            case '&':
                if (!IsLetter(v))
                    Fail();
                // Upper case is applied when filtering only. Unfiltering keeps the letter as
                // typed, so the stored case is not recovered: "ab" shown through "&&" is "AB" and
                // reads back as "AB".
                Take(m_unfilter ? v : Upper(v));
                break;
            case '@':
                Take(v);
                break;
            case '!':
                Take(m_unfilter ? v : Upper(v));
                break;
            default:
                Literal(c, valueLeft, v);
                break;
            }
            ++position;
        }
        QM_CATCH(Name("FilterSingleChar()", "UnfilterSingleChar()"), kClass)
    }

    void Take(char c)
    {
        m_output += c;
        ++m_valuePosition;
    }

    // Filtering inserts a literal; unfiltering requires it in the text and drops it.
    void Literal(char c, bool valueLeft, char v)
    {
        // Filtering leaves the value position alone, which is why an endless repeat of a bare
        // literal has to be stopped in Repeat. Unfiltering does advance, so there such a repeat
        // can use up the text.
        if (!m_unfilter) {
            m_output += c;
            return;
        }
        if (!valueLeft || v != c)
            Fail();
        ++m_valuePosition;
    }

    const char* m_picture;
    int m_pictureLength;
    const char* m_value;
    int m_valueLength;
    bool m_unfilter;
    int m_valuePosition = 0;
    QmString m_output;
};

// The repeat rules of the picture check; raises code 6.
void RepeatSyntax(const char* s, int n)
{
    QM_TRY
    {
        bool groupsHaveValueChar = false;
        for (int i = 0; i < n; ++i) {
            if (s[i] != '*' || IsEscaped(s, i))
                continue;
            int q = i + 1;
            if (q >= n)
                GenerateStringException("Invalid repeat syntax", kClass, kRepeatSyntax);
            // "*65535#" passes and "*65536#" is refused. Checking inside the loop keeps a long run
            // of digits from overflowing count.
            long count = 0;
            for (; q < n && IsDigit(s[q]); ++q) {
                count = count * 10 + (s[q] - '0');
                if (count > kMaxRepeat)
                    GenerateStringException("Invalid repeat syntax", kClass, kRepeatSyntax);
            }
            if (q >= n)
                GenerateStringException("Invalid repeat syntax", kClass, kRepeatSyntax);
            const char element = s[q];
            if (element == '{') {
                // RepeatExpressionSyntax: escapes, counted repeats and groups only, closed.
                int depth = 0;
                int j = q;
                bool closed = false;
                for (; j < n; ++j) {
                    const char c = s[j];
                    // The escaped character is skipped, so ";}" does not close the group. For a
                    // '*' at the very end, s[j + 1] below is the terminating NUL, which is no
                    // digit.
                    if (c == ';') {
                        ++j;
                    } else if (c == '[' || c == ']' || (c == '*' && !IsDigit(s[j + 1]))) {
                        GenerateStringException("Invalid repeat syntax", kClass, kRepeatSyntax);
                    } else if (IsValueChar(c)) {
                        groupsHaveValueChar = true;
                    } else if (c == '{') {
                        ++depth;
                    } else if (c == '}' && --depth == 0) {
                        closed = true;
                        break;
                    }
                }
                // At most one character may follow the group's closing '}': "*2{#}-" passes,
                // "*2{#}--" does not. This also leaves room for the '}' of one enclosing group, as
                // in "{*2{#}}".
                if (!closed || !groupsHaveValueChar || n - 1 - j > 1)
                    GenerateStringException("Invalid repeat syntax", kClass, kRepeatSyntax);
            } else if (!IsValueChar(element) && q != n - 1) {
                // A literal may be repeated only as the picture's last element.
                GenerateStringException("Invalid repeat syntax", kClass, kRepeatSyntax);
            }
        }
    }
    QM_CATCH("RepeatSyntax()", kClass)
}

}  // namespace

QmStringFilter::QmStringFilter() = default;

QmStringFilter::QmStringFilter(const QmStringFilter& other) : QmFilter(other)
{
    QM_TRY
    {
        Copy(other);
    }
    QM_CATCH("QmStringFilter(const QmStringFilter&)", kClass)
}

QmStringFilter& QmStringFilter::operator=(const QmStringFilter& other)
{
    QM_TRY
    {
        Copy(other);
        return *this;
    }
    QM_CATCH("operator=()", kClass)
}

QmStringFilter::~QmStringFilter() = default;

// Both texts are copied to locals before a member changes, so a failure while copying from other
// leaves this filter as it was.
void QmStringFilter::Copy(const QmStringFilter& other)
{
    QM_TRY
    {
        if (this == &other)
            return;
        const QmString missing(other.m_missingString);
        const QmString picture(other.m_pictureString);
        m_missingString = missing;
        m_pictureString = picture;
    }
    QM_CATCH("Copy()", kClass)
}

// Returns a new heap object to which this filter keeps no pointer; the caller has to delete it.
QmFilter* QmStringFilter::Clone() const
{
    QM_TRY
    {
        return new QmStringFilter(*this);
    }
    QM_CATCH("Clone()", kClass)
}

const char* QmStringFilter::GetClassnameCString() const
{
    return kClass;
}

void QmStringFilter::SetMissingString(const char* sText)
{
    QM_TRY
    {
        if (!sText)
            GenerateException("Null pointer passed in", kClass);
        m_missingString = sText;
    }
    QM_CATCH("SetMissingString()", kClass)
}

void QmStringFilter::SetPictureString(const char* sPicture)
{
    // Null is tested here first because SyntaxCheck would report it as an empty picture with code
    // 1.
    QM_TRY
    {
        if (!sPicture)
            GenerateException("Null pointer passed in", kClass);
        SyntaxCheck(sPicture);
        m_pictureString = sPicture;
    }
    QM_CATCH("SetPictureString()", kClass)
}

void QmStringFilter::SyntaxCheck(const char* sPicture)
{
    // The rules run in a fixed order, and the first one broken decides the code: "{," raises 2 for
    // the comma, not 3 for the open group. RepeatSyntax comes last and so works on a picture whose
    // groups and optional part have already been checked.
    QM_TRY
    {
        if (!sPicture || !*sPicture)
            GenerateStringException("Empty picture string", kClass, kEmptyPicture);
        const char* s = sPicture;
        const int n = static_cast<int>(std::strlen(s));
        std::vector<int> opens, closes, optionalOpens, optionalCloses;
        for (int i = 0; i < n; ++i) {
            // A ';' is no rule's character; passing it over also reads each run of them once.
            if (s[i] == ';' || IsEscaped(s, i))
                continue;
            switch (s[i]) {
            case ',':
                GenerateStringException("Unsupported option", kClass, kUnsupportedOption);
            case '{':
                opens.push_back(i);
                break;
            case '}':
                closes.push_back(i);
                break;
            case '[':
                // Zero or one optional part is allowed, with at least one character between the
                // brackets: "[#]" passes, "[]" and "[#][#]" raise code 5.
                optionalOpens.push_back(i);
                break;
            case ']':
                optionalCloses.push_back(i);
                break;
            default:
                break;
            }
        }
        if (s[n - 1] == ';')
            GenerateStringException("Invalid literal sequence", kClass, kLiteralSequence);

        if (opens.size() != closes.size())
            GenerateStringException("Invalid group syntax", kClass, kGroupSyntax);
        for (std::size_t k = 0; k < opens.size(); ++k) {
            // The k-th '{' is paired with the k-th '}' by position, not by nesting. If each such
            // '}' comes later than its '{', the groups are balanced. The neighbour tests catch
            // empty groups that this pairing hides: in "{#{}}" the second pair is 2 and 4, but the
            // character at 3 is a '}', so it is refused.
            const int open = opens[k];
            const int close = closes[k];
            if (close <= open + 1 || s[open + 1] == '}' || s[open + 1] == ']' ||
                (s[close - 1] == '[' && !IsEscaped(s, close - 1)))
                GenerateStringException("Invalid group syntax", kClass, kGroupSyntax);
        }

        const bool noOptional = optionalOpens.empty() && optionalCloses.empty();
        const bool oneOptional = optionalOpens.size() == 1 && optionalCloses.size() == 1 &&
                                 optionalCloses[0] > optionalOpens[0] + 1;
        if (!noOptional && !oneOptional)
            GenerateStringException("Invalid optional syntax", kClass, kOptionalSyntax);

        RepeatSyntax(s, n);
    }
    QM_CATCH("SyntaxCheck()", kClass)
}

// The result replaces value only after Run and the check for leftover characters have both
// succeeded. A filter that has no picture yet evaluates just the added '}', so any non-empty value
// raises.
void QmStringFilter::Evaluate(QmString& value, bool bUnfilter) const
{
    // The closing '}' ends the outermost level; it lives in a copy, so the picture itself never
    // changes, also when evaluation fails.
    QM_TRY
    {
        QmString picture(m_pictureString);
        picture += '}';
        Evaluator evaluator(picture, value, bUnfilter);
        evaluator.Run();
        if (evaluator.ValueLeft())
            GenerateException(bUnfilter ? "Unfilter Error" : "Filter Error", kClass);
        value = evaluator.Output();
    }
    QM_CATCH("Evaluate()", kClass)
}

void QmStringFilter::Filter(QmString& value) const
{
    // An empty value bypasses the picture, so it shows as the missing string even where the
    // picture demands characters.
    QM_TRY
    {
        if (value.IsEmpty()) {
            value = m_missingString;
            return;
        }
        Evaluate(value, false);
    }
    QM_CATCH("Filter()", kClass)
}

void QmStringFilter::FilterValue(QmString& text) const
{
    // The missing string is compared before the picture is tried and therefore wins over it: with
    // missing string "0" and picture "#", a stored "0" is shown as "0" but reads back as empty.
    // Choose a missing string that the picture cannot produce.
    QM_TRY
    {
        if (text == m_missingString) {
            text.Clear();
            return;
        }
        Evaluate(text, true);
    }
    QM_CATCH("FilterValue()", kClass)
}

void QmStringFilter::Read(QmIniSection& section, QmProgressInterface& progress)
{
    QM_TRY
    {
        WithProgress(progress, [&] {
            // Both texts are read and the picture is checked before either member is set, so a
            // refused section leaves the filter unchanged. An absent picture key gives "", which
            // raises code 1.
            const QmString missing(section.GetString("Missing String", ""));
            const QmString picture(section.GetString("Picture String Filter", ""));
            SyntaxCheck(picture);
            SetMissingString(missing);
            SetPictureString(picture);
        });
    }
    QM_CATCH("Read()", kClass)
}

void QmStringFilter::Write(QmIniSection& section, QmProgressInterface& progress) const
{
    QM_TRY
    {
        WithProgress(progress, [&] {
            section.SetString("Missing String", m_missingString);
            section.SetString("Picture String Filter", m_pictureString);
        });
    }
    QM_CATCH("Write()", kClass)
}

void QmStringFilter::Read(QmInputStreamInterface& in, QmProgressInterface& progress)
{
    QM_TRY
    {
        WithProgress(progress, [&] {
            // The header has to be read first, and a version mismatch raises before any text is
            // taken from the stream.
            if (in.ReadQmHeader(QM_FILTER_STREAM_TAG) != kStreamVersion)
                GenerateException("Invalid qmfilter header information", kClass);
            StreamText text;
            // Both reads are handed text.p, so each text goes into its own QmString before the
            // next read can replace the buffer.
            const QmString missing(in.ReadCString(text.p));
            const QmString picture(in.ReadCString(text.p));
            SyntaxCheck(picture);
            SetMissingString(missing);
            SetPictureString(picture);
        });
    }
    QM_CATCH("Read()", kClass)
}

void QmStringFilter::Write(QmOutputStreamInterface& out, QmProgressInterface& progress) const
{
    QM_TRY
    {
        WithProgress(progress, [&] {
            // Read expects the header, then the missing string, then the picture; the two strings
            // carry no names, so swapping them here would exchange their meaning.
            out.WriteQmHeader(QM_FILTER_STREAM_TAG, kStreamVersion);
            out.WriteCString(m_missingString);
            out.WriteCString(m_pictureString);
        });
    }
    QM_CATCH("Write()", kClass)
}
