// One logged record action: the action (owned; a null action when none was given) of a data
// file (not owned, needed to read the action's records), its state and a text. States: 'K'
// logged (also every record of a rollback file), 'F' the action or its undoing failed and the
// text holds the failure, 'R' applied by a commit and then undone. Copies clone the action.
//
// Stream form: the state (1 byte), the action in the record-action stream form (its code, then
// its data), the text and a NUL (at most QM_LOG_TEXT_LIMIT bytes).
#pragma once

#include <memory>

#include "datafile/QmRecordAction.h"
#include "foundation/QmString.h"

class QmFile;
class QmInputStreamInterface;
class QmOutputStreamInterface;

class QmRecordActionListWrapper {
public:
    // A null action, state 'K', no text.
    explicit QmRecordActionListWrapper(QmFile* pFile = nullptr);
    // A copy of the action, state 'K', no text.
    QmRecordActionListWrapper(QmFile* pFile, const QmRecordAction& action);
    QmRecordActionListWrapper(const QmRecordActionListWrapper& other);
    QmRecordActionListWrapper& operator=(const QmRecordActionListWrapper& other);
    QmRecordActionListWrapper(QmRecordActionListWrapper&& other) noexcept = default;
    QmRecordActionListWrapper& operator=(QmRecordActionListWrapper&& other) noexcept = default;
    ~QmRecordActionListWrapper();

    // Reads state, action and text; on failure the wrapper keeps what it held.
    void Read(QmInputStreamInterface& in);
    void Write(QmOutputStreamInterface& out) const;
    // Deletes the held action and takes the given one (null: a new null action).
    void Reset(QmRecordAction* pAction);

    QmFile* GetFile() const { return m_pFile; }
    QmRecordAction& GetAction() const { return *m_action; }
    char GetState() const { return m_state; }
    void SetState(char cState) { m_state = cState; }
    const char* GetText() const { return m_text.GetCString(); }
    // A text longer than the log keeps is cut to QM_LOG_TEXT_LIMIT bytes.
    void SetText(const char* sText);

private:
    QmFile* m_pFile;
    std::unique_ptr<QmRecordAction> m_action;
    char m_state;
    QmString m_text;
};
