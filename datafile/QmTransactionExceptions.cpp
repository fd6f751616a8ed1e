/*
 * Builds and throws the transaction exceptions. Each raise routine gathers its variable arguments
 * and passes them to a constructor, where SetContents takes them with the format, the class name
 * and the kind's fixed level.
 */
#include "datafile/QmTransactionExceptions.h"

namespace {

constexpr int kErrorLevel = 0;
constexpr int kRollbackLevel = 2;
constexpr int kCanceledLevel = 3;

}  // namespace

QmTransactionException::~QmTransactionException() = default;

QmCommitFailure::QmCommitFailure(va_list args, const char* format, const char* className)
{
    SetContents(args, format, className, kErrorLevel);
}

QmCommitFailure::~QmCommitFailure() = default;

QmRollbackFailure::QmRollbackFailure(va_list args, const char* format, const char* className)
{
    SetContents(args, format, className, kRollbackLevel);
}

QmRollbackFailure::~QmRollbackFailure() = default;

QmCommissionCanceled::QmCommissionCanceled(va_list args, const char* format, const char* className)
{
    SetContents(args, format, className, kCanceledLevel);
}

QmCommissionCanceled::~QmCommissionCanceled() = default;

void RaiseCommitFailure(const char* format, const char* className, const char* sCallpath, ...)
{
    va_list args;
    // The message arguments start after the call path, the last named parameter.
    va_start(args, sCallpath);
    QmCommitFailure e(args, format, className);
    // The constructor has used the arguments by now, and va_end must come before the throw leaves
    // the function.
    va_end(args);
    e.SetCallpath(sCallpath);
    throw e;
}

void RaiseRollbackFailure(const char* format, const char* className, const char* sCallpath, ...)
{
    va_list args;
    va_start(args, sCallpath);
    QmRollbackFailure e(args, format, className);
    va_end(args);
    e.SetCallpath(sCallpath);
    throw e;
}

void RaiseCommissionCanceled(const char* format, const char* className, ...)
{
    va_list args;
    // With no call path parameter, the arguments start right after the class name.
    va_start(args, className);
    QmCommissionCanceled e(args, format, className);
    va_end(args);
    throw e;
}
