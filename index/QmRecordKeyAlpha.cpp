/*
 * Keeps a text key in a fixed-width, NUL-padded buffer and moves it between records, value
 * buffers, comparable keys and streams. The width is set at construction and stays the same, so
 * each later load fills exactly that many bytes. Comparisons look at the whole buffer, which is
 * why each way of loading a single text also clears what follows it. The spanning mark changes
 * what an inner NUL means: in a single text it ends the value, in a spanning key it is padding
 * before the next field and later bytes must be kept.
 */
#include "index/QmRecordKeyAlpha.h"

#include <cstring>
#include <vector>

#include "foundation/QmException.h"
#include "foundation/QmMemory.h"
#include "foundation/QmString.h"
#include "foundation/io/QmStreamInterface.h"
#include "index/QmRecordKeyCast.h"
#include "records/QmRecord.h"

namespace {

constexpr const char* kClass = "QmRecordKeyAlpha";

// Allocates length + 1 NUL bytes for a key of that length, refusing lengths a key cannot hold.
char* NewTextBuffer(QmLong lLength)
{
    // Checked before allocating, and taken as a QmLong, so that the + 1 below cannot overflow a
    // Short.
    if (lLength < 0 || lLength > QmRecordKeyAlpha::MAX_LENGTH)
        GenerateException("An Alpha key of length %ld is refused; keys hold 0 to %d characters",
                          kClass, static_cast<long>(lLength),
                          static_cast<int>(QmRecordKeyAlpha::MAX_LENGTH));
    char* text = AllocateMemory(lLength + 1);
    std::memset(text, 0, static_cast<std::size_t>(lLength) + 1);
    return text;
}

}  // namespace

// A text longer than wLength is cut and a shorter one leaves NULs behind it: "ab" at length 5 is
// stored as the two letters and four NULs, terminator included.
QmRecordKeyAlpha::QmRecordKeyAlpha(QmShort wLength, const char* sText)
    : m_length(wLength), m_text(nullptr)
{
    QM_TRY
    {
        m_text = NewTextBuffer(wLength);
        if (sText)
            std::memcpy(m_text, sText, strnlen(sText, static_cast<std::size_t>(m_length)));
    }
    QM_CATCH("QmRecordKeyAlpha()", kClass)
}

QmRecordKeyAlpha::QmRecordKeyAlpha(const QmRecord& record, QmUShort uwField)
    : m_length(0), m_text(nullptr)
{
    QM_TRY
    {
        m_length = record.GetFieldLength(uwField);
        m_text = NewTextBuffer(m_length);
        try {
            SetValue(record, uwField);
        } catch (...) {
            // The destructor does not run for an object whose constructor throws, so the buffer
            // has to be released here.
            FreeMemory(m_text);
            throw;
        }
    }
    QM_CATCH("QmRecordKeyAlpha()", kClass)
}

// The whole buffer is copied by length, because a string copy would stop at the first field's
// padding in a spanning key.
QmRecordKeyAlpha::QmRecordKeyAlpha(const QmRecordKeyAlpha& other)
    : QmRecordKey(other), m_length(other.m_length), m_text(nullptr), m_spanning(other.m_spanning)
{
    QM_TRY
    {
        m_text = NewTextBuffer(m_length);
        std::memcpy(m_text, other.m_text, static_cast<std::size_t>(m_length) + 1);
    }
    QM_CATCH("QmRecordKeyAlpha()", kClass)
}

QmRecordKeyAlpha::~QmRecordKeyAlpha()
{
    FreeMemory(m_text);
}

// Length alone does not make keys differ: "ab" in a key of 3 equals "ab" in a key of 5, since the
// extra bytes are NUL. "ab" in a key of 2 against "abc" in a key of 3 ties on two bytes, then the
// 'c' gives -1. Bytes compare as unsigned, so 0x80 and above sort after ASCII, as in memcmp.
int QmRecordKeyAlpha::Compare(const QmRecordKeyAlpha& other, bool bIgnoreCase) const
{
    // Both buffers are NUL-padded, so comparing every byte gives the text order; the longer
    // buffer's extra bytes count only where they are not NUL.
    const auto* a = reinterpret_cast<const unsigned char*>(m_text);
    const auto* b = reinterpret_cast<const unsigned char*>(other.m_text);
    const QmShort common = m_length < other.m_length ? m_length : other.m_length;
    if (!bIgnoreCase) {
        const int c = std::memcmp(a, b, static_cast<std::size_t>(common));
        if (c != 0)
            return c < 0 ? -1 : 1;
    } else {
        // There is no stop at a NUL, so the later fields of a spanning key still count.
        for (QmShort i = 0; i < common; ++i) {
            const unsigned char x = QmKeyUpper(a[i]);
            const unsigned char y = QmKeyUpper(b[i]);
            if (x != y)
                return x < y ? -1 : 1;
        }
    }
    // At most one of these two loops runs, as common equals the shorter length.
    for (QmShort i = common; i < m_length; ++i)
        if (a[i] != 0)
            return 1;
    for (QmShort i = common; i < other.m_length; ++i)
        if (b[i] != 0)
            return -1;
    return 0;
}

