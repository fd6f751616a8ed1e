// What the external sort works on, so that it knows nothing of where elements come from: an
// order on elements (QmSortCriterion), a source of elements (QmSortInput), a sink for them
// (QmSortOutput) and a producer of sorted runs (QmSortRunSource), plus the sort's cancel
// exception. An element is a byte string of one fixed length per sort; the interfaces take and
// hand out element pointers, and the caller owns the bytes behind them. A data file, a temporary
// run file or a test's vector can stand behind an input or an output; one object may be both, and
// the sort then reads all of it before it writes back over it.
#pragma once

#include "foundation/QmException.h"
#include "foundation/QmTypes.h"

class QmProgressInterface;

class QmSortCriterion {
public:
    virtual ~QmSortCriterion();
    virtual bool IsEqual(const char* a, const char* b) const = 0;
    virtual bool IsLess(const char* a, const char* b) const = 0;
    virtual bool IsGreater(const char* a, const char* b) const = 0;
    // A new copy, owned by the caller.
    virtual QmSortCriterion* Clone() const = 0;
};

class QmSortInput {
public:
    virtual ~QmSortInput();
    virtual bool GetIsAtEnd() = 0;
    // Copies the next element (GetRecordLength bytes) into buffer.
    virtual void GetNextRecord(char* buffer) = 0;
    // How many elements the input holds, for the progress range; 0 when it cannot tell.
    virtual QmLong GetNumberOfRecords() { return 0; }
    virtual QmLong GetRecordLength() = 0;
    // Back to the first element.
    virtual void Rewind() = 0;
};

class QmSortOutput {
public:
    virtual ~QmSortOutput();
    virtual void PutNextRecord(QmLong length, const char* element) = 0;
    // Called when every element has been put; a later PutNextRecord starts at the first place.
    virtual void Reset() = 0;
};

class QmSortRunSource {
public:
    virtual ~QmSortRunSource();
    // Whether another run can be output.
    virtual bool GetHasRecords() const = 0;
    // Writes one ascending run to output, adding one to counter per element and asking progress
    // every 1000th whether to go on; returns how many elements are held for the next run.
    virtual QmLong OutputSingleRun(QmSortOutput& output, QmProgressInterface& progress,
                                   QmLong& counter) = 0;
};

// The user stopped a sort; alarm level 3. The message is used verbatim.
class QmSortCanceledException : public QmCanceledException {
public:
    QmSortCanceledException(const char* message, const char* className);
    QmSortCanceledException(const QmSortCanceledException& other) = default;
    ~QmSortCanceledException() override;
};
