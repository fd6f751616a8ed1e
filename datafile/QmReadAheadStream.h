// A read-only stream that reads ahead from a positioned file (or any QmIOInterface) in blocks,
// for parsing the small records of the transaction log, whose readers take a few bytes at a
// time: without it each of those reads would be a read of the file. It starts at the source's
// position and never moves the source; Consumed() tells how far the parse went. Reads past the
// end of the source come short as they would from the source itself. The source is not owned.
#pragma once

#include <vector>

#include "foundation/QmString.h"
#include "foundation/QmTypes.h"
#include "foundation/io/QmIOInterface.h"
#include "foundation/io/QmStreamInterface.h"

class QmReadAheadStream : public QmInputStreamInterface {
public:
    explicit QmReadAheadStream(QmIOInterface& source);

    QmString& GetFileName(QmString& out) const override;
    QmLong Read(void* buffer, QmLong count, bool bRequired) override;
    QmLong GetReadyBytes(const char*& pBytes) override
    {
        pBytes = m_buffer.data() + m_next;
        return static_cast<QmLong>(m_buffer.size() - m_next);
    }
    void SkipReadyBytes(QmLong count) override
    {
        m_next += static_cast<std::size_t>(count);
        m_consumed += static_cast<QmUInt64>(count);
    }

    // The bytes taken by Read so far.
    QmUInt64 Consumed() const { return m_consumed; }

private:
    // Reads the next block of the source into the buffer; false at its end.
    bool Fill();

    QmIOInterface& m_source;
    QmUInt64 m_start;
    QmUInt64 m_consumed = 0;
    std::vector<char> m_buffer;
    std::size_t m_next = 0;
    bool m_atEnd = false;
};

// Runs parse (a callable taking a QmInputStreamInterface&) on a read-ahead window when in is a
// positioned file, then leaves in right after what parse took; on any other stream, on in itself.
template <class Parse>
void QmParseReadingAhead(QmInputStreamInterface& in, Parse&& parse)
{
    QmIOInterface* pSource = in.GetIOInterface();
    if (!pSource) {
        parse(in);
        return;
    }
    QmReadAheadStream ahead(*pSource);
    const QmUInt64 start = static_cast<QmUInt64>(pSource->Tell64());
    parse(static_cast<QmInputStreamInterface&>(ahead));
    pSource->Seek64Absolute(start + ahead.Consumed());
}