// The comparisons are not framed: a key of another kind must leave them as std::bad_cast.
bool QmRecordKeyAlpha::IsLess(const QmRecordKey& other) const
{
    return Compare(QmKeyCast<QmRecordKeyAlpha>(other), false) < 0;
}

bool QmRecordKeyAlpha::IsEqual(const QmRecordKey& other) const
{
    return Compare(QmKeyCast<QmRecordKeyAlpha>(other), false) == 0;
}

// This order belongs with IsEqualIgnoreCase, not IsEqual: "ABC" and "abc" tie here, while IsLess
// puts "ABC" first. Mixing the two pairs in one sorted structure would break its order.
bool QmRecordKeyAlpha::IsLessIgnoreCase(const QmRecordKey& other) const
{
    return Compare(QmKeyCast<QmRecordKeyAlpha>(other), true) < 0;
}

bool QmRecordKeyAlpha::IsEqualIgnoreCase(const QmRecordKey& other) const
{
    return Compare(QmKeyCast<QmRecordKeyAlpha>(other), true) == 0;
}

QmRecordKey* QmRecordKeyAlpha::Clone() const
{
    QM_TRY
    {
        return new QmRecordKeyAlpha(*this);
    }
    QM_CATCH("Clone()", kClass)
}

// Writes m_length bytes without a terminator, one fewer than the value form, so a caller must size
// the buffer by GetComparableKeyLength.
void QmRecordKeyAlpha::GetComparableKey(void* out) const
{
    QM_TRY
    {
        std::memcpy(out, m_text, static_cast<std::size_t>(m_length));
    }
    QM_CATCH("GetComparableKey()", kClass)
}

QmShort QmRecordKeyAlpha::GetComparableKeyLength() const
{
    return m_length;
}

void QmRecordKeyAlpha::GetValue(void* out) const
{
    QM_TRY
    {
        std::memcpy(out, m_text, static_cast<std::size_t>(m_length) + 1);
    }
    QM_CATCH("GetValue()", kClass)
}

// Passes the buffer from its start without splitting it; a spanning key goes back into its fields
// through the list form.
void QmRecordKeyAlpha::GetValue(QmRecord& record, QmUShort uwField) const
{
    QM_TRY
    {
        record.PutAlpha(uwField, m_text);
    }
    QM_CATCH("GetValue()", kClass)
}

// Undoes the list form of SetValue by cutting at the same offsets, so it needs the same fields in
// the same order. With widths 4 and 3, the first part is bytes 0 to 3 and the second bytes 4 to 6.
// If a later field does not fit, the earlier ones have already been stored.
void QmRecordKeyAlpha::GetValue(QmRecord& record, const QmFieldNumberList& fields) const
{
    QM_TRY
    {
        QmLong offset = 0;
        std::vector<char> part;
        for (QmUShort field : fields) {
            const QmShort length = record.GetFieldLength(field);
            if (length < 0 || offset + length > m_length)
                GenerateException("Field %u does not fit the key of length %d at offset %ld",
                                  kClass, static_cast<unsigned>(field), static_cast<int>(m_length),
                                  static_cast<long>(offset));
            // Each part ends inside the key, so it is terminated on its own.
            part.assign(m_text + offset, m_text + offset + length);
            part.push_back('\0');
            record.PutAlpha(field, part.data());
            offset += length;
        }
    }
    QM_CATCH("GetValue()", kClass)
}

QmShort QmRecordKeyAlpha::GetLength() const
{
    return static_cast<QmShort>(m_length + 1);
}

void QmRecordKeyAlpha::ClearText()
{
    std::memset(m_text, 0, static_cast<std::size_t>(m_length) + 1);
}

void QmRecordKeyAlpha::Read(QmInputStreamInterface& in)
{
    QM_TRY
    {
        in.Read(m_text, m_length, true);
        m_text[m_length] = '\0';
        // After a single text's first NUL the bytes carry no meaning: keep them NUL.
        if (!m_spanning) {
            // At length 6, the bytes "ab", NUL, "xyz" become "ab" and four NULs. A spanning key of
            // two 3-wide fields skips this step and keeps "xyz" as its second field.
            const std::size_t n = strnlen(m_text, static_cast<std::size_t>(m_length));
            std::memset(m_text + n, 0, static_cast<std::size_t>(m_length) - n);
        }
    }
    QM_CATCH("Read()", kClass)
}

