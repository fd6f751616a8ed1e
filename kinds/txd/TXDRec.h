// The record of the fixed-column text kinds: one record is one line of text whose fields stand at
// fixed byte offsets, left-justified and padded with blanks (0x20), followed by the line's
// end-of-line bytes. Every value is held as text in the line:
//   A the text; I, S, U, W the decimal integer; N the number with the field's precision (always
//   with '.'); L "1" or "0"; D YYYYMMDD; T HHMMSSmmm; @ YYYYMMDDHHMMSSmmm (both cut to the field);
//   B an 8-character BLOB id ("%-8d") followed by the value's leading printable text; Y refused.
// The end-of-line bytes are CR (EOL type 1), LF (2) or CR LF (3). With a password the whole line,
// end-of-line bytes included, is scrambled on its way to and from the stream; the record object
// always holds the plain line.
//
// A field that reaches past the record bytes of the line (a line shorter than the structure) is
// cut at them: the missing part reads as blanks and takes no text, and the end-of-line bytes are
// never touched. The record owns its line; the field list and the BLOB file are the file's.
// Failures raise QmException, class "TXDRec" (the field index check "QmVector", the field ranges
// of GetAllFields/PutAllFields "QmFileRecord").
#pragma once

#include <cstddef>
#include <memory>

#include "foundation/QmResizableChunk.h"
#include "foundation/QmTypes.h"
#include "records/QmField.h"
#include "records/QmFileRecord.h"

// EOL types.
enum : QmShort {
    TXD_EOL_CR = 1,
    TXD_EOL_LF = 2,
    TXD_EOL_CRLF = 3
};

class TXDRec : public QmFileRecord {
public:
    // A line of lLineLength zero bytes ending in the end-of-line bytes of the type; another type
    // raises "Invalid EOL flag", a line shorter than its end-of-line bytes raises too.
    TXDRec(QmFieldList* pFields, QmBlobFile* pBlobFile, QmLong lLineLength, QmShort wEOLType);
    TXDRec(const TXDRec& other) = default;
    TXDRec& operator=(const TXDRec& other) = default;
    ~TXDRec() override;

    // Always a plain TXDRec, also for a derived record.
    TXDRec* Clone() const override;
    // Every record byte a blank; the end-of-line bytes stay.
    void Clear() override;

    void GetAlpha(QmUShort uwFieldIndex, char* buffer, QmULong ulSize, bool bTrim) const override;
    // Refused: "TXDFiles do not support BINARY fields".
    void GetBinary(QmUShort uwFieldIndex, void* buffer) const override;
    bool GetBoolean(QmUShort uwFieldIndex) const override;
    void GetDate(QmUShort uwFieldIndex, QmDate& date) const override;
    bool GetIsBlank(QmUShort uwFieldIndex) const override;
    QmLong GetLong(QmUShort uwFieldIndex) const override;
    double GetNumber(QmUShort uwFieldIndex) const override;
    QmShort GetShort(QmUShort uwFieldIndex) const override;
    void GetTime(QmUShort uwFieldIndex, QmTime& time) const override;
    void GetTimestamp(QmUShort uwFieldIndex, QmTimestamp& timestamp) const override;
    QmULong GetUnsignedLong(QmUShort uwFieldIndex) const override;
    QmUShort GetUnsignedShort(QmUShort uwFieldIndex) const override;
    void PutAlpha(QmUShort uwFieldIndex, const char* sText) override;
    void PutBinary(QmUShort uwFieldIndex, const void* pBytes) override;
    void PutBlank(QmUShort uwFieldIndex) override;
    void PutBoolean(QmUShort uwFieldIndex, bool bValue) override;
    void PutDate(QmUShort uwFieldIndex, const QmDate& date) override;
    void PutLong(QmUShort uwFieldIndex, QmLong lValue) override;
    void PutNumber(QmUShort uwFieldIndex, double dValue) override;
    void PutShort(QmUShort uwFieldIndex, QmShort wValue) override;
    void PutTime(QmUShort uwFieldIndex, const QmTime& time) override;
    void PutTimestamp(QmUShort uwFieldIndex, const QmTimestamp& timestamp) override;
    void PutUnsignedLong(QmUShort uwFieldIndex, QmULong ulValue) override;
    void PutUnsignedShort(QmUShort uwFieldIndex, QmUShort uwValue) override;
    // An id above 0 fetches the BLOB from the BLOB file; otherwise the text after the id
    // characters, with a NUL, or nothing when there is none.
    void GetBLOB(QmUShort uwFieldIndex, QmBlob& blob) const override;
    // A value that is not all printable within the room after the id, or that fills the room,
    // goes to the BLOB file; the line keeps its id and its leading printable text.
    void PutBLOB(QmUShort uwFieldIndex, const QmBlob* pBlob) override;

