/*
 * Serves small reads from a buffer that is refilled block by block from a source. Read copies out
 * of the buffer and calls Fill when it runs dry; Fill finds its place from the start position plus
 * the bytes consumed, so both counters must advance together wherever bytes are taken.
 */
#include "datafile/QmReadAheadStream.h"

#include <algorithm>
#include <cstring>

#include "foundation/QmException.h"

namespace {

constexpr const char* kClass = "QmReadAheadStream";
// Most log records fit in one block.
constexpr QmLong kBlock = 512;

}  // namespace

QmReadAheadStream::QmReadAheadStream(QmIOInterface& source)
    : m_source(source), m_start(static_cast<QmUInt64>(source.Tell64()))
{}

QmString& QmReadAheadStream::GetFileName(QmString& out) const
{
    return m_source.GetFileName(out);
}

// Call only when the buffer is used up: the old block is overwritten, and only then is start plus
// consumed the first byte not yet fetched. With 700 bytes left, the blocks bring 512 and 188, and
// the short one marks the end.
bool QmReadAheadStream::Fill()
{
    QM_TRY
    {
        if (m_atEnd)
            return false;
        const QmUInt64 at = m_start + m_consumed;
        m_buffer.resize(static_cast<std::size_t>(kBlock));
        const QmLong got = m_source.ReadFrom(at, m_buffer.data(), kBlock, false);
        m_buffer.resize(static_cast<std::size_t>(std::max<QmLong>(got, 0)));
        m_next = 0;
        if (got < kBlock)
            m_atEnd = true;
        return !m_buffer.empty();
    }
    QM_CATCH("Fill()", kClass)
}

QmLong QmReadAheadStream::Read(void* buffer, QmLong count, bool bRequired)
{
    // A zero or negative count passes by both the shortcut and the loop and returns 0.
    QmLong done = 0;
    QM_TRY
    {
        char* out = static_cast<char*>(buffer);
        // Parsers take a byte or a word at a time; what the buffer holds needs no loop.
        if (count > 0 && static_cast<std::size_t>(count) <= m_buffer.size() - m_next) {
            if (count == 1)
                *out = m_buffer[m_next];
            else
                std::memcpy(out, m_buffer.data() + m_next, static_cast<std::size_t>(count));
            m_next += static_cast<std::size_t>(count);
            m_consumed += static_cast<QmUInt64>(count);
            return count;
        }
        while (done < count) {
            if (m_next >= m_buffer.size() && !Fill())
                break;
            // A read may span blocks: 20 bytes with 5 buffered copies 5, refills, then copies 15.
            const std::size_t n =
                std::min(static_cast<std::size_t>(count - done), m_buffer.size() - m_next);
            std::memcpy(out + done, m_buffer.data() + m_next, n);
            m_next += n;
            m_consumed += n;
            done += static_cast<QmLong>(n);
        }
        if (bRequired && done < count) {
            // The bytes got so far are already counted as consumed, so subtracting them gives the
            // position where this read began.
            QmString sName;
            GetFileName(sName);
            GenerateException("Unable to read %d bytes from position %llu of \"%s\"", kClass,
                              static_cast<int>(count),
                              static_cast<unsigned long long>(m_start + m_consumed - done),
                              sName.GetCString());
        }
    }
    QM_CATCH("Read()", kClass)
    return done;
}