// Reads exactly m_length bytes from in, so the source must come from a key of the same length and
// the spanning mark must already be right.
void QmRecordKeyAlpha::SetComparableKey(const void* in)
{
    QM_TRY
    {
        std::memcpy(m_text, in, static_cast<std::size_t>(m_length));
        m_text[m_length] = '\0';
        if (!m_spanning) {
            const std::size_t n = strnlen(m_text, static_cast<std::size_t>(m_length));
            std::memset(m_text + n, 0, static_cast<std::size_t>(m_length) - n);
        }
    }
    QM_CATCH("SetComparableKey()", kClass)
}

// For a single text, in must not point into this key's own buffer, since ClearText wipes that
// before the copy.
void QmRecordKeyAlpha::SetValue(const void* in)
{
    QM_TRY
    {
        if (m_spanning) {
            // Copied by length, because strnlen would stop at the padding of the first field. The
            // source must therefore supply all m_length bytes.
            std::memcpy(m_text, in, static_cast<std::size_t>(m_length));
            m_text[m_length] = '\0';
            return;
        }
        const char* text = static_cast<const char*>(in);
        ClearText();
        std::memcpy(m_text, text, strnlen(text, static_cast<std::size_t>(m_length)));
    }
    QM_CATCH("SetValue()", kClass)
}

// Clearing first means that a blank field leaves the empty text rather than the previous value.
// The spanning mark is not touched.
void QmRecordKeyAlpha::SetValue(const QmRecord& record, QmUShort uwField)
{
    QM_TRY
    {
        ClearText();
        // The record's value form takes a blank field as the empty text and trims the text the
        // same way, so keys from records and from value forms agree.
        if (!record.GetIsBlank(uwField)) {
            record.GetAlpha(uwField, m_text, static_cast<QmULong>(m_length) + 1, true);
            m_text[m_length] = '\0';
            // Anything left behind the text's NUL is cleared, or two keys with equal text could
            // compare as different.
            const std::size_t n = strnlen(m_text, static_cast<std::size_t>(m_length));
            std::memset(m_text + n, 0, static_cast<std::size_t>(m_length) - n);
        }
    }
    QM_CATCH("SetValue()", kClass)
}

// The mark follows the list, so a list of one field gives a single text again. With widths 5 and
// 4, " Ann " and "Lee" are stored as "Ann", two NULs, "Lee" and one NUL. When a field does not
// fit, the key keeps the parts placed before it.
void QmRecordKeyAlpha::SetValue(const QmRecord& record, const QmFieldNumberList& fields)
{
    QM_TRY
    {
        // Every part starts NUL-filled, so nothing of an earlier value survives.
        ClearText();
        m_spanning = fields.size() > 1;
        QmLong offset = 0;
        std::vector<char> part;
        for (QmUShort field : fields) {
            const QmShort length = record.GetFieldLength(field);
            if (length < 0 || offset + length > m_length)
                GenerateException("Field %u does not fit the key of length %d at offset %ld",
                                  kClass, static_cast<unsigned>(field), static_cast<int>(m_length),
                                  static_cast<long>(offset));
            if (!record.GetIsBlank(field)) {
                part.assign(static_cast<std::size_t>(length) + 1, '\0');
                record.GetAlpha(field, part.data(), static_cast<QmULong>(length) + 1, true);
                // Blanks (every character up to 0x20) go at both ends of each part.
                const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
                std::size_t end = strnlen(part.data(), static_cast<std::size_t>(length));
                std::size_t start = 0;
                // For "  ab " the end starts at 5, start moves to 2 and end drops to 4, so two
                // characters are copied. The start < end tests let an all-blank text finish with
                // nothing to copy.
                while (start < end && isBlank(part[start]))
                    ++start;
                while (end > start && isBlank(part[end - 1]))
                    --end;
                std::memcpy(m_text + offset, part.data() + start, end - start);
            }
            // Advances by the field's width even when the field is blank or short, which keeps
            // later fields at fixed offsets. With widths 2 and 2, "A" and "BC" thus stay distinct
            // from "AB" and "C".
            offset += length;
        }
    }
    QM_CATCH("SetValue()", kClass)
}

// Neither the length nor the spanning mark is written, so the key that reads these bytes back must
// have been given both beforehand.
void QmRecordKeyAlpha::Write(QmOutputStreamInterface& out) const
{
    QM_TRY
    {
        out.Write(m_text, m_length);
    }
    QM_CATCH("Write()", kClass)
}

void QmRecordKeyAlpha::Dump(QmString& out) const
{
    QM_TRY
    {
        out << "A:" << m_text;
    }
    QM_CATCH("Dump()", kClass)
}
