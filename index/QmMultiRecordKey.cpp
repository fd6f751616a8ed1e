/*
 * Joins several field keys into one key that compares component by component, the first one
 * weighing most. Comparisons go through FindFirstNotEqual, and the byte and stream forms are the
 * components' own forms in order, with no count, length or separator between them. A key must
 * therefore already hold components of the right kinds and lengths before Read, SetValue or
 * SetComparableKey fills it from such a form.
 */
#include "index/QmMultiRecordKey.h"

#include <memory>
#include <typeinfo>

#include "foundation/QmException.h"
#include "foundation/QmString.h"
#include "index/QmRecordKeyCast.h"
#include "records/QmRecord.h"

namespace {

constexpr const char* kClass = "QmMultiRecordKey";

// A sum of component lengths, refused when it no longer fits a key's Short length.
QmShort CheckedSum(QmLong lSum)
{
    // The sum is made as a QmLong so that this test can see the excess: 20000 + 20000 gives 40000,
    // which as a Short would turn into -25536.
    if (lSum > 32767)
        GenerateException("The components' lengths add up to %ld, more than a key holds (32767)",
                          kClass, static_cast<long>(lSum));
    return static_cast<QmShort>(lSum);
}

}  // namespace

// The order of fields becomes the order of comparison and of the byte forms.
QmMultiRecordKey::QmMultiRecordKey(const QmRecord& record, const QmFieldNumberList& fields)
{
    QM_TRY
    {
        m_components.reserve(fields.size());
        for (QmUShort field : fields) {
            // The unique_ptr keeps the new component until the list has it, so a push_back that
            // throws does not leak it.
            std::unique_ptr<QmRecordKey> component(QmRecordKey::Extract(record, field));
            m_components.push_back(component.get());
            component.release();
        }
    }
    QM_CATCH("QmMultiRecordKey()", kClass)
}

QmMultiRecordKey::QmMultiRecordKey(const QmMultiRecordKey& other)
    : QmRecordKey(other), m_components(other.m_components)
{}

QmMultiRecordKey::~QmMultiRecordKey() = default;

// Answers the 0-based place of the first difference, or the component count when there is none.
// Keys with different numbers of components raise instead of counting as unequal.
QmULong QmMultiRecordKey::FindFirstNotEqual(const QmMultiRecordKey& other) const
{
    QM_TRY
    {
        const QmULong count = static_cast<QmULong>(m_components.size());
        if (other.m_components.size() != count)
            GenerateException("This QmMultiRecordKey has %d components, but the other one has %d",
                              kClass, static_cast<int>(count),
                              static_cast<int>(other.m_components.size()));
        QmULong i = 0;
        try {
            // The counter is declared outside the try block so that the handler can tell which
            // component was of another kind.
            for (; i < count; ++i)
                if (!m_components[static_cast<QmLong>(i)]->IsEqual(
                        *other.m_components[static_cast<QmLong>(i)]))
                    break;
        } catch (const std::bad_cast&) {
            QmString text;
            QmString mine;
            QmString theirs;
            m_components[static_cast<QmLong>(i)]->Dump(mine);
            other.m_components[static_cast<QmLong>(i)]->Dump(theirs);
            text << "Component " << static_cast<unsigned long>(i) << "was \"" << mine
                 << "\" in this object, but was \"" << theirs << "\" in the parameter.";
            // The text goes in through "%s" because dumped values may contain percent signs, which
            // must not be read as format codes.
            GenerateException("%s", kClass, text.GetCString());
        }
        return i;
    }
    QM_CATCH("FindFirstNotEqual()", kClass)
}

// Not framed: a key of another kind leaves as std::bad_cast.
bool QmMultiRecordKey::IsLess(const QmRecordKey& other) const
{
    const QmMultiRecordKey& o = QmKeyCast<QmMultiRecordKey>(other);
    const QmULong i = FindFirstNotEqual(o);
    // Equal keys are not less, and this return also keeps the subscript below inside the list. For
    // (3, B) and (3, C) the place is 1, so B against C decides.
    if (i == m_components.size())
        return false;
    return m_components[static_cast<QmLong>(i)]->IsLess(*o.m_components[static_cast<QmLong>(i)]);
}

bool QmMultiRecordKey::IsEqual(const QmRecordKey& other) const
{
    const QmMultiRecordKey& o = QmKeyCast<QmMultiRecordKey>(other);
    return FindFirstNotEqual(o) == m_components.size();
}

QmRecordKey* QmMultiRecordKey::Clone() const
{
    QM_TRY
    {
        return new QmMultiRecordKey(*this);
    }
    QM_CATCH("Clone()", kClass)
}

// The caller's buffer must hold GetComparableKeyLength() bytes. Components of 4 and 10 bytes land
// at offsets 0 and 4 and fill 14.
void QmMultiRecordKey::GetComparableKey(void* out) const
{
    QM_TRY
    {
        auto* bytes = static_cast<unsigned char*>(out);
        for (const QmRecordKey* component : m_components) {
            component->GetComparableKey(bytes);
            bytes += component->GetComparableKeyLength();
        }
    }
    QM_CATCH("GetComparableKey()", kClass)
}

