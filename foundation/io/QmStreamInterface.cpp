/*
 * Builds typed values, counted texts, lines and versioned headers on the two virtual calls Read
 * and Write. Numbers pass through a small byte array and the coding routines, which fixes their
 * width and byte order in the stream. Texts and lines are defined byte by byte, but ByteReader
 * serves them in runs from the memory that GetReadyBytes offers and falls back to Read when there
 * is none. The readers mirror the writers, so a change to a layout must be made on both sides. A
 * failure inside a method passes through its QM_CATCH, which names the method and the class.
 */
#include "foundation/io/QmStreamInterface.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/QmException.h"
#include "foundation/QmMemory.h"
#include "foundation/QmString.h"
#include "foundation/io/QmCoding.h"

namespace {

const char kInputClass[] = "QmInputStreamInterface";
const char kOutputClass[] = "QmOutputStreamInterface";
// Texts longer than this are gathered piece by piece, so that a damaged count in a stream ends
// in a short read instead of an allocation of its size.
const QmLong kDirectTextLimit = 1 << 20;

// Reads single bytes as Read (&c, 1, bRequired) would, taking them from what the stream holds
// at hand while it has them, which spares a virtual call per byte of a line or a text; a byte
// not at hand goes through Read, so refills, errors and messages stay Read's own.
class ByteReader {
public:
    explicit ByteReader(QmInputStreamInterface& stream) : m_stream(stream) {}
    // Whether a byte arrived.
    bool Next(char& c, bool bRequired)
    {
        // GetReadyBytes merely offers bytes; one counts as read when SkipReadyBytes takes it, so
        // without that call the same byte would be delivered again.
        const char* pAhead;
        if (m_stream.GetReadyBytes(pAhead) > 0) {
            c = *pAhead;
            m_stream.SkipReadyBytes(1);
            return true;
        }
        return m_stream.Read(&c, 1, bRequired) == 1;
    }
    // Takes bytes at hand, at most max, up to and including the first of stop1 or stop2, just as
    // Next would one by one; returns how many (0 when none are at hand) and whether it took a
    // stop byte.
    unsigned TakeUntil(char* out, unsigned max, char stop1, char stop2, bool& bStopped)
    {
        bStopped = false;
        const char* pAhead;
        const QmLong ahead = m_stream.GetReadyBytes(pAhead);
        // Nothing at hand does not mean the end of the stream: the callers then ask Next, whose
        // Read can refill.
        if (ahead <= 0)
            return 0;
        // The count is known to be positive here, so it can be compared unsigned, and it is
        // narrowed only when it is below max.
        const unsigned n = static_cast<QmULong>(ahead) < max ? static_cast<unsigned>(ahead) : max;
        unsigned k = 0;
        // The index moves on before the test, so a stop byte is counted and copied too. With
        // "ab\ncd" at hand and '\n' as a stop, k ends at 3, "ab\n" is handed out and "cd" stays in
        // the stream.
        while (k < n) {
            const char c = pAhead[k++];
            if (c == stop1 || c == stop2) {
                bStopped = true;
                break;
            }
        }
        std::memcpy(out, pAhead, k);
        m_stream.SkipReadyBytes(static_cast<QmLong>(k));
        return k;
    }

private:
    QmInputStreamInterface& m_stream;
};

// The fixed-width values of the typed reads and writes: N bytes, required on reading, coded by
// the given little-endian routine.
template <std::size_t N, class DECODE>
auto ReadFixed(QmInputStreamInterface& in, DECODE decode)
{
    unsigned char b[N] = {};
    in.Read(b, N, true);
    return decode(b);
}

// N must be the width that encode fills. WriteFixed<4> with EncodeFixed32, for example, turns 400
// into the bytes 90 01 00 00.
template <std::size_t N, class ENCODE, class VALUE>
void WriteFixed(QmOutputStreamInterface& out, ENCODE encode, VALUE value)
{
    unsigned char b[N];
    encode(b, value);
    out.Write(b, N);
}

}  // namespace

// ---- reads ----

bool QmInputStreamInterface::ReadBool()
{
    QM_TRY
    {
        unsigned char b = 0;
        Read(&b, 1, true);
        return b != 0;
    }
    QM_CATCH("ReadBool()", kInputClass)
}