    // The raw texts of fields start to start + count - 1 (count 0: to the last field), trimmed.
    void GetAllFields(char** texts, QmShort wCount, QmShort wStart, QmULong ulSize) const override;
    // PutAlpha of texts[i] into field i over the same range.
    void PutAllFields(const char* const* texts, QmShort wCount, QmShort wStart) override;
    QmLong GetBLOBIndex(QmUShort uwFieldIndex) const override;
    // The line length, end-of-line bytes included.
    QmULong GetRecordLength() const override;
    // The record bytes (line length less the end-of-line bytes) into or out of the line.
    void SetRawRecord(const void* pImage) override;
    void GetRawRecord(void* pImage) const override;
    // Exactly line-length bytes, a required read; unscrambled when a password is given.
    void ReadRecord(QmInputStreamInterface& in, const char* sPassword) override;
    // The line with its proper end-of-line bytes, scrambled on the way when a password is given.
    void WriteRecord(QmOutputStreamInterface& out, const char* sPassword) const override;

    QmShort GetEOLType() const { return m_eolType; }
    QmLong GetLineLength() const { return static_cast<QmLong>(m_line.GetSize()); }
    // The record bytes of the line, without its end-of-line bytes.
    QmLong GetRecordBytes() const { return GetLineLength() - EOLBytes(m_eolType); }
    const char* GetLine() const { return m_line.GetData(); }

    // 2 for CR LF, 1 otherwise.
    static QmLong EOLBytes(QmShort wEOLType) { return wEOLType == TXD_EOL_CRLF ? 2 : 1; }
    // Scramble or unscramble a whole line in place with a key of at least one character. The
    // scramble works on at most 32767 bytes at a time, so a longer line goes in such pieces.
    static void ScrambleLine(char* pLine, QmLong lLength, const char* sKey);
    static void UnscrambleLine(char* pLine, QmLong lLength, const char* sKey);

protected:
    // The line itself, for a record class that moves it by other means.
    char* GetLineData()
    {
        RefreshSpans();
        return m_line.GetData();
    }

private:
    // The part of a field inside the record bytes: from lOffset, lLength bytes (0 when the field
    // starts at or behind their end); the field's own length in uwFieldLength.
    struct Span {
        QmLong lOffset;
        QmLong lLength;
        QmUShort uwFieldLength;
    };
    // The spans of the list's fields over this line, worked out once and kept while no field
    // changes its place (QmField's layout stamp) and the list holds the same field at each
    // position; copies of the record share them. Only the record's changing operations work them
    // out anew, so reads never write to the record.
    struct SpanEntry {
        const QmField* pField;
        Span span;
    };
    struct SpanTable;
    static Span SpanOf(const QmField& field, QmLong lRecordBytes);
    Span FieldSpan(QmUShort uwFieldIndex) const
    {
        if (const Span* pSpan = KeptSpan(uwFieldIndex))
            return *pSpan;
        return WorkOutSpan(uwFieldIndex);
    }
    // The kept span of the field, or null when there is none for it.
    const Span* KeptSpan(QmUShort uwFieldIndex) const
    {
        if (m_spanCount == 0 || m_spanStamp != QmField::GetLayoutStamp())
            return nullptr;
        const QmFieldList& fields = *GetFields();
        const std::size_t position =
            static_cast<QmULong>(uwFieldIndex) - static_cast<QmULong>(fields.GetBaseIndex());
        if (position >= m_spanCount || position >= fields.size())
            return nullptr;
        const SpanEntry& entry = m_spanEntries[position];
        return fields.data()[position] == entry.pField ? &entry.span : nullptr;
    }
    // The span from the field itself, with the field index check.
    Span WorkOutSpan(QmUShort uwFieldIndex) const;
    void RefreshSpans()
    {
        if (m_spanStamp != QmField::GetLayoutStamp() || !SpansFitList())
            KeepSpans();
    }
    bool SpansFitList() const;
    void KeepSpans();
    // Copies up to lCount digits into the blanked field, cut to the field and the line.
    void PutDigits(QmUShort uwFieldIndex, const char* sDigits, QmLong lCount);
    // The first lCount characters of the field (missing ones as '0' when the field or the line
    // is shorter) into digits; false when all of them are blanks.
    bool GetDigits(QmUShort uwFieldIndex, char* digits, QmLong lCount) const;

    QmResizableChunk m_line;
    QmShort m_eolType;
    std::shared_ptr<const SpanTable> m_spans;
    // What the table holds, at hand: its entries, their number (0 without a table) and the
    // layout stamp they were worked out under.
    const SpanEntry* m_spanEntries = nullptr;
    std::size_t m_spanCount = 0;
    QmUInt64 m_spanStamp = 0;
};
