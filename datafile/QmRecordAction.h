// A record action: one undoable change to a data file, held as an object that can be performed,
// undone, described and streamed. Transactions collect actions; the transaction log stores them
// in their stream form. Commit performs the change and returns its inverse (owned by the
// caller); PermanentCommit performs it without one.
//
// Stream form: one byte, the action's code character, then its data (WriteData): nothing for
// the null action (code 0); the record's serial form for 'A', 'P', 'R', 'U'; the record number
// as a little-endian unsigned 32-bit integer for 'D'; the record, then the number, for 'I' and
// 'M'; the record to remove, then the record to add, for 'C'. Read finds the reader of the code
// in the reader registry, which the library start-up fills and which lives until the program
// ends; the readers make records with the file's GetNewRecord.
#pragma once

#include "foundation/QmException.h"
#include "foundation/QmTypes.h"

class QmFile;
class QmInputStreamInterface;
class QmOutputStreamInterface;
class QmString;

class QmRecordAction {
public:
    // Makes an action from the data after its code byte; the action belongs to the caller.
    using Reader = QmRecordAction* (*)(QmFile& file, QmInputStreamInterface& in);

    QmRecordAction() = default;
    QmRecordAction(const QmRecordAction&) = default;
    QmRecordAction& operator=(const QmRecordAction&) = default;

    virtual void WriteData(QmOutputStreamInterface& out) const = 0;
    virtual ~QmRecordAction();
    virtual bool IsApplicableTo(QmFile& file) const = 0;
    virtual QmRecordAction* Clone() const = 0;
    // Performs the change and returns the inverse action. When the inverse cannot be made, the
    // change is undone before the exception passes on.
    virtual QmRecordAction* Commit(QmFile& file) = 0;
    // The inverse without performing anything, for undoing a change already made.
    virtual QmRecordAction* GenerateInverse(QmFile& file) = 0;
    virtual void PermanentCommit(QmFile& file) = 0;
    // Appends an English description.
    virtual QmString& Describe(QmString& out) const = 0;
    virtual char GetActionCode() const = 0;

    static void Write(const QmRecordAction& action, QmOutputStreamInterface& out);
    // A code without reader raises QmRecordActionUnknown.
    static QmRecordAction* Read(QmFile& file, QmInputStreamInterface& in);
    // A code that has a reader already raises QmRecordActionAgain.
    static void RegisterAction(char cCode, Reader reader);
};

// The registry's errors; level 0, class "QmRecordAction".
class QmRecordActionException : public virtual QmException {
public:
    QmRecordActionException() = default;
    QmRecordActionException(const QmRecordActionException& other) = default;
    ~QmRecordActionException() override;
};

// "Cannot use file action of type '%c' (%d)"
class QmRecordActionUnknown : public QmRecordActionException {
public:
    explicit QmRecordActionUnknown(char cCode);
    QmRecordActionUnknown(const QmRecordActionUnknown& other) = default;
    ~QmRecordActionUnknown() override;
};

// "File action for type '%c' (%d) already exists"
class QmRecordActionAgain : public QmRecordActionException {
public:
    explicit QmRecordActionAgain(char cCode);
    QmRecordActionAgain(const QmRecordActionAgain& other) = default;
    ~QmRecordActionAgain() override;
};
