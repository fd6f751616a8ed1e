#include "datafile/QmFileTransactionStatus.h"

#include <cstring>

#include "datafile/QmLogText.h"
#include "datafile/QmReadAheadStream.h"
#include "foundation/QmException.h"
#include "foundation/io/QmCoding.h"
#include "foundation/io/QmStreamInterface.h"

namespace {

constexpr const char* kClass = "QmFileTransactionStatus";
// These are the same ten characters that GetStatusString has names for. A new state must be added
// in both places, or Read would refuse it or accept one that cannot be named.
constexpr const char* kKnownStatus = ".kK?CcRrFf";

// A control character would cut a message short; the number beside it tells the code.
char Shown(char c)
{
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would also
    // turn into '?'. A line feed, for example, is shown as '?' with the number 10 beside it.
    return static_cast<unsigned char>(c) < 0x20 ? '?' : c;
}

bool IsKnown(char c)
{
    // strchr also finds the terminating zero of the string, so a zero byte has to be ruled out
    // first.
    return c != '\0' && std::strchr(kKnownStatus, c) != nullptr;
}

// The blank time (an entry not ended yet) is day 1 at midnight; it needs no calendar.
constexpr QmUInt kBlankDay = 1;

void WriteTimestamp(unsigned char* dst, const QmTimestamp& value)
{
    if (std::memcmp(value.GetDigits(), QM_BLANK_TIMESTAMP_DIGITS, QM_TIMESTAMP_DIGITS) == 0) {
        EncodeFixed32(dst, kBlankDay);
        EncodeFixed32(dst + 4, 0);
        return;
    }
    EncodeFixed32(dst, value.GetJulianDayFromCalendarStart());
    EncodeFixed32(dst + 4, value.GetTimeInMilliseconds());
}

QmTimestamp ReadTimestamp(const unsigned char* src)
{
    const QmUInt day = DecodeFixed32(src);
    const QmUInt milliseconds = DecodeFixed32(src + 4);
    if (day == kBlankDay && milliseconds == 0)
        return QmTimestamp();
    QmTimestamp value;
    value.SetJulianDayFromCalendarStart(day);
    value.SetTimeInMilliseconds(milliseconds);
    return value;
}

}  // namespace

bool QmSameTransactionId(const QmTimestamp& a, const QmTimestamp& b)
{
    return QmCompareTransactionIds(a, b) == 0;
}

// Compares the digits as text, so the sign of the result serves as the time order: above 0 means
// that a is later. CreateTransaction relies on this to keep the newest entry first.
int QmCompareTransactionIds(const QmTimestamp& a, const QmTimestamp& b)
{
    return std::strncmp(a.GetDigits(), b.GetDigits(), QM_TIMESTAMP_DIGITS);
}

QmFileTransactionStatus::QmFileTransactionStatus() : m_status('K'), m_userNumber(0) {}

QmFileTransactionStatus::QmFileTransactionStatus(QmLong lUserNumber, const char* sUserText,
                                                 const QmTimestamp& created)
    : m_status('K'), m_created(created), m_userNumber(lUserNumber), m_userText(sUserText)
{}

// An entry that is already Building is refused too, so a second insertion cannot begin before the
// first has been stabilized.
void QmFileTransactionStatus::Building()
{
    QM_TRY
    {
        if (m_status != 'K')
            GenerateException("Cannot begin building when in \"%s\" state", kClass,
                              GetStatusString());
        m_status = '.';
    }
    QM_CATCH("Building()", kClass)
}

// Committing itself is not accepted, which stops a second commission on the same entry. Building
// is, so actions need not be stabilized before a commit.
void QmFileTransactionStatus::Committing()
{
    QM_TRY
    {
        if (m_status != 'K' && m_status != '.')
            GenerateException("Cannot begin committing when in \"%s\" state", kClass,
                              GetStatusString());
        m_status = '?';
    }
    QM_CATCH("Committing()", kClass)
}

void QmFileTransactionStatus::Failing(const QmTimestamp& now)
{
    QM_TRY
    {
        if (m_status != '?')
            GenerateException("Cannot begin failing when in \"%s\" state", kClass,
                              GetStatusString());
        m_status = 'F';
        m_ended = now;
    }
    QM_CATCH("Failing()", kClass)
}

// The end time is set only when the state really changes. With bTolerant, a Failed transaction
// keeps both its state and the time at which it failed.
void QmFileTransactionStatus::Rolledback(const QmTimestamp& now, bool bTolerant)
{
    QM_TRY
    {
        // A committed transaction stays committed: its changes are in the data file.
        if (m_status != 'K' && m_status != '?') {
            // Building ends up here as well, not only the finished states: a strict rollback of
            // such an entry throws, a tolerant one leaves it Building.
            if (bTolerant)
                return;
            GenerateException("Cannot rollback a transaction which is \"%s\"", kClass,
                              GetStatusString());
        }
        m_status = 'R';
        m_ended = now;
    }
    QM_CATCH("Rolledback()", kClass)
}

