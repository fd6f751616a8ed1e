/*
 * Holds the keys, values and comments of one INI section and converts values from and to text.
 * LoadSection fills it from the lines after a header, Write puts it back, and in between the typed
 * getters and setters find their line through FindKey. comments runs beside lines and is one list
 * longer: list i holds the comments before line i, the last list those after the last line, so
 * code that adds or removes a line must do the same to comments. The getters share returnBuffer,
 * which GetString overwrites.
 */
#include "foundation/QmIniSection.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/QmException.h"
#include "foundation/QmMemory.h"
#include "foundation/io/QmIO.h"

namespace {

const char* const kClass = "QmIniSection";

bool EqualNoCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        unsigned char ca = static_cast<unsigned char>(*a);
        unsigned char cb = static_cast<unsigned char>(*b);
        if (ca >= 'a' && ca <= 'z')
            ca = static_cast<unsigned char>(ca - 'a' + 'A');
        if (cb >= 'a' && cb <= 'z')
            cb = static_cast<unsigned char>(cb - 'a' + 'A');
        if (ca != cb)
            return false;
        if (ca == 0)
            return true;
    }
}

// The decimal number at the start of text (sign and digits), saturated to 32 bits.
QmInt LeadingDecimal(const char* text)
{
    // Text without a number gives 0, and "12ab" gives 12. strtoll stops at the limits of long long
    // by itself, so even a longer number ends at the nearest 32-bit limit.
    long long v = std::strtoll(text, nullptr, 10);
    if (v > 2147483647LL)
        return 2147483647;
    if (v < -2147483647LL - 1)
        return -2147483647 - 1;
    return static_cast<QmInt>(v);
}

// The key's value with the blanks around it taken off in text; false when the key has no value
// (a value of blanks only is one, and reads as an empty text).
bool ReadTrimmed(QmIniSection& section, const char* sKeyName, QmString& text)
{
    // A missing key and an empty value look alike here, and both give false. The test stands
    // before Deblank, or a value of blanks would count as missing too.
    text = section.GetString(sKeyName, "");
    if (text.IsEmpty()) {
        return false;
    }
    text.Deblank();
    return true;
}

}  // namespace

QmIniSection::QmIniSection(const char* sName) : hasName(false), loaded(false)
{
    QM_TRY
    {
        comments.push_back(QmVector<QmString>());
        SetName(sName);
    }
    QM_CATCH("Constructor()", kClass)
}

QmIniSection::QmIniSection(const QmIniSection& rhs)
    : lines(rhs.lines), comments(rhs.comments), hasName(false), loaded(false)
{
    QM_TRY
    {
        Copy(rhs);
    }
    QM_CATCH("Constructor(QmIniSection &rhs)", kClass)
}

QmIniSection& QmIniSection::operator=(const QmIniSection& rhs)
{
    QM_TRY
    {
        if (this != &rhs) {
            lines = rhs.lines;
            comments = rhs.comments;
            Copy(rhs);
        }
    }
    QM_CATCH("Assignment operator", kClass)
    return *this;
}

QmIniSection::~QmIniSection() {}

QmIniSection* QmIniSection::Clone() const
{
    return new QmIniSection(*this);
}

// Takes only the name and the loaded flag; the copy constructor and the assignment copy lines and
// comments before they call it.
void QmIniSection::Copy(const QmIniSection& rhs)
{
    QM_TRY
    {
        SetName(rhs.GetName());
        loaded = rhs.loaded;
    }
    QM_CATCH("Copy()", kClass)
}

// Brackets are added unless the text begins with one, so "Net" and "[Net]" both give "[Net]". The
// test against name compares addresses, not text: it catches the section's own name being passed
// back.
void QmIniSection::SetName(const char* sName)
{
    QM_TRY
    {
        if (sName == nullptr || (hasName && sName == name.GetCString())) {
            return;
        }
        QmString sNew;
        if (sName[0] == '[') {
            sNew = sName;
        } else {
            sNew << "[" << sName << "]";
        }
        name = sNew;
        hasName = true;
    }
    QM_CATCH("SetName()", kClass)
}

void QmIniSection::AddLine(const char* sLine)
{
    QM_TRY
    {
        if (sLine == nullptr || *sLine == '\0') {
            return;
        }
        QmIniLine* pLine = new QmIniLine(sLine);
        try {
            lines.push_back(pLine);
        } catch (...) {
            delete pLine;
            throw;
        }
        comments.push_back(QmVector<QmString>());
    }
    QM_CATCH("AddLine(char *sLine)", kClass)
}

