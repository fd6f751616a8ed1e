// The string of the library: a growable, NUL-terminated text of 8-bit characters held in a
// QmResizableChunk that grows in blocks (32 bytes for every string the constructors make). No
// length is stored: it is that of the text up to the first NUL. A new string has a 64-byte buffer;
// the buffer never shrinks, and copies take the whole buffer, capacity included.
//
// Stream form (Read/Write, defined with the other stream forms in foundation/QmStreamForms.cpp):
// an Int count of bytes including the terminator, then the bytes.
//
// Failures raise QmException (class "QmString", level 0); each member that can fail adds its own
// call-path entry to a passing exception. On failure the string keeps its former contents.
#pragma once

#include <cstdarg>

#include "foundation/QmArrayPointerObject.h"
#include "foundation/QmResizableChunk.h"
#include "foundation/QmTypes.h"

class QmInputStreamInterface;
class QmOutputStreamInterface;

// A one-byte code for operator<<: 0 empties the string, 1 appends "\r\n", others do nothing.
enum QmStringManipulator : unsigned char {
    QM_STRING_CLEAR = 0,
    QM_STRING_NEWLINE = 1
};

class QmString : public QmArrayPointerObject {
public:
    QmString(const char* text = nullptr);
    QmString(char c);
    QmString(const QmString& other) = default;
    QmString& operator=(const QmString& other) = default;
    ~QmString() override;
    // A new heap copy (whole buffer and block size), owned by the caller.
    virtual QmString* Clone() const;

    void Init(QmULong blockSize);
    // A null text empties the string.
    void Copy(const char* text);
    void Clear();
    QmULong GetLength() const;
    bool IsEmpty() const;
    const char* GetCString() const;
    // Capacity - length - 1.
    QmULong GetFreeSpace() const;
    // The buffer's size in bytes.
    QmULong GetCapacity() const { return m_buffer.GetSize(); }
    // index must be below the length.
    char GetCharAt(QmULong index) const;
    // index may equal the length (the terminator).
    char& operator[](QmULong index);
    // Removes the bytes of value 0x20 or less at both ends.
    void Deblank();
    // Upper-cases a to z.
    void MakeUpper();

    // The one growth path; a null pString raises "null pointer: pString". A text that lies inside
    // this string's own buffer is appended correctly.
    QmString& Append(const char* pString);
    // Appending the string to itself does nothing.
    QmString& Append(const QmString& other);
    // NUL appends nothing.
    QmString& Append(char c);
    QmString& Append(short value);
    QmString& Append(int value);
    QmString& Append(long value);
    QmString& Append(unsigned short value);
    QmString& Append(unsigned int value);
    QmString& Append(unsigned long value);
    // Fixed notation with six decimals, whole integer part.
    QmString& Append(double value);

    // Replaces the contents by the formatted text; on failure the string is unchanged.
    void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void vprintf(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

    bool BeginsWith(const char* sString) const;
    bool EndsWith(const char* sString) const;
    bool EndsWith(char c) const;
    // Index of the first (or, with last, the last) occurrence beginning at or after lStart; -1 when
    // none. lStart past the length raises. The empty text is found at lStart, and last at the length.
    QmLong Find(const char* sString, QmULong lStart = 0, bool last = false) const;
    QmLong Find(const QmString& text, QmULong lStart = 0, bool last = false) const;
    QmLong Find(char c, QmULong lStart = 0, bool last = false) const;

    // length bytes from lStart; a negative length takes the rest.
    QmString GetSubstring(QmULong lStart, QmLong length = -1) const;
    // Inserts before the character at lPosition (lPosition = length appends). A text that lies
    // inside this string's own buffer is inserted correctly.
    void Insert(const char* pString, QmULong lPosition);
    void Remove(QmULong start, QmULong count);
    // Replaces the first (or every) occurrence; an inserted text is never searched again. An empty
    // sOriginal replaces nothing.
    void Replace(const char* sOriginal, const char* sReplace, bool all = true);
    void Truncate(QmULong ulLength);

    // Stream form (foundation/QmStreamForms.cpp).
    void Read(QmInputStreamInterface& in);
    void Write(QmOutputStreamInterface& out) const;

    QmString& operator=(const char* text);
    QmString& operator=(char c);
    QmString& operator=(long value);
    QmString& operator=(int value) { return operator=(static_cast<long>(value)); }

    QmString& operator+=(const QmString& other) { return Append(other); }
    QmString& operator+=(const char* text) { return Append(text); }
    QmString& operator+=(char c) { return Append(c); }
    QmString& operator+=(short value) { return Append(value); }

    QmString& operator<<(const QmString& other) { return Append(other); }
    QmString& operator<<(const char* text) { return Append(text); }
    QmString& operator<<(char c) { return Append(c); }
    QmString& operator<<(short value) { return Append(value); }
    QmString& operator<<(int value) { return Append(value); }
    QmString& operator<<(long value) { return Append(value); }
    QmString& operator<<(unsigned short value) { return Append(value); }
    QmString& operator<<(unsigned int value) { return Append(value); }
    QmString& operator<<(unsigned long value) { return Append(value); }
    QmString& operator<<(double value) { return Append(value); }
    QmString& operator<<(bool value) { return Append(value ? "true" : "false"); }
    QmString& operator<<(QmStringManipulator code);

    bool operator==(const QmString& other) const;
    bool operator==(const char* text) const;
    // Bytes compared as unsigned; a prefix is less.
    bool operator<(const QmString& other) const;
    operator const char*() const { return GetCString(); }

private:
    // Grows buffer (the string's own or a scratch one) so that it holds lNewLength characters and
    // a terminator; never shrinks it.
    void ResizeStringBuffer(QmResizableChunk& buffer, QmLong lNewLength);
    QmString& AppendFormatted(const char* format, ...) __attribute__((format(printf, 2, 3)));

    QmResizableChunk m_buffer;
    QmULong m_blockSize = 32;
};
