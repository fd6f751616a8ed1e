// The Alpha record key: a text of at most its length characters, held in an owned buffer of
// length + 1 bytes (from AllocateMemory) in which every byte after the text is NUL, so a
// byte-wise comparison over the buffer is the text order (strcmp order).
//
// A key spanning several Alpha fields (the consolidated key of a field list) holds each field's
// text, without the blanks (characters up to 0x20) at either end, at the field's offset,
// NUL-padded to the field's length; it compares, and gives
// its comparable key and stream form, over the whole buffer, so the order follows every field.
//
// Forms: value form length + 1 bytes (the text, NUL-terminated); comparable key and stream form
// exactly length bytes (the text, then NULs). Dump appends "A:" and the text.
#pragma once

#include "index/QmRecordKey.h"

class QmRecordKeyAlpha : public QmRecordKey {
public:
    // The most characters a key holds: its value form of length + 1 bytes must fit a Short.
    static constexpr QmShort MAX_LENGTH = 32766;

    // A length below 0 or above MAX_LENGTH is refused; a null text is the empty text.
    QmRecordKeyAlpha(QmShort wLength, const char* sText);
    // The key of an Alpha field: its length, and its value.
    QmRecordKeyAlpha(const QmRecord& record, QmUShort uwField);
    QmRecordKeyAlpha(const QmRecordKeyAlpha& other);
    ~QmRecordKeyAlpha() override;

    bool IsLess(const QmRecordKey& other) const override;
    bool IsEqual(const QmRecordKey& other) const override;
    bool IsLessIgnoreCase(const QmRecordKey& other) const override;
    bool IsEqualIgnoreCase(const QmRecordKey& other) const override;
    QmRecordKey* Clone() const override;
    void GetComparableKey(void* out) const override;
    QmShort GetComparableKeyLength() const override;
    void GetValue(void* out) const override;
    void GetValue(QmRecord& record, QmUShort uwField) const override;
    void GetValue(QmRecord& record, const QmFieldNumberList& fields) const override;
    QmShort GetLength() const override;
    void Read(QmInputStreamInterface& in) override;
    void SetComparableKey(const void* in) override;
    // Copies at most length characters of a C string; a spanning key takes its length bytes.
    void SetValue(const void* in) override;
    void SetValue(const QmRecord& record, QmUShort uwField) override;
    void SetValue(const QmRecord& record, const QmFieldNumberList& fields) override;
    void Write(QmOutputStreamInterface& out) const override;
    void Dump(QmString& out) const override;

    const char* GetText() const { return m_text; }
    QmShort GetKeyLength() const { return m_length; }
    bool GetIsSpanning() const { return m_spanning; }
    // Marks the key as spanning several fields (set by the consolidated-key factory).
    void SetSpanning(bool bSpanning) { m_spanning = bSpanning; }

private:
    // -1, 0 or 1 over both buffers; the shorter counts as NUL-padded.
    int Compare(const QmRecordKeyAlpha& other, bool bIgnoreCase) const;
    void ClearText();

    QmShort m_length;
    char* m_text;
    bool m_spanning = false;
};
