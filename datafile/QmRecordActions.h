// The nine record actions, by code: 0 null (nothing), 'A' add by primary key, 'P' append, 'D'
// delete at a number, 'I' insert at a number, 'M' modify at a number, 'R' remove by primary
// key, 'U' update by primary key, 'C' replace (remove one record by key, add another).
//
// An action that holds a record owns a clone of it, made when the action is made; copying an
// action clones its records. Record numbers are unsigned 32-bit. Each action performs its change
// through an atomic operation (datafile/QmAtomicOperations.h). At Commit the buffer that
// receives the old values of a change is a record of the action's own, so that the inverse
// holds exactly what was removed or overwritten (the removed record of a delete, remove or
// replace, the old values of a modify or update). ReadData is each kind's reader for the
// registry.
#pragma once

#include <memory>

#include "datafile/QmRecordAction.h"
#include "records/QmFileRecord.h"

class QmNullAction : public QmRecordAction {
public:
    QmNullAction() = default;
    ~QmNullAction() override;

    void WriteData(QmOutputStreamInterface& out) const override;
    bool IsApplicableTo(QmFile& file) const override;
    QmRecordAction* Clone() const override;
    QmRecordAction* Commit(QmFile& file) override;
    QmRecordAction* GenerateInverse(QmFile& file) override;
    void PermanentCommit(QmFile& file) override;
    QmString& Describe(QmString& out) const override;
    char GetActionCode() const override { return 0; }

    static QmRecordAction* ReadData(QmFile& file, QmInputStreamInterface& in);
};

// The base of the actions that hold one record.
class QmSingleRecordAction : public QmRecordAction {
public:
    // Marks the constructors that use the caller's record in place (below).
    struct InPlace {};

    explicit QmSingleRecordAction(const QmFileRecord& record);
    // Uses the caller's record without a clone: for an action that lives only for one call while
    // nothing writes to that record, made by a caller that makes sure of both. A copy of the
    // action owns a clone as ever.
    QmSingleRecordAction(const QmFileRecord& record, InPlace);
    QmSingleRecordAction(const QmSingleRecordAction& other);
    QmSingleRecordAction& operator=(const QmSingleRecordAction&) = delete;
    ~QmSingleRecordAction() override;

    // The record's serial form.
    void WriteData(QmOutputStreamInterface& out) const override;
    QmFileRecord& GetRecord() const { return *m_record; }

protected:
    // The clone the action owns; none for an action over the caller's record.
    std::unique_ptr<QmFileRecord> m_owned;
    QmFileRecord* m_record;
};

// The base of the actions that hold one record and a record number.
class QmNumberedRecordAction : public QmSingleRecordAction {
public:
    QmNumberedRecordAction(QmULong ulRecord, const QmFileRecord& record);
    QmNumberedRecordAction(const QmNumberedRecordAction& other) = default;
    ~QmNumberedRecordAction() override;

    // The record's serial form, then the number.
    void WriteData(QmOutputStreamInterface& out) const override;
    QmULong GetRecordNumber() const { return m_recordNumber; }

protected:
    QmULong m_recordNumber;
};

class QmAddAction : public QmSingleRecordAction {
public:
    explicit QmAddAction(const QmFileRecord& record) : QmSingleRecordAction(record) {}
    QmAddAction(const QmAddAction& other) = default;
    ~QmAddAction() override;

    bool IsApplicableTo(QmFile& file) const override;
    QmRecordAction* Clone() const override;
    QmRecordAction* Commit(QmFile& file) override;
    QmRecordAction* GenerateInverse(QmFile& file) override;
    void PermanentCommit(QmFile& file) override;
    QmString& Describe(QmString& out) const override;
    char GetActionCode() const override { return 'A'; }

    static QmRecordAction* ReadData(QmFile& file, QmInputStreamInterface& in);
};

class QmAppendAction : public QmSingleRecordAction {
public:
    explicit QmAppendAction(const QmFileRecord& record) : QmSingleRecordAction(record) {}
    QmAppendAction(const QmFileRecord& record, InPlace inPlace)
        : QmSingleRecordAction(record, inPlace)
    {}
    QmAppendAction(const QmAppendAction& other) = default;
    ~QmAppendAction() override;

    bool IsApplicableTo(QmFile& file) const override;
    QmRecordAction* Clone() const override;
    QmRecordAction* Commit(QmFile& file) override;
    QmRecordAction* GenerateInverse(QmFile& file) override;
    void PermanentCommit(QmFile& file) override;
    QmString& Describe(QmString& out) const override;
    char GetActionCode() const override { return 'P'; }

    static QmRecordAction* ReadData(QmFile& file, QmInputStreamInterface& in);
};

class QmDeleteAction : public QmRecordAction {
public:
    explicit QmDeleteAction(QmULong ulRecord) : m_recordNumber(ulRecord) {}
    QmDeleteAction(const QmDeleteAction& other) = default;
    ~QmDeleteAction() override;

