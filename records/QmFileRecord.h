// The record of a data file: a QmRecordVariable that knows the file's field list and BLOB storage
// file (neither owned; the BLOB file may be null). Each file kind derives its record class from it
// and implements the storage of values in its buffer (the pure operations); this class implements
// what serves all kinds:
//   - the value form of a field (GetField with a void buffer; in memory only, host byte order):
//     N and $ an 8-byte double; I, W 32-bit and S, U 16-bit integers; L one byte; A the text with
//     a NUL; Y the field's length in bytes; D the 8 digits YYYYMMDD and a NUL; T and @ the 17
//     timestamp digits YYYYMMDDHHMMSSmmm and a NUL (for T only the time digits count, the date
//     part is blank); B the BLOB's bytes, cut to the buffer and always ended by a NUL inside it;
//   - copying between records, BLOB reference counting, the raw record stream form;
//   - the serial form (RawSerialWrite/RawSerialRead), kind-independent and little-endian: a blank
//     vector of (n + 7) / 8 bytes (field k blank: bit 1 << (k % 8) of byte k / 8), then each
//     non-blank field: N,$ 8-byte double; I, W 4; S, U 2; L 1; A the text's first Length bytes and
//     a 0 byte when shorter; Y Length bytes; D the day number (4); T milliseconds of the day (4);
//     @ both (8); B a 4-byte length m and m bytes. No header: reader and writer share the fields;
//   - the scrambling of record images with a key (Encrypt/Decrypt);
//   - the text conversions through formats and filters (GetField with a text buffer, PutField,
//     GetAllFields, PutAllFields).
// Failures raise QmException, class "QmFileRecord" unless said otherwise.
#pragma once

#include "foundation/QmTypes.h"
#include "records/QmField.h"
#include "records/QmRecordVariable.h"

class QmBlob;
class QmBlobFile;
class QmInputStreamInterface;
class QmOutputStreamInterface;

// The modes of PutField.
enum QmPutFieldMode : char {
    QM_PUT_PLAIN = 0,     // converted as plain text
    QM_PUT_UNFORMAT = 1,  // through the field's value format
    QM_PUT_UNFILTER = 2,  // through the field's display filter
    QM_PUT_AS_FIELD = 3   // as the field's FormatOption says
};

class QmFileRecord : public QmRecordVariable {
public:
    QmFileRecord(QmFieldList* pFields, QmBlobFile* pBlobFile);
    QmFileRecord(const QmFileRecord&) = default;
    QmFileRecord& operator=(const QmFileRecord&) = default;
    ~QmFileRecord() override;

    QmFileRecord* Clone() const override = 0;
    // The number of entries of the field list (0 without one).
    QmUShort GetNumberOfFields() const override;
    // The field's length and type; an index past the list raises the list's range message.
    QmShort GetFieldLength(QmUShort uwFieldIndex) const override;
    char GetFieldType(QmUShort uwFieldIndex) const override;

    // Display texts of fields start to start + count - 1 (count 0: to the last field) into
    // texts[i], each of size bytes; "Attempt to GetFields past end of record" beyond the end.
    virtual void GetAllFields(char** texts, QmShort wCount, QmShort wStart, QmULong ulSize) const;
    // True when every field is blank (also without fields).
    virtual bool GetAllFieldsBlank() const;
    // The BLOB id a B field holds; 0 or less for none.
    virtual QmLong GetBLOBIndex(QmUShort uwFieldIndex) const = 0;
    // The length of the raw record image in bytes.
    virtual QmULong GetRecordLength() const = 0;
    // Copies every field by index from a record of the same field layout (of any kind or file).
    // On failure the fields before the failing one stay copied.
    virtual void LoadFieldsFrom(const QmFileRecord& other);
    // PutField(i, texts[i], QM_PUT_AS_FIELD) over the range rule of GetAllFields ("Attempt to
    // PutFields past end of record").
    virtual void PutAllFields(const char* const* texts, QmShort wCount, QmShort wStart);
    virtual void SetRawRecord(const void* pImage) = 0;
    // GetRecordLength bytes, a required read, into SetRawRecord; the password is not used here.
    virtual void ReadRecord(QmInputStreamInterface& in, const char* sPassword);
    // GetRawRecord's bytes to the stream; the password is not used here.
    virtual void WriteRecord(QmOutputStreamInterface& out, const char* sPassword) const;
    // GetRecordLength bytes of the raw record image.
    virtual void GetRawRecord(void* pImage) const = 0;