// The bytes are decoded as unsigned and the cast gives them their sign back: FF FF decodes to
// 65535 and is returned as -1.
QmShort QmInputStreamInterface::ReadShort()
{
    QM_TRY
    {
        return static_cast<QmShort>(ReadFixed<2>(*this, DecodeFixed16));
    }
    QM_CATCH("ReadShort()", kInputClass)
}

QmUShort QmInputStreamInterface::ReadUnsignedShort()
{
    QM_TRY
    {
        return ReadFixed<2>(*this, DecodeFixed16);
    }
    QM_CATCH("ReadUnsignedShort()", kInputClass)
}

QmLong QmInputStreamInterface::ReadLong()
{
    QM_TRY
    {
        return static_cast<QmLong>(ReadFixed<4>(*this, DecodeFixed32));
    }
    QM_CATCH("ReadLong()", kInputClass)
}

QmULong QmInputStreamInterface::ReadUnsignedLong()
{
    QM_TRY
    {
        return ReadFixed<4>(*this, DecodeFixed32);
    }
    QM_CATCH("ReadUnsignedLong()", kInputClass)
}

QmInt QmInputStreamInterface::ReadInt()
{
    QM_TRY
    {
        return ReadLong();
    }
    QM_CATCH("ReadInt()", kInputClass)
}

QmUInt64 QmInputStreamInterface::ReadUnsignedNative()
{
    QM_TRY
    {
        return ReadFixed<8>(*this, DecodeFixed64);
    }
    QM_CATCH("ReadUnsignedNative()", kInputClass)
}

double QmInputStreamInterface::ReadDouble()
{
    QM_TRY
    {
        return ReadFixed<8>(*this, DecodeDouble);
    }
    QM_CATCH("ReadDouble()", kInputClass)
}

// The caller's block is freed and the pointer cleared before anything new is allocated, so a
// failing allocation leaves null and not a freed address. A count of 0, which stands for a null
// text when written, comes back as an empty text.
char* QmInputStreamInterface::ReadCString(char*& text)
{
    QM_TRY
    {
        QmInt n = ReadInt();
        if (n < 0 || n == 0x7FFFFFFF) {
            // 0x7FFFFFFF is refused along with the negative counts because the allocation of n + 1
            // bytes would overflow.
            QmString name;
            GenerateException("Invalid text length %ld in stream \"%s\"", kInputClass,
                              static_cast<long>(n), GetFileName(name).GetCString());
        }
        FreeMemory(text);
        text = nullptr;
        if (n <= kDirectTextLimit) {
            // The extra byte ends the block with a NUL even when the stream's text does not bring
            // its own.
            text = AllocateMemory(n + 1);
            text[n] = '\0';
            if (n > 0) {
                // Should Read return short instead of raising, the NUL moves to the end of what
                // arrived: with n = 5 and got = 3 it goes to text[3].
                QmLong got = Read(text, n, true);
                text[got >= 0 && got < n ? got : n] = '\0';
            }
            return text;
        }
        text = AllocateMemory(1);
        std::string gathered;
        char piece[8192];
        while (static_cast<QmLong>(gathered.size()) < n) {
            // The last piece is cut to what is left. A count of 1048676 is read as 128 pieces of
            // 8192 bytes and one of 100.
            QmLong want = std::min<QmLong>(static_cast<QmLong>(sizeof piece),
                                           n - static_cast<QmLong>(gathered.size()));
            QmLong got = Read(piece, want, true);
            if (got <= 0)
                break;
            gathered.append(piece, static_cast<std::size_t>(got));
        }
        char* whole = AllocateMemory(static_cast<QmLong>(gathered.size()) + 1);
        std::memcpy(whole, gathered.data(), gathered.size());
        whole[gathered.size()] = '\0';
        FreeMemory(text);
        text = whole;
        return text;
    }
    QM_CATCH("ReadCString()", kInputClass)
}

// Bytes go straight into the caller's buffer, in runs where the stream has them at hand and singly
// where it does not. The room passed on is count - i, so neither way writes past count bytes.
char* QmInputStreamInterface::ReadString(char* buffer, unsigned count, char terminator)
{
    QM_TRY
    {
        ByteReader reader(*this);
        unsigned i = 0;
        while (i < count) {
            bool bStopped = false;
            const unsigned taken =
                reader.TakeUntil(&buffer[i], count - i, terminator, terminator, bStopped);
            if (taken > 0) {
                i += taken;
                if (bStopped) {
                    // The last byte taken is the terminator itself, and the NUL replaces it in
                    // place.
                    buffer[i - 1] = '\0';
                    break;
                }
                continue;
            }
            // The read is not required, so the end of the stream simply ends the text. The index
            // is still below count here, which leaves room for the NUL.
            if (!reader.Next(buffer[i], false) || buffer[i] == terminator) {
                buffer[i] = '\0';
                break;
            }
            ++i;
        }
        return buffer;
    }
    QM_CATCH("ReadString()", kInputClass)
}

