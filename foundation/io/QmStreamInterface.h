// The two stream faces of every byte stream (file, window onto a file, block of memory) and the
// typed reads and writes on them. A function that only reads takes a QmInputStreamInterface&,
// one that only writes a QmOutputStreamInterface&; QmStreamInterface joins both as virtual bases
// so that a call on either face lands in the object's one Read, Write and GetFileName.
//
// Encodings (little-endian, fixed widths): Bool 1 byte (non-zero reads as true); Short 2;
// Int/Long/UnsignedLong 4; UnsignedNative 8; Double 8 (IEEE 754); CString an Int n = length + 1
// (0 for a null text) then the text and its NUL; header an Int kind tag, then a Short version,
// e.g. tag 11 version 400 is 0B 00 00 00 90 01. Lines are the text, then "\r\n"; read up to
// "\n" or "\r\n".
#pragma once

#include "foundation/QmTypes.h"

class QmIOInterface;
class QmString;

class QmInputStreamInterface {
public:
    virtual ~QmInputStreamInterface() = default;
    // The name used in messages about this stream.
    virtual QmString& GetFileName(QmString& out) const = 0;
    // Reads up to count bytes and returns the number read; with bRequired a short read raises
    // the stream's own error.
    virtual QmLong Read(void* buffer, QmLong count, bool bRequired) = 0;
    // The bytes that the next Read would hand over at once from memory, with nothing else to do:
    // points pBytes at them and returns how many; 0 when Read must be asked (the default, for a
    // stream that keeps nothing at hand). SkipReadyBytes takes count of them (at most as many
    // as were offered). Lets the readers of texts and lines skip a call of Read per byte.
    virtual QmLong GetReadyBytes(const char*& /*pBytes*/) { return 0; }
    virtual void SkipReadyBytes(QmLong /*count*/) {}
    // The stream as a positioned file, or null when it is none: what a cast would tell, without
    // the cost of one on every record parsed.
    virtual QmIOInterface* GetIOInterface() { return nullptr; }

    bool ReadBool();
    QmShort ReadShort();
    QmUShort ReadUnsignedShort();
    QmLong ReadLong();
    QmULong ReadUnsignedLong();
    QmInt ReadInt();
    QmUInt64 ReadUnsignedNative();
    double ReadDouble();
    // Reads a counted text into a new block from AllocateMemory, releasing the caller's old block
    // (which must come from AllocateMemory or be null); the result is never null and always ends
    // with a NUL.
    char* ReadCString(char*& text);
    // Reads bytes until the terminator (stored as NUL), the end of the stream (NUL stored) or
    // count bytes; a run of count bytes without terminator stores no NUL.
    char* ReadString(char* buffer, unsigned count, char terminator);
    // Clears text, then appends bytes up to and including the terminator; the stream must hold it.
    void ReadString(QmString& text, char terminator);
    // Reads one line of at most size - 1 bytes without its line end; returns the bytes taken from
    // the stream, line end included (0 at the end of the stream).
    QmLong ReadLine(char* buffer, unsigned size);
    // Reads a whole line of any length; returns the bytes taken, line end included.
    QmLong ReadLine(QmString& line);
    // Reads a versioned header whose tag must be the given one; returns the version.
    QmShort ReadQmHeader(unsigned char tag);
};

class QmOutputStreamInterface {
public:
    virtual ~QmOutputStreamInterface() = default;
    virtual QmString& GetFileName(QmString& out) const = 0;
    virtual void Write(const void* buffer, QmLong count) = 0;

    void WriteBool(bool value);
    void WriteShort(QmShort value);
    void WriteUnsignedShort(QmUShort value);
    void WriteLong(QmLong value);
    void WriteInt(QmInt value);
    void WriteUnsignedLong(QmULong value);
    void WriteUnsignedNative(QmUInt64 value);
    void WriteDouble(double value);
    void WriteCString(const char* text);
    // The text's bytes, and its NUL when bWithTerminator; a null text is refused.
    void WriteString(const char* text, bool bWithTerminator);
    // At most width bytes of the text, then one terminator byte when it was shorter; not padded.
    void WriteString(const char* text, unsigned width, char terminator);
    void WriteLine(const char* text);
    void WriteQmHeader(unsigned char tag, QmShort version);
};

class QmStreamInterface : public virtual QmInputStreamInterface,
                          public virtual QmOutputStreamInterface {
public:
    ~QmStreamInterface() override = default;
    QmString& GetFileName(QmString& out) const override = 0;
    QmLong Read(void* buffer, QmLong count, bool bRequired) override = 0;
    void Write(const void* buffer, QmLong count) override = 0;
};
