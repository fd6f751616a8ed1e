// The status record of one entry of the transaction log: where the transaction stands, when it
// was created (its id) and ended, and the user number and text it was started with, which are
// stored and never interpreted.
//
// Status characters: '.' Building, 'K' Ready, '?' Committing, 'C' Committed, 'R' Rolled Back,
// 'F' Failed, and the Examining forms 'k', 'c', 'r', 'f', which the library reads, names and
// stabilizes but never sets. A committed entry stays Committed: no rollback relabels it.
//
// Stream form (version 540, little-endian): version (2), status (1), created day number (4,
// 0001-01-01 is day 1), created milliseconds since midnight (4), ended day number (4; 1 while
// blank), ended milliseconds (4; 0 while blank), user number (4), user text and a NUL.
#pragma once

#include "foundation/QmString.h"
#include "foundation/QmTypes.h"
#include "records/QmTimestamp.h"

class QmInputStreamInterface;
class QmOutputStreamInterface;

class QmFileTransactionStatus {
public:
    static constexpr QmShort VERSION = 540;

    // Ready, created and ended blank, user number 0, no text.
    QmFileTransactionStatus();
    // Ready, ended blank.
    QmFileTransactionStatus(QmLong lUserNumber, const char* sUserText, const QmTimestamp& created);

    // The transitions; each refuses a status it does not start from (class
    // "QmFileTransactionStatus").
    // Ready to Building.
    void Building();
    // Ready or Building to Committing.
    void Committing();
    // Committing to Failed, ended = now.
    void Failing(const QmTimestamp& now);
    // Ready or Committing to Rolled Back, ended = now; from any other status a tolerant call
    // changes nothing and a strict one raises.
    void Rolledback(const QmTimestamp& now, bool bTolerant);
    // Building and Ready (Examining) to Ready, Committing to Committed with ended = now, the
    // other Examining forms to their plain ones.
    void Stabilize(const QmTimestamp& now);

    // The words of the status; an unknown character raises.
    const char* GetStatusString() const;
    static const char* GetStatusString(char cStatus);

    void Read(QmInputStreamInterface& in);
    // Always version 540.
    void Write(QmOutputStreamInterface& out) const;

    char GetStatus() const { return m_status; }
    // For examining tools and tests; the character must be one of the known ones.
    void SetStatus(char cStatus);
    const QmTimestamp& GetCreated() const { return m_created; }
    void SetCreated(const QmTimestamp& created) { m_created = created; }
    const QmTimestamp& GetEnded() const { return m_ended; }
    QmLong GetUserNumber() const { return m_userNumber; }
    const char* GetUserText() const { return m_userText.GetCString(); }

private:
    char m_status;
    QmTimestamp m_created;
    QmTimestamp m_ended;
    QmLong m_userNumber;
    QmString m_userText;
};

// Whether two transaction ids (creation times) are the same: their 17 digits compared.
bool QmSameTransactionId(const QmTimestamp& a, const QmTimestamp& b);
// Negative, 0 or positive as a is older than, the same as or newer than b.
int QmCompareTransactionIds(const QmTimestamp& a, const QmTimestamp& b);