// Does not look for an equal key: a key that stands twice in the file is kept twice, and FindKey
// then finds the first.
void QmIniSection::AddLine(const char* sKeyName, const char* sEntry)
{
    QM_TRY
    {
        QmIniLine* pLine = new QmIniLine(sKeyName, sEntry);
        try {
            lines.push_back(pLine);
        } catch (...) {
            delete pLine;
            throw;
        }
        comments.push_back(QmVector<QmString>());
    }
    QM_CATCH("AddLine(char *sKeyName, char *sEntry)", kClass)
}

QmLong QmIniSection::FindKey(const char* sName) const
{
    QM_TRY
    {
        if (sName == nullptr) {
            return -1;
        }
        QmLong n = QmLong(lines.size());
        for (QmLong i = 0; i < n; ++i) {
            if (EqualNoCase(lines.at(size_t(i))->GetKey(), sName)) {
                return i;
            }
        }
        return -1;
    }
    QM_CATCH("FindKey()", kClass)
}

QmLong QmIniSection::GetNumLines() const
{
    QM_TRY
    {
        return QmLong(lines.size());
    }
    QM_CATCH("GetNumLines()", kClass)
}

QmIniLine* QmIniSection::GetLine(QmLong lIndex)
{
    QM_TRY
    {
        return lines[lIndex];
    }
    QM_CATCH("GetLine()", kClass)
}

// The result points into returnBuffer, so it lasts until the next getter that goes through here,
// GetInt, GetBool and GetBinaryString included; copy it to hold two values at once.
const char* QmIniSection::GetString(const char* sKeyName, const char* sDefault)
{
    QM_TRY
    {
        QmLong i = FindKey(sKeyName);
        if (i >= 0) {
            returnBuffer = lines.at(size_t(i))->GetValue();
        } else {
            returnBuffer = sDefault != nullptr ? sDefault : "";
        }
        return returnBuffer.GetCString();
    }
    QM_CATCH("GetString(char *sKeyName, char *sDefault)", kClass)
}

// strncpy adds no terminator when the text fills its count, so the last byte is set by hand: len 4
// turns "abcdef" into "abc". A shorter text is padded with zeros up to len.
char* QmIniSection::GetString(const char* sKeyName, const char* sDefault, char* sReturn, int len)
{
    QM_TRY
    {
        if (sReturn == nullptr || len <= 0) {
            return sReturn;
        }
        const char* sValue = GetString(sKeyName, sDefault);
        std::strncpy(sReturn, sValue, size_t(len - 1));
        sReturn[len - 1] = '\0';
        return sReturn;
    }
    QM_CATCH("GetString(char *sKeyName, char *sDefault, char *sReturn)", kClass)
}

// Digits and minus signs are read as decimal, "0x" with hexadecimal digits as a bit pattern; other
// text, such as "+5" or "0X1F", gives the default. A value of blanks only passes the first test as
// empty text and gives 0, not the default.
QmInt QmIniSection::GetInt(const char* sKeyName, QmInt iDefault)
{
    QM_TRY
    {
        QmString text;
        if (!ReadTrimmed(*this, sKeyName, text)) {
            return iDefault;
        }
        const char* p = text.GetCString();
        if (std::strspn(p, "-0123456789") == std::strlen(p)) {
            return LeadingDecimal(p);
        }
        if (p[0] == '0' && p[1] == 'x') {
            // Hexadecimal digits after "0x"; without any, nothing converts and the default stays.
            QmUInt value = 0;
            bool bAny = false;
            for (const char* q = p + 2; std::isxdigit(static_cast<unsigned char>(*q)); ++q) {
                int digit = (*q <= '9') ? *q - '0'
                                        : (std::toupper(static_cast<unsigned char>(*q)) - 'A' + 10);
                // Past 0x0FFFFFFF a shift would push bits out, so the value goes to 0xFFFFFFFF and
                // stays there. "0x1F" gives 31; "0xFFFFFFFF" and "0x100000000" both give -1.
                value = (value > 0x0FFFFFFFu) ? 0xFFFFFFFFu : (value << 4) | QmUInt(digit);
                bAny = true;
            }
            if (bAny) {
                return static_cast<QmInt>(value);
            }
        }
        return iDefault;
    }
    QM_CATCH("GetInt()", kClass)
}