    void WriteData(QmOutputStreamInterface& out) const override;
    bool IsApplicableTo(QmFile& file) const override;
    QmRecordAction* Clone() const override;
    QmRecordAction* Commit(QmFile& file) override;
    QmRecordAction* GenerateInverse(QmFile& file) override;
    void PermanentCommit(QmFile& file) override;
    QmString& Describe(QmString& out) const override;
    char GetActionCode() const override { return 'D'; }
    QmULong GetRecordNumber() const { return m_recordNumber; }

    static QmRecordAction* ReadData(QmFile& file, QmInputStreamInterface& in);

private:
    QmULong m_recordNumber;
};

class QmInsertAction : public QmNumberedRecordAction {
public:
    QmInsertAction(QmULong ulRecord, const QmFileRecord& record)
        : QmNumberedRecordAction(ulRecord, record)
    {}
    QmInsertAction(const QmInsertAction& other) = default;
    ~QmInsertAction() override;

    bool IsApplicableTo(QmFile& file) const override;
    QmRecordAction* Clone() const override;
    QmRecordAction* Commit(QmFile& file) override;
    QmRecordAction* GenerateInverse(QmFile& file) override;
    void PermanentCommit(QmFile& file) override;
    QmString& Describe(QmString& out) const override;
    char GetActionCode() const override { return 'I'; }

    static QmRecordAction* ReadData(QmFile& file, QmInputStreamInterface& in);
};

class QmModifyAction : public QmNumberedRecordAction {
public:
    QmModifyAction(QmULong ulRecord, const QmFileRecord& record)
        : QmNumberedRecordAction(ulRecord, record)
    {}
    QmModifyAction(const QmModifyAction& other) = default;
    ~QmModifyAction() override;

    bool IsApplicableTo(QmFile& file) const override;
    QmRecordAction* Clone() const override;
    QmRecordAction* Commit(QmFile& file) override;
    // Raises QmRollbackFailure: the original values are not known.
    QmRecordAction* GenerateInverse(QmFile& file) override;
    void PermanentCommit(QmFile& file) override;
    QmString& Describe(QmString& out) const override;
    char GetActionCode() const override { return 'M'; }

    static QmRecordAction* ReadData(QmFile& file, QmInputStreamInterface& in);
};

class QmRemoveAction : public QmSingleRecordAction {
public:
    explicit QmRemoveAction(const QmFileRecord& record) : QmSingleRecordAction(record) {}
    QmRemoveAction(const QmRemoveAction& other) = default;
    ~QmRemoveAction() override;

    bool IsApplicableTo(QmFile& file) const override;
    QmRecordAction* Clone() const override;
    QmRecordAction* Commit(QmFile& file) override;
    QmRecordAction* GenerateInverse(QmFile& file) override;
    void PermanentCommit(QmFile& file) override;
    QmString& Describe(QmString& out) const override;
    char GetActionCode() const override { return 'R'; }

    static QmRecordAction* ReadData(QmFile& file, QmInputStreamInterface& in);
};

class QmUpdateAction : public QmSingleRecordAction {
public:
    explicit QmUpdateAction(const QmFileRecord& record) : QmSingleRecordAction(record) {}
    QmUpdateAction(const QmUpdateAction& other) = default;
    ~QmUpdateAction() override;

    bool IsApplicableTo(QmFile& file) const override;
    QmRecordAction* Clone() const override;
    QmRecordAction* Commit(QmFile& file) override;
    QmRecordAction* GenerateInverse(QmFile& file) override;
    void PermanentCommit(QmFile& file) override;
    QmString& Describe(QmString& out) const override;
    char GetActionCode() const override { return 'U'; }

    static QmRecordAction* ReadData(QmFile& file, QmInputStreamInterface& in);
};

class QmReplaceAction : public QmRecordAction {
public:
    QmReplaceAction(const QmFileRecord& remove, const QmFileRecord& add);
    QmReplaceAction(const QmReplaceAction& other);
    QmReplaceAction& operator=(const QmReplaceAction&) = delete;
    ~QmReplaceAction() override;

    // The record to remove, then the record to add.
    void WriteData(QmOutputStreamInterface& out) const override;
    bool IsApplicableTo(QmFile& file) const override;
    QmRecordAction* Clone() const override;
    QmRecordAction* Commit(QmFile& file) override;
    QmRecordAction* GenerateInverse(QmFile& file) override;
    void PermanentCommit(QmFile& file) override;
    QmString& Describe(QmString& out) const override;
    char GetActionCode() const override { return 'C'; }
    QmFileRecord& GetRecordToRemove() const { return *m_remove; }
    QmFileRecord& GetRecordToAdd() const { return *m_add; }

    static QmRecordAction* ReadData(QmFile& file, QmInputStreamInterface& in);

private:
    std::unique_ptr<QmFileRecord> m_remove;
    std::unique_ptr<QmFileRecord> m_add;
};