void QmInputStreamInterface::ReadString(QmString& text, char terminator)
{
    QM_TRY
    {
        text.Clear();
        ByteReader reader(*this);
        char c;
        do {
            // The byte is required: a stream that ends before the terminator raises instead of
            // giving back part of a text.
            reader.Next(c, true);
            text.Append(c);
        } while (c != terminator);
    }
    QM_CATCH("ReadString()", kInputClass)
}

// A size of 0 returns before the buffer is touched, as size - 1 would wrap round to a huge limit.
// A size of 1 takes nothing from the stream and stores just the NUL.
QmLong QmInputStreamInterface::ReadLine(char* buffer, unsigned size)
{
    QM_TRY
    {
        if (size == 0)
            return 0;
        ByteReader reader(*this);
        unsigned stored = 0;
        bool atLineEnd = false;
        while (stored < size - 1) {
            bool bStopped = false;
            // One byte of the buffer is held back for the NUL, hence size - 1 - stored.
            unsigned taken =
                reader.TakeUntil(&buffer[stored], size - 1 - stored, '\n', '\r', bStopped);
            if (taken == 0) {
                // The end of the stream closes a last line that has no line end; its bytes are
                // returned and counted as usual.
                if (!reader.Next(buffer[stored], false))
                    break;
                taken = 1;
            }
            stored += taken;
            char c = buffer[stored - 1];
            if (c == '\n' || c == '\r') {
                atLineEnd = true;
                break;
            }
        }
        QmLong count = static_cast<QmLong>(stored);
        if (atLineEnd) {
            // The line end byte is replaced by the NUL. For "ab\r\n" stored is 3 and place is 2;
            // the '\n' is read into the same place, so it needs no further room, and the count
            // returned is 4.
            unsigned place = stored - 1;
            if (buffer[place] == '\r') {
                if (!reader.Next(buffer[place], false) || buffer[place] != '\n') {
                    // The text is closed before raising, so the buffer holds a proper string even
                    // then.
                    buffer[place] = '\0';
                    GenerateException(
                        "Return character not followed by newline; unknown end of line type",
                        kInputClass);
                }
                count += 1;
            }
            buffer[place] = '\0';
        } else {
            // Either the stream ended or the buffer is full. In the second case the rest of the
            // line, line end included, stays in the stream for the next call.
            buffer[stored] = '\0';
        }
        return count;
    }
    QM_CATCH("ReadLine()", kInputClass)
}

QmLong QmInputStreamInterface::ReadLine(QmString& line)
{
    QM_TRY
    {
        line.Clear();
        QmLong total = 0;
        char buffer[1024];
        // Gathered apart and stored once: appending piece by piece to the string would measure
        // and regrow it for every piece, which takes minutes on a line of some megabytes.
        std::string whole;
        for (;;) {
            // A count of 1023 alone does not tell whether the line goes on: 1023 text bytes give
            // it, but so do 1021 text bytes with "\r\n". This byte is overwritten with text just
            // in the first case, so it must be cleared before each call.
            buffer[1022] = '\0';
            QmLong n = ReadLine(buffer, sizeof buffer);
            total += n;
            whole.append(buffer);
            if (!(n == 1023 && buffer[1022] != '\0'))
                break;
        }
        line = whole.c_str();
        return total;
    }
    QM_CATCH("ReadLine()", "QMInputStreamInterface")
}

// Just the low byte is compared, because WriteQmHeader stores the tag sign-extended: tag 8B is
// stored as 8B FF FF FF.
QmShort QmInputStreamInterface::ReadQmHeader(unsigned char tag)
{
    QM_TRY
    {
        QmInt n = ReadInt();
        if ((static_cast<QmUInt>(n) & 0xFF) != tag)
            GenerateIOStreamingException("Invalid header found", kInputClass, 0);
        return ReadShort();
    }
    QM_CATCH("ReadQmHeader()", kInputClass)
}

// ---- writes ----