// The default counts only when the key has no value. Text other than "true" or "yes" is true only
// if its leading number is 1, so "on" gives false even with a default of true.
bool QmIniSection::GetBool(const char* sKeyName, bool bDefault)
{
    QM_TRY
    {
        QmString text;
        if (!ReadTrimmed(*this, sKeyName, text)) {
            return bDefault;
        }
        const char* p = text.GetCString();
        if (EqualNoCase(p, "true") || EqualNoCase(p, "yes")) {
            return true;
        }
        return LeadingDecimal(p) == 1;
    }
    QM_CATCH("GetBool()", kClass)
}

char* QmIniSection::GetBinaryString(const char* sKeyName, char* sReturn, QmUShort uSize, char cFill)
{
    QM_TRY
    {
        QmString text(GetString(sKeyName, ""));
        if (sReturn == nullptr) {
            return sReturn;
        }
        std::memset(sReturn, 0, uSize);
        QmLong lLength = QmLong(text.GetLength());
        if (lLength == 0) {
            if (uSize > 0) {
                // Leaves the last byte 0 as terminator. With uSize 0, uSize - 1 would be -1 and
                // turn into a huge count, hence the test.
                std::memset(sReturn, cFill, size_t(uSize - 1));
            }
            return sReturn;
        }
        if (QmLong(uSize) - 1 < lLength / 2) {
            // One byte is kept for the terminator: uSize 3 takes "4142" (2 < 2 is false) but
            // refuses "414243" (2 < 3).
            GenerateException("sReturn string not big enough", kClass);
        }
        const char* p = text.GetCString();
        for (QmLong i = 0; i < lLength; ++i) {
            char c = p[i];
            int digit;
            if (c >= '0' && c <= '9') {
                digit = c - '0';
            } else if (c >= 'A' && c <= 'F') {
                // Only capitals are accepted, which is what SetBinaryString writes.
                digit = c - 'A' + 10;
            } else {
                GenerateException("Invalid binary string", kClass);
            }
            if (i + 1 == lLength && i % 2 == 0) {
                break;  // an unpaired last digit is dropped
            }
            unsigned char& byte = reinterpret_cast<unsigned char&>(sReturn[i / 2]);
            if (i % 2 == 0) {
                byte = static_cast<unsigned char>(digit << 4);
            } else {
                byte = static_cast<unsigned char>(byte | digit);
            }
        }
        return sReturn;
    }
    QM_CATCH("GetBinaryString()", kClass)
}

// An empty value means removal: the key's line is deleted, and nothing is added if there is none.
// Null for either argument changes nothing. With a repeated key only the first line is touched.
void QmIniSection::SetString(const char* sKeyName, const char* sValue)
{
    QM_TRY
    {
        if (sKeyName == nullptr || sValue == nullptr) {
            return;
        }
        QmLong i = FindKey(sKeyName);
        if (i < 0) {
            if (*sValue != '\0') {
                AddLine(sKeyName, sValue);
            }
            return;
        }
        if (*sValue != '\0') {
            lines.at(size_t(i))->SetValue(sValue);
            return;
        }
        // The line goes with the comments that stand before it.
        lines.erase(lines.begin() + i, lines.begin() + i + 1);
        comments.erase(comments.begin() + i);
    }
    QM_CATCH("SetString()", kClass)
}

void QmIniSection::SetInt(const char* sKeyName, QmInt iValue)
{
    QM_TRY
    {
        char text[16];
        std::snprintf(text, sizeof text, "%d", static_cast<int>(iValue));
        SetString(sKeyName, text);
    }
    QM_CATCH("SetInt()", kClass)
}

void QmIniSection::SetBool(const char* sKeyName, bool bValue)
{
    QM_TRY
    {
        SetString(sKeyName, bValue ? "true" : "false");
    }
    QM_CATCH("SetBool()", kClass)
}

// Zero bytes are kept, since uCount ends the data. Null data or a count of 0 gives an empty text,
// which makes SetString remove the key. Reading n bytes back needs a buffer of n + 1.
void QmIniSection::SetBinaryString(const char* sKeyName, const char* pData, QmUShort uCount)
{
    QM_TRY
    {
        static const char kHex[] = "0123456789ABCDEF";
        QmString text;
        for (QmUShort i = 0; pData != nullptr && i < uCount; ++i) {
            unsigned char byte = static_cast<unsigned char>(pData[i]);
            text << kHex[byte >> 4] << kHex[byte & 0x0F];
        }
        SetString(sKeyName, text.GetCString());
    }
    QM_CATCH("SetBinaryString()", kClass)
}