// Settles a passing state into its lasting one. Only the step from Committing ends the transaction
// and uses the time; the examining states return to their plain form with the end time they had.
void QmFileTransactionStatus::Stabilize(const QmTimestamp& now)
{
    QM_TRY
    {
        switch (m_status) {
        case '.':
        case 'k':
            m_status = 'K';
            break;
        case '?':
            m_status = 'C';
            m_ended = now;
            break;
        case 'c':
            m_status = 'C';
            break;
        case 'f':
            m_status = 'F';
            break;
        case 'r':
            m_status = 'R';
            break;
        // The lasting states K, C, F and R land here, so stabilizing the same entry twice in a row
        // throws the second time.
        default:
            GenerateException("Unable to examine transaction in state \"%s\"", kClass,
                              GetStatusString());
        }
    }
    QM_CATCH("Stabilize()", kClass)
}

const char* QmFileTransactionStatus::GetStatusString() const
{
    QM_TRY
    {
        return GetStatusString(m_status);
    }
    QM_CATCH("GetStatusString()", kClass)
}

const char* QmFileTransactionStatus::GetStatusString(char cStatus)
{
    QM_TRY
    {
        switch (cStatus) {
        case '.':
            return "Building";
        case 'K':
            return "Ready";
        case '?':
            return "Committing";
        case 'C':
            return "Committed";
        case 'R':
            return "Rolled Back";
        case 'F':
            return "Failed";
        case 'k':
            return "Ready (Examining)";
        case 'c':
            return "Committed (Examining)";
        case 'r':
            return "Rolled Back (Examining)";
        case 'f':
            return "Failed (Examining)";
        default:
            GenerateException("Unknown transaction status '%c' (%d)", kClass, Shown(cStatus),
                              static_cast<int>(static_cast<unsigned char>(cStatus)));
        }
    }
    QM_CATCH("GetStatusString()", kClass)
}

// The name is looked up only for the exception that an unknown character raises; the old state is
// then kept. Neither the order of states nor the end time is looked at, unlike in the methods that
// move the state.
void QmFileTransactionStatus::SetStatus(char cStatus)
{
    QM_TRY
    {
        GetStatusString(cStatus);
        m_status = cStatus;
    }
    QM_CATCH("SetStatus()", kClass)
}

void QmFileTransactionStatus::Read(QmInputStreamInterface& in)
{
    QM_TRY
    {
        unsigned char fixed[23];
        QmString sUserText;
        QmParseReadingAhead(in, [&](QmInputStreamInterface& source) {
            // The version comes first and is checked alone, so a record of another version is
            // refused before its other bytes are taken for this layout.
            source.Read(fixed, 2, true);
            if (DecodeFixed16(fixed) != static_cast<QmUShort>(VERSION))
                GenerateException("Unknown version", kClass);
            source.Read(fixed + 2, 1, true);
            if (!IsKnown(static_cast<char>(fixed[2])))
                GenerateException("Status character '%c' (%d) is not recognized", kClass,
                                  Shown(static_cast<char>(fixed[2])), static_cast<int>(fixed[2]));
            // The 20 bytes are 8 for the creation time, 8 for the end time and 4 for the user
            // number. They start at offsets 3, 11 and 19, and 19 + 4 gives the 23 bytes of the
            // buffer.
            source.Read(fixed + 3, 20, true);
            ReadLogText(source, sUserText, kClass);
        });
        const char cStatus = static_cast<char>(fixed[2]);
        const QmTimestamp created = ReadTimestamp(fixed + 3);
        const QmTimestamp ended = ReadTimestamp(fixed + 11);
        // Nothing changes until the whole record has been read.
        m_status = cStatus;
        m_created = created;
        m_ended = ended;
        m_userNumber = static_cast<QmLong>(DecodeFixed32(fixed + 19));
        m_userText = sUserText;
    }
    QM_CATCH("Read()", kClass)
}

// The end time is written even while the transaction is still open, which keeps the fixed part at
// 23 bytes in every state. A status change therefore does not alter the length of the record.
void QmFileTransactionStatus::Write(QmOutputStreamInterface& out) const
{
    QM_TRY
    {
        unsigned char fixed[23];
        EncodeFixed16(fixed, static_cast<QmUShort>(VERSION));
        fixed[2] = static_cast<unsigned char>(m_status);
        WriteTimestamp(fixed + 3, m_created);
        WriteTimestamp(fixed + 11, m_ended);
        EncodeFixed32(fixed + 19, static_cast<QmUInt>(m_userNumber));
        out.Write(fixed, sizeof fixed);
        WriteLogText(out, m_userText.GetCString(), kClass);
    }
    QM_CATCH("Write()", kClass)
}