void QmOutputStreamInterface::WriteBool(bool value)
{
    QM_TRY
    {
        unsigned char b = value ? 1 : 0;
        Write(&b, 1);
    }
    QM_CATCH("WriteBool()", kOutputClass)
}

void QmOutputStreamInterface::WriteShort(QmShort value)
{
    QM_TRY
    {
        WriteFixed<2>(*this, EncodeFixed16, static_cast<QmUShort>(value));
    }
    QM_CATCH("WriteShort()", kOutputClass)
}

void QmOutputStreamInterface::WriteUnsignedShort(QmUShort value)
{
    QM_TRY
    {
        WriteFixed<2>(*this, EncodeFixed16, value);
    }
    QM_CATCH("WriteUnsignedShort()", kOutputClass)
}

void QmOutputStreamInterface::WriteLong(QmLong value)
{
    QM_TRY
    {
        WriteFixed<4>(*this, EncodeFixed32, static_cast<QmUInt>(value));
    }
    QM_CATCH("WriteLong()", kOutputClass)
}

void QmOutputStreamInterface::WriteInt(QmInt value)
{
    QM_TRY
    {
        WriteLong(value);
    }
    QM_CATCH("WriteInt()", kOutputClass)
}

void QmOutputStreamInterface::WriteUnsignedLong(QmULong value)
{
    QM_TRY
    {
        WriteFixed<4>(*this, EncodeFixed32, value);
    }
    QM_CATCH("WriteUnsignedLong()", kOutputClass)
}

void QmOutputStreamInterface::WriteUnsignedNative(QmUInt64 value)
{
    QM_TRY
    {
        WriteFixed<8>(*this, EncodeFixed64, value);
    }
    QM_CATCH("WriteUnsignedNative()", kOutputClass)
}

void QmOutputStreamInterface::WriteDouble(double value)
{
    QM_TRY
    {
        WriteFixed<8>(*this, EncodeDouble, value);
    }
    QM_CATCH("WriteDouble()", kOutputClass)
}

// The count includes the NUL, which tells an empty text (count 1) from a null one (count 0,
// nothing after it). "ab" is written as 03 00 00 00 61 62 00.
void QmOutputStreamInterface::WriteCString(const char* text)
{
    QM_TRY
    {
        QmInt n = text == nullptr ? 0 : static_cast<QmInt>(std::strlen(text) + 1);
        WriteInt(n);
        if (n > 0)
            Write(text, n);
    }
    QM_CATCH("WriteCString()", kOutputClass)
}

void QmOutputStreamInterface::WriteString(const char* text, bool bWithTerminator)
{
    QM_TRY
    {
        if (text == nullptr)
            GenerateException("Null pointer passed to WriteString", kOutputClass);
        Write(text, static_cast<QmLong>(std::strlen(text) + (bWithTerminator ? 1 : 0)));
    }
    QM_CATCH("WriteString()", kOutputClass)
}

// With width 5 and terminator '|', "abc" is written as "abc|"; with width 3 it is written as "abc"
// and no terminator follows. A null text counts as empty, so it writes one terminator unless width
// is 0.
void QmOutputStreamInterface::WriteString(const char* text, unsigned width, char terminator)
{
    QM_TRY
    {
        std::size_t n = text == nullptr ? 0 : std::strlen(text);
        if (n > width)
            n = width;
        // A text that ends before the width is followed by its own NUL: as terminator, the
        // same bytes go in one write.
        if (n < width && terminator == '\0' && text != nullptr) {
            Write(text, static_cast<QmLong>(n + 1));
            return;
        }
        if (n > 0)
            Write(text, static_cast<QmLong>(n));
        if (n < width)
            Write(&terminator, 1);
    }
    QM_CATCH("WriteString()", kOutputClass)
}

void QmOutputStreamInterface::WriteLine(const char* text)
{
    QM_TRY
    {
        if (text != nullptr)
            Write(text, static_cast<QmLong>(std::strlen(text)));
        Write("\r\n", 2);
    }
    QM_CATCH("WriteLine()", kOutputClass)
}

// The tag goes through signed char, so tags from 80 up fill the upper three bytes with FF; the
// reader has to mask them off.
void QmOutputStreamInterface::WriteQmHeader(unsigned char tag, QmShort version)
{
    QM_TRY
    {
        WriteInt(static_cast<signed char>(tag));
        WriteShort(version);
    }
    QM_CATCH("WriteQmHeader()", kOutputClass)
}