// Unlike QmIniLine::SetLine, this strips the value too and takes off one pair of quotes. The outer
// blanks go first, so blanks inside the quotes stay part of the value.
void QmIniSection::SplitLine(const char* sLine, QmString& sKey, QmString& sValue)
{
    QM_TRY
    {
        QmString text(sLine);
        long lEquals = text.Find('=', 0, false);
        if (lEquals >= 0) {
            sValue = text.GetCString() + lEquals + 1;
            sValue.Deblank();
            text.Truncate(static_cast<unsigned long>(lEquals));
        } else {
            sValue.Clear();
        }
        sKey = text;
        sKey.Deblank();
        unsigned long n = sValue.GetLength();
        if (n > 1 && sValue.GetCharAt(0) == '"' && sValue.GetCharAt(n - 1) == '"') {
            // n > 1 keeps a lone quote from counting as a pair. The last quote goes first, while n
            // - 1 is still its place.
            sValue.Truncate(n - 1);
            sValue.Remove(0, 1);
        }
    }
    QM_CATCH("SplitLine()", kClass)
}

void QmIniSection::SplitLine(const char* sLine, char** pKey, char** pValue)
{
    QM_TRY
    {
        QmString sKey;
        QmString sValue;
        SplitLine(sLine, sKey, sValue);
        QmAlloc::QmCopyString(pKey, sKey.GetCString(), 0);
        QmAlloc::QmCopyString(pValue, sValue.GetCString(), 0);
    }
    QM_CATCH("SplitLine()", kClass)
}

// Expects the file just after the section's header. Lines are appended, so a second call would add
// them twice; GetSection and LoadUnLoadedSections check GetIsLoaded first. Blank lines are not
// kept.
void QmIniSection::LoadSection(QmIO& file)
{
    QM_TRY
    {
        QmString line;
        QmString sKey;
        QmString sValue;
        QmLong lPosition = file.Tell();
        while (file.ReadLine(line) != 0) {
            line.Deblank();
            if (line.IsEmpty()) {
                lPosition = file.Tell();
                continue;
            }
            const char c = line.GetCharAt(0);
            if (c == '[') {
                // Goes back to the start of this line so that SeekToNextSection can find the
                // header. lPosition is renewed after each line, blank ones included, or this would
                // go back too far.
                file.Seek(lPosition, 0);
                break;
            }
            if (c == ';') {
                // The last list belongs to the line still to come; AddLine then opens a new one.
                comments.back().push_back(QmString(line.GetCString() + 1));
            } else {
                SplitLine(line.GetCString(), sKey, sValue);
                AddLine(sKey.GetCString(), sValue.GetCString());
            }
            lPosition = file.Tell();
        }
        loaded = true;
    }
    QM_CATCH("LoadSection()", kClass)
}

void QmIniSection::Write(QmIO& file) const
{
    QM_TRY
    {
        if (!hasName) {
            GenerateException("Cannot write a section which does not have a name.", kClass);
        }
        if (lines.empty()) {
            // A section without lines leaves no trace, not even its header or comments, so one
            // that GetSection added for an unknown name reaches the file only once it has a key.
            return;
        }
        QmString text;
        file.WriteLine(name.GetCString());
        for (size_t i = 0; i <= lines.size(); ++i) {
            for (const QmString& comment : comments.at(i)) {
                text.Clear();
                text << ";" << comment;
                file.WriteLine(text.GetCString());
            }
            if (i == lines.size()) {
                break;
            }
            const QmIniLine* pLine = lines.at(i);
            const char* sValue = pLine->GetValue();
            size_t n = std::strlen(sValue);
            text.Clear();
            text << pLine->GetKey() << "=";
            // Loading strips the blanks around a value. The quotes protect them, and SplitLine
            // takes the quotes off again, so a value that begins with a blank comes back
            // unchanged.
            if (n > 0 && (sValue[0] == ' ' || sValue[n - 1] == ' ')) {
                text << "\"" << sValue << "\"";
            } else {
                text << sValue;
            }
            file.WriteLine(text.GetCString());
        }
        file.WriteLine("");
    }
    QM_CATCH("Write()", kClass)
}
