/*
 * Moves strings and vectors of QmLong to and from typed streams. A string is read through a
 * temporary buffer that is freed on success and on failure. Both vector writers share one helper,
 * so a QmIO and a plain output stream get the same fields. Reading accepts two vector versions and
 * replaces the vector's contents once the input has been consumed.
 */
#include "foundation/QmStreamForms.h"

#include <utility>

#include "foundation/QmException.h"
#include "foundation/QmMemory.h"
#include "foundation/io/QmIO.h"

namespace {

constexpr unsigned char VECTOR_TAG = 0;
constexpr QmShort VECTOR_VERSION = 400;
constexpr QmShort VECTOR_VERSION_COMPACT = 530;
constexpr QmShort ELEMENT_WIDTH = 4;
constexpr QmLong ARRAY_CONSTANT = 128;

void WriteLongArray(const QmVector<QmLong>& values, QmOutputStreamInterface& out)
{
    const QmLong count = static_cast<QmLong>(values.size());
    out.WriteQmHeader(VECTOR_TAG, VECTOR_VERSION);
    out.WriteShort(ELEMENT_WIDTH);
    out.WriteLong(ARRAY_CONSTANT);
    // Covers the elements alone, not the fields around them: three elements give 12 here, then the
    // count 3.
    out.WriteLong(count * ELEMENT_WIDTH);
    out.WriteLong(count);
    out.WriteLong(values.GetBaseIndex());
    for (QmLong value : values)
        out.WriteLong(value);
}

}  // namespace

void QmString::Read(QmInputStreamInterface& in)
{
    QM_TRY
    {
        char* text = nullptr;
        try {
            // The pointer starts null, so the handler has a defined value to free even if this
            // call fails before setting it.
            in.ReadCString(text);
            Copy(text);
        } catch (...) {
            FreeMemory(text);
            throw;
        }
        FreeMemory(text);
    }
    QM_CATCH("Read()", "QmString")
}

void QmString::Write(QmOutputStreamInterface& out) const
{
    QM_TRY
    {
        out.WriteCString(GetCString());
    }
    QM_CATCH("Write()", "QmString")
}

template <>
void QmVector<QmLong>::WriteAsArray(QmOutputStreamInterface& out) const
{
    QM_TRY
    {
        WriteLongArray(*this, out);
    }
    QM_CATCH("WriteAsArray()", "QmVector")
}

template <>
void QmVector<QmLong>::WriteAsArray(QmIO& out) const
{
    QM_TRY
    {
        WriteLongArray(*this, out);
    }
    QM_CATCH("WriteAsArray()", "QmVector")
}

template <>
void QmVector<QmLong>::Read(QmInputStreamInterface& in)
{
    QM_TRY
    {
        const QmShort version = in.ReadQmHeader(VECTOR_TAG);
        QmLong byteCount = 0;
        if (version == VECTOR_VERSION) {
            // Width and constant are consumed just to reach the byte count; version 530 has none
            // of these three fields.
            in.ReadShort();
            in.ReadLong();
            byteCount = in.ReadLong();
        } else if (version != VECTOR_VERSION_COMPACT) {
            GenerateException("Unknown vector type \"%d\"", "QmVector", static_cast<int>(version));
        }
        const QmLong count = in.ReadLong();
        if (count < 0)
            GenerateException("Invalid element count %d", "QmVector", static_cast<int>(count));
        // Read into a fresh vector that grows as elements arrive, so that a short or damaged
        // stream leaves this one as it was and never reserves more than the stream holds.
        QmVector<QmLong> values;
        const QmLong baseIndex = in.ReadLong();
        for (QmLong i = 0; i < count; ++i)
            values.push_back(in.ReadLong());
        if (version == VECTOR_VERSION) {
            // With three elements and a byte count of 14, read starts at 12 and two bytes are
            // dropped. This happens before the assignment, so a failure here also keeps the old
            // contents.
            for (QmInt64 read = static_cast<QmInt64>(count) * ELEMENT_WIDTH; read < byteCount;
                 ++read) {
                char skipped;
                in.Read(&skipped, 1, true);
            }
        }
        Base::operator=(std::move(values));
        SetBaseIndex(baseIndex);
    }
    QM_CATCH("Read()", "QmVector")
}