QmShort QmMultiRecordKey::GetComparableKeyLength() const
{
    QM_TRY
    {
        QmLong sum = 0;
        for (const QmRecordKey* component : m_components)
            sum += component->GetComparableKeyLength();
        return CheckedSum(sum);
    }
    QM_CATCH("GetComparableKeyLength()", kClass)
}

void QmMultiRecordKey::GetValue(void* out) const
{
    QM_TRY
    {
        auto* bytes = static_cast<unsigned char*>(out);
        for (const QmRecordKey* component : m_components) {
            component->GetValue(bytes);
            bytes += component->GetLength();
        }
    }
    QM_CATCH("GetValue()", kClass)
}

// Works only for a key of exactly one component, which also makes the call to front() valid.
void QmMultiRecordKey::GetValue(QmRecord& record, QmUShort uwField) const
{
    QM_TRY
    {
        if (m_components.size() != 1)
            GenerateException("Tried to retrieve a single field, but there are %d components",
                              kClass, static_cast<int>(m_components.size()));
        m_components.front()->GetValue(record, uwField);
    }
    QM_CATCH("GetValue()", kClass)
}

void QmMultiRecordKey::GetValue(QmRecord& record, const QmFieldNumberList& fields) const
{
    QM_TRY
    {
        if (fields.size() != m_components.size())
            GenerateException("%d components in key, but passed in vector has %d components",
                              kClass, static_cast<int>(m_components.size()),
                              static_cast<int>(fields.size()));
        for (std::size_t i = 0; i < fields.size(); ++i)
            m_components[static_cast<QmLong>(i)]->GetValue(record, fields[static_cast<QmLong>(i)]);
    }
    QM_CATCH("GetValue()", kClass)
}

QmShort QmMultiRecordKey::GetLength() const
{
    QM_TRY
    {
        QmLong sum = 0;
        for (const QmRecordKey* component : m_components)
            sum += component->GetLength();
        return CheckedSum(sum);
    }
    QM_CATCH("GetLength()", kClass)
}

void QmMultiRecordKey::Read(QmInputStreamInterface& in)
{
    QM_TRY
    {
        for (QmRecordKey* component : m_components)
            component->Read(in);
    }
    QM_CATCH("Read()", kClass)
}

// The bytes carry no lengths, so each component's own length finds the start of the next one. It
// has to match the length the bytes were written with.
void QmMultiRecordKey::SetComparableKey(const void* in)
{
    QM_TRY
    {
        const auto* bytes = static_cast<const unsigned char*>(in);
        for (QmRecordKey* component : m_components) {
            component->SetComparableKey(bytes);
            bytes += component->GetComparableKeyLength();
        }
    }
    QM_CATCH("SetComparableKey()", kClass)
}

// Steps by GetLength(), the counterpart of the raw GetValue; the comparable form has its own
// lengths and must not be passed here.
void QmMultiRecordKey::SetValue(const void* in)
{
    QM_TRY
    {
        const auto* bytes = static_cast<const unsigned char*>(in);
        for (QmRecordKey* component : m_components) {
            component->SetValue(bytes);
            bytes += component->GetLength();
        }
    }
    QM_CATCH("SetValue()", kClass)
}

// Replaces the whole list with one component, however many there were. The extraction comes before
// clear(), so if it fails the old components remain.
void QmMultiRecordKey::SetValue(const QmRecord& record, QmUShort uwField)
{
    QM_TRY
    {
        std::unique_ptr<QmRecordKey> key(QmRecordKey::Extract(record, uwField));
        m_components.clear();
        m_components.push_back(key.get());
        key.release();
    }
    QM_CATCH("SetValue()", kClass)
}

// Keeps the components and gives each a new value from the field at the same place in the list, so
// the counts must agree. A failure part of the way leaves the earlier components with their new
// values.
void QmMultiRecordKey::SetValue(const QmRecord& record, const QmFieldNumberList& fields)
{
    QM_TRY
    {
        if (fields.size() != m_components.size())
            GenerateException("QmMultiRecordKey has %d components, but passed in vector has %d",
                              kClass, static_cast<int>(m_components.size()),
                              static_cast<int>(fields.size()));
        for (std::size_t i = 0; i < fields.size(); ++i)
            m_components[static_cast<QmLong>(i)]->SetValue(record, fields[static_cast<QmLong>(i)]);
    }
    QM_CATCH("SetValue()", kClass)
}

void QmMultiRecordKey::Write(QmOutputStreamInterface& out) const
{
    QM_TRY
    {
        for (const QmRecordKey* component : m_components)
            component->Write(out);
    }
    QM_CATCH("Write()", kClass)
}

// The text is built apart and appended at the end, so a component that fails to dump leaves out
// untouched.
void QmMultiRecordKey::Dump(QmString& out) const
{
    QM_TRY
    {
        QmString text("( ");
        for (const QmRecordKey* component : m_components) {
            component->Dump(text);
            text << ", ";
        }
        // The last ", " becomes " )"; without components "( " becomes "()".
        if (m_components.empty()) {
            text.Truncate(1);
            text << ")";
        } else {
            // Two components that dump as 1 and 2 give "( 1, 2, ", which is cut to "( 1, 2" and
            // closed as "( 1, 2 )".
            text.Truncate(text.GetLength() - 2);
            text << " )";
        }
        out << text;
    }
    QM_CATCH("Dump()", kClass)
}