    QmFieldList* GetFields() const { return m_fields; }
    QmBlobFile* GetBlobFile() const { return m_blobFile; }
    void SetBlobFile(QmBlobFile* pBlobFile) { m_blobFile = pBlobFile; }
    // The field's name; an index past the list raises the list's range message.
    const char* GetFieldName(QmUShort uwFieldIndex) const;
    // The largest byte offset + length over the fields, in 16-bit arithmetic, minus wAdjust.
    static QmUShort CalculateRecordLength(const QmFieldList& fields, QmShort wAdjust);

    // ---- Value form ----
    // The field's value form into out (ulSize bytes): first the type's blank value, then the value
    // unless the field is blank. A blank Y field leaves out as it was. A buffer too small for the
    // type's value form (N 8, I and W 4, S and U 2, L 1, A and B 1, D 9, T and @ 18, Y the
    // field's length) is refused.
    void GetField(QmUShort uwFieldIndex, void* out, QmULong ulSize) const;

    // ---- BLOB references ----
    void IncrementBlobReferences() const;
    void DecrementBlobReferences() const;
    // Called on the record being replaced: moves each B field's reference to the replacement's id.
    void UpdateBlobReferences(const QmFileRecord& replacement) const;

    // ---- Serial form ----
    // (call-path class "QmRecord")
    void RawSerialWrite(QmOutputStreamInterface& out) const;
    // Every field is set, blank or with its value.
    void RawSerialRead(QmInputStreamInterface& in);
    void WriteBlankVector(QmOutputStreamInterface& out) const;
    // The (n + 7) / 8 bytes of the blank vector into blankBytes.
    void ReadBlankVector(QmInputStreamInterface& in, QmVector<QmByte>& blankBytes) const;
    void WriteField(QmOutputStreamInterface& out, QmUShort uwFieldIndex) const;
    void ReadField(QmInputStreamInterface& in, QmUShort uwFieldIndex);

    // ---- Scrambling ----
    // Scramble and unscramble wLength bytes of buffer in place with a NUL-terminated key of at
    // least one character; Decrypt with the same key and length restores what Encrypt scrambled.
    // A null buffer or key raises "Invalid (null) parameter"; an empty key or negative length
    // raises too.
    static void Encrypt(char* buffer, QmShort wLength, const char* sKey);
    static void Decrypt(char* buffer, QmShort wLength, const char* sKey);

    // ---- Text conversions ----
    // The field's display text into text (ulSize bytes): through the field's value format or
    // display filter when bUseFormat and its FormatOption say so, else plain (empty when blank).
    void GetField(QmUShort uwFieldIndex, char* text, QmULong ulSize, bool bUseFormat) const;
    // Turns a value form in buffer into its plain text in place, within ulSize bytes, in the "C"
    // conventions. A, D, Y and B are left as they are.
    static void FormatFieldValue(char* buffer, QmULong ulSize, char cType, QmShort wPrecision);
    // The text of a value form in buffer through the field's filter, into buffer (ulSize bytes).
    void FilterField(QmUShort uwFieldIndex, char* buffer, QmULong ulSize) const;
    // A plain text to the value form for N, $, I, L, S, U and W; false, converting nothing, for
    // the other types. A bad text raises QmMalformedDataException.
    static bool AlphaToField(void* out, const char* sText, char cType);
    // A format label to its value form (out holds ulSize bytes), else AlphaToField.
    bool UnformatField(void* out, QmULong ulSize, const char* sText, QmUShort uwFieldIndex) const;
    // A filter's text back to the value form (out holds ulSize bytes); false when nothing was
    // converted.
    bool UnfilterField(void* out, QmULong ulSize, const char* sText, QmUShort uwFieldIndex) const;
    // The first 8 characters are a valid date YYYYMMDD (month 1-12, or 0 when allowed; day 1 to
    // the month's length, or 0 when allowed; 29 February only in leap years).
    static bool IsValidDateText(const char* sText, bool bAllowZeroMonth, bool bAllowZeroDay);
    // Stores a text in a field: a null or empty text blanks it; otherwise converted by mode.
    void PutField(QmUShort uwFieldIndex, const char* sText, char cMode);

protected:
    // The field at an index of the list, with the list's range check.
    QmField& FieldAt(QmUShort uwFieldIndex) const;

private:
    // The blank vector through a buffer of its (n + 7) / 8 bytes, which WriteBlankVector fills.
    void WriteBlankVector(QmOutputStreamInterface& out, QmByte* bytes) const;
    void ReadBlankVector(QmInputStreamInterface& in, QmByte* bytes) const;
    // Applies pAdjust of the BLOB file to every non-blank BLOB id above 0.
    void AdjustBlobReferences(void (QmBlobFile::*pAdjust)(QmLong)) const;

    QmFieldList* m_fields;
    QmBlobFile* m_blobFile;
};
