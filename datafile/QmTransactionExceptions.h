// The exceptions of transactions, raised by commits and rollbacks and by the record actions'
// atomic operations. QmCommitFailure (level 0) means that every change was undone;
// QmRollbackFailure (level 2) that undoing failed too, so the data file may hold part of the
// change; QmCommissionCanceled (level 3) that the user canceled a commit and every change was
// undone. QmTransactionException is their base and is never raised by itself.
#pragma once

#include <cstdarg>

#include "foundation/QmException.h"

class QmTransactionException : public virtual QmException {
public:
    QmTransactionException() = default;
    QmTransactionException(const QmTransactionException& other) = default;
    ~QmTransactionException() override;
};

class QmCommitFailure : public virtual QmTransactionException {
public:
    QmCommitFailure(va_list args, const char* format, const char* className);
    QmCommitFailure(const QmCommitFailure& other) = default;
    ~QmCommitFailure() override;
};

class QmRollbackFailure : public virtual QmTransactionException {
public:
    QmRollbackFailure(va_list args, const char* format, const char* className);
    QmRollbackFailure(const QmRollbackFailure& other) = default;
    ~QmRollbackFailure() override;
};

class QmCommissionCanceled : public virtual QmCanceledException {
public:
    QmCommissionCanceled(va_list args, const char* format, const char* className);
    QmCommissionCanceled(const QmCommissionCanceled& other) = default;
    ~QmCommissionCanceled() override;
};

// The raise routines. The message is the format filled with the arguments; the call path of a
// commit or rollback failure is the given one (that of the failure that caused it), empty when
// null; a cancel starts with an empty call path.
[[noreturn]] void RaiseCommitFailure(const char* format, const char* className,
                                     const char* sCallpath, ...)
    __attribute__((format(printf, 1, 4)));
[[noreturn]] void RaiseRollbackFailure(const char* format, const char* className,
                                       const char* sCallpath, ...)
    __attribute__((format(printf, 1, 4)));
[[noreturn]] void RaiseCommissionCanceled(const char* format, const char* className, ...)
    __attribute__((format(printf, 1, 3)));
