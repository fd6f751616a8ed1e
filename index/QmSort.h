// The external merge sort over fixed-length elements. Sort reads the whole input into sorted
// runs (QmSortRunBuilder), spreads them round-robin over the first k of 2k temporary run files,
// merges k runs at a time into the other k files (QmSortRunConsolidator) in passes until at most k
// remain, merges those into one more temporary file, and only then copies that sorted copy to the
// output. The output is touched last and may be the input itself: once the copy to it has begun
// nothing cancels the sort, and when writing to it fails the sorted copy is kept and its name put
// into the message, so no element is lost.
//
// Run files are QmSortIOWrapper files named by QmIOInterface::GetTempFileName with the prefix
// "Vxsrt" in the temporary directory (the system's when empty). They exist only during Sort and
// are deleted on every way out of it. The criterion is the caller's and must outlive the sort.
#pragma once

#include "foundation/QmString.h"
#include "foundation/QmVector.h"
#include "index/QmSortInterfaces.h"

class QmProgressInterface;
class QmSortIOWrapper;

class QmSort {
public:
    // files is rounded down to an even number, at least 4; nodes at least 4; a cache of 0 gives
    // every file 8192 bytes, a cache below that is refused.
    QmSort(const QmSortCriterion* criterion, const char* temporaryDirectory, QmULong files,
           QmULong nodes, QmULong cacheBytes);
    virtual ~QmSort();
    QmSort(const QmSort&) = delete;
    QmSort& operator=(const QmSort&) = delete;

    // Sorts every element of input into output; an input at its end leaves output alone.
    virtual void Sort(QmSortInput& input, QmSortOutput& output, QmProgressInterface& progress);

    QmULong GetNumberOfFiles() const { return static_cast<QmULong>(m_files.size()); }
    QmULong GetCacheSize() const { return m_cache; }
    // After a Sort that failed while writing its output: the file that holds every element in
    // order (the caller's now); empty otherwise.
    const char* GetKeptFileName() const { return m_keptFileName.GetCString(); }

private:
    QmULong CreateInitialRuns(QmSortInput& input, QmProgressInterface& progress);
    void MergeRuns(QmSortOutput& output, QmULong runs, QmProgressInterface& progress);
    void WriteOutput(QmSortIOWrapper& sorted, QmSortOutput& output, QmProgressInterface& progress);
    void MakeTemporaryFiles();
    // Closes and deletes every temporary file; with report, the first failure is raised after
    // all were tried.
    void DeleteTemporaryFiles(bool report);
    void SwapFiles(QmULong a, QmULong b);

    const QmSortCriterion* m_pCriterion;
    QmString m_temporaryDirectory;
    QmULong m_nodes;
    QmULong m_cache;
    QmVector<QmSortIOWrapper*> m_files;
    QmLong m_elementLength = 0;
    // The names of the temporary files made so far, beside m_files: a name made by the system
    // whose wrapper could not be opened is still deleted.
    QmVector<QmString> m_names;
    QmString m_keptFileName;
};
