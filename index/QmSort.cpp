/*
 * Sorts more records than memory need hold, by writing sorted runs to temporary files and merging
 * them. The files form two halves of k: runs are read from the first half and merged into the
 * second, then the halves trade places until at most k runs remain. A last merge makes one sorted
 * temporary file, and only then is the output written. Sort drives these steps in order and
 * removes the files on success and on failure, except for a sorted copy kept when writing the
 * output fails.
 */
#include "index/QmSort.h"

#include <exception>
#include <utility>

#include "foundation/QmProgressInterface.h"
#include "foundation/io/QmIOInterface.h"
#include "index/QmSortIOWrapper.h"
#include "index/QmSortRunBuilder.h"
#include "index/QmSortRunConsolidator.h"

namespace {

const char kClass[] = "QmSort";
const QmULong kLeastFiles = 4;
const QmULong kLeastNodes = 4;
const QmUInt64 kBytesPerFile = 8192;

}  // namespace

// An odd file count is rounded down so that both halves are equal: 7 files give 6. With a cache
// size of 0 the minimum is used, here 6 * 8192 = 49152 bytes. The criterion is kept as a pointer
// and must outlive this object.
QmSort::QmSort(const QmSortCriterion* criterion, const char* temporaryDirectory, QmULong files,
               QmULong nodes, QmULong cacheBytes)
    : m_pCriterion(criterion), m_temporaryDirectory(temporaryDirectory), m_nodes(nodes),
      m_cache(cacheBytes)
{
    QM_TRY
    {
        QmULong used = files - files % 2;
        // Fewer than two files per side cannot merge, and the passes would never end.
        if (used < kLeastFiles)
            GenerateException("QmSort needs at least %u temporary files; %u is too few", kClass,
                              static_cast<unsigned>(kLeastFiles), static_cast<unsigned>(files));
        if (nodes < kLeastNodes)
            GenerateException("QmSort needs to keep more then %u nodes in memory", kClass,
                              static_cast<unsigned>(nodes));
        if (criterion == nullptr)
            GenerateException("QmSort needs a sort criterion", kClass);
        QmUInt64 least = static_cast<QmUInt64>(used) * kBytesPerFile;
        if (cacheBytes == 0) {
            // The product is formed in 64 bits because it can exceed the 32-bit cache size: 524288
            // files would need 4294967296 bytes, one more than the limit.
            if (least > 0xFFFFFFFFu)
                GenerateException("Cache of %llu bytes for %u files is more than QmSort can hold",
                                  kClass, static_cast<unsigned long long>(least),
                                  static_cast<unsigned>(used));
            m_cache = static_cast<QmULong>(least);
        } else if (cacheBytes < least) {
            GenerateException("Cache must have at least 8KB per file; size of %u for %u files is "
                              "too small",
                              kClass, static_cast<unsigned>(cacheBytes),
                              static_cast<unsigned>(used));
        }
        m_files.assign(used, nullptr);
        m_names.assign(used, QmString());
    }
    QM_CATCH("QmSort()", kClass)
}

// Passes false so that a failed deletion is swallowed; an exception must not leave a destructor.
QmSort::~QmSort()
{
    DeleteTemporaryFiles(false);
}

// A file and its name must move together, since deletion and the keeping of the sorted copy both
// look up the name by the file's index.
void QmSort::SwapFiles(QmULong a, QmULong b)
{
    std::swap(m_files[static_cast<QmLong>(a)], m_files[static_cast<QmLong>(b)]);
    std::swap(m_names[static_cast<QmLong>(a)], m_names[static_cast<QmLong>(b)]);
}

// The cache is shared out evenly; 49152 bytes over 6 files gives each a buffer of 8192.
void QmSort::MakeTemporaryFiles()
{
    QM_TRY
    {
        const char* directory =
            m_temporaryDirectory.IsEmpty() ? nullptr : m_temporaryDirectory.GetCString();
        QmULong bufferBytes = m_cache / static_cast<QmULong>(m_files.size());
        for (QmLong i = 0; i < static_cast<QmLong>(m_files.size()); ++i) {
            QmIOInterface::GetTempFileName(m_names[i], directory, "Vxsrt");
            // The name is already stored at this point, so if opening fails the cleanup still
            // knows which file to delete.
            m_files[i] = new QmSortIOWrapper(m_names[i].GetCString(), m_elementLength, bufferBytes,
                                             true, true);
        }
    }
    QM_CATCH("MakeTemporaryFiles()", kClass)
}

// Can be called again after a partial failure: deleted entries are null and nameless and are
// passed over, while a file that could not be deleted keeps its name and is tried once more.
void QmSort::DeleteTemporaryFiles(bool report)
{
    QM_TRY
    {
        std::exception_ptr failure;
        for (QmLong i = 0; i < static_cast<QmLong>(m_files.size()); ++i) {
            // One try per file lets the loop go on after a failure. The first failure is
            // remembered and thrown at the end if the caller asked for it.
            try {
                delete m_files[i];  // closes the file
                m_files[i] = nullptr;
                if (!m_names[i].IsEmpty()) {
                    QmIOInterface::Delete(m_names[i].GetCString());
                    m_names[i].Clear();
                }
            } catch (...) {
                if (!failure)
                    failure = std::current_exception();
            }
        }
        if (report && failure)
            std::rethrow_exception(failure);
    }
    QM_CATCH("DeleteTemporaryFiles()", kClass)
}

// An empty input returns at once, with no temporary files made and the output untouched. The kept
// file name is cleared first, so it never refers to an earlier sort.
void QmSort::Sort(QmSortInput& input, QmSortOutput& output, QmProgressInterface& progress)
{
    QM_TRY
    {
        m_keptFileName.Clear();
        if (input.GetIsAtEnd())
            return;
        try {
            // The count is used for progress and for the size check below, which multiplies in 64
            // bits: 30000000 elements of 100 bytes make 3000000000, beyond a signed 32-bit number.
            QmLong count = input.GetNumberOfRecords();
            progress.SetMaximum(count);
            progress.SetMinimum(0);
            m_elementLength = input.GetRecordLength();
            // A run file may have to hold every element; refused before any file is made rather
            // than when the file is full. An input that cannot tell is stopped by the file.
            if (static_cast<QmInt64>(count) * m_elementLength > QmSortIOWrapper::kLargestFile)
                GenerateException("Cannot sort %d elements of %d bytes: a temporary file holds at "
                                  "most %lld bytes",
                                  kClass, static_cast<int>(count),
                                  static_cast<int>(m_elementLength),
                                  static_cast<long long>(QmSortIOWrapper::kLargestFile));
            MakeTemporaryFiles();
            QmULong runs = CreateInitialRuns(input, progress);
            MergeRuns(output, runs, progress);
            // Stays inside the try: if a file cannot be deleted, Sort fails although the output is
            // complete, and the handler makes a second attempt.
            DeleteTemporaryFiles(true);
        } catch (...) {
            DeleteTemporaryFiles(false);
            m_elementLength = 0;
            throw;
        }
        m_elementLength = 0;
    }
    QM_CATCH("Sort()", kClass)
}

// Deals the runs out in turn over the first half of the files; with k = 3, runs 1 to 5 go to files
// 0, 1, 2, 0, 1. The second half stays empty for the first merge. At the end the input is rewound
// and the run files are reset for reading.
QmULong QmSort::CreateInitialRuns(QmSortInput& input, QmProgressInterface& progress)
{
    QM_TRY
    {
        QmLong k = static_cast<QmLong>(m_files.size() / 2);
        QmSortRunBuilder builder(m_nodes, m_elementLength);
        builder.SetDataSource(input, *m_pCriterion);
        QmULong runs = 0;
        QmLong counter = 0;
        while (builder.GetHasRecords()) {
            ++runs;
            QmProgressInterface::FormatText(progress, 64, "Creating run %u...",
                                            static_cast<unsigned>(runs));
            builder.OutputSingleRun(*m_files[static_cast<QmLong>((runs - 1) % k)], progress,
                                    counter);
        }
        input.Rewind();
        for (QmLong i = 0; i < k; ++i)
            m_files[i]->Reset();
        return runs;
    }
    QM_CATCH("CreateInitialRuns()", kClass)
}

// Each pass cuts the number of runs by about a factor of k. With k = 2 and one run taken from each
// input per merge, 5 runs become 3, then 2, and the final merge joins those. With k runs or fewer
// at the start, the loop is skipped.
void QmSort::MergeRuns(QmSortOutput& output, QmULong runs, QmProgressInterface& progress)
{
    QM_TRY
    {
        const QmULong initialRuns = runs;
        QmLong k = static_cast<QmLong>(m_files.size() / 2);
        QmSortRunConsolidator consolidator(*m_pCriterion, static_cast<QmULong>(k), m_elementLength);
        for (QmLong i = 0; i < k; ++i)
            consolidator.AddInput(*m_files[i]);
        QmLong counter = 0;
        for (QmULong pass = 1; runs > static_cast<QmULong>(k); ++pass) {
            QmProgressInterface::FormatText(progress, 64, "Merging; pass %u...",
                                            static_cast<unsigned>(pass));
            progress.SetPercent(0);
            counter = 0;
            consolidator.LoadHeap();
            QmULong made = 0;
            while (consolidator.GetHasRecords()) {
                // The merged runs are dealt out in turn over the second half, so the next pass
                // again finds them spread over k inputs.
                consolidator.OutputSingleRun(
                    *m_files[k + static_cast<QmLong>(made % static_cast<QmULong>(k))], progress,
                    counter);
                ++made;
            }
            runs = made;
            progress.SetPercent(100);
            for (QmLong i = 0; i < k; ++i) {
                // The files just read are emptied before the swap, because they become the targets
                // of the next pass or, for the first, of the final merge.
                m_files[i]->Empty();
                SwapFiles(static_cast<QmULong>(i), static_cast<QmULong>(k + i));
                m_files[i]->Reset();
                // The swap changed which file sits at index i, so the consolidator must be given
                // the new one before LoadHeap runs again.
                consolidator.AddInput(*m_files[i]);
            }
        }
        // The last merge goes to a temporary file (empty: the first of the second half), so that
        // a complete sorted copy exists before the output is touched.
        QmProgressInterface::FormatText(progress, 64, "Outputting sorted file...");
        counter = 0;
        QmSortIOWrapper& sorted = *m_files[k];
        consolidator.LoadHeap();
        if (consolidator.GetHasRecords())
            consolidator.OutputSingleRun(sorted, progress, counter);
        if (consolidator.GetHasRecords())
            GenerateException("Failed to end with single run for %u initial runs", kClass,
                              static_cast<unsigned>(initialRuns));
        sorted.Reset();
        WriteOutput(sorted, output, progress);
    }
    QM_CATCH("MergeRuns()", kClass)
}

// Copies the finished sorted file to the output one element at a time. If that fails, the
// temporary file is kept and its name is added to the error message, as the output may be
// incomplete.
void QmSort::WriteOutput(QmSortIOWrapper& sorted, QmSortOutput& output,
                         QmProgressInterface& progress)
{
    QM_TRY
    {
        QmVector<char> element(static_cast<QmVector<char>::size_type>(m_elementLength));
        QmString keptNote;
        keptNote << "; the sorted records are kept in \"" << sorted.GetFileName() << "\"";
        try {
            // The output may be the input, already partly overwritten: no cancelling from here on.
            QmLong counter = 0;
            while (!sorted.GetIsAtEnd()) {
                sorted.GetNextRecord(element.data());
                output.PutNextRecord(m_elementLength, element.data());
                if (++counter % 1000 == 0)
                    progress.SetPosition(counter);
            }
            output.Reset();
        } catch (...) {
            // Keep the sorted copy: the temporary-file cleanup passes over a file without a name.
            for (QmLong i = 0; i < static_cast<QmLong>(m_files.size()); ++i)
                if (m_files[i] == &sorted) {
                    // The name is saved before it is cleared; DeleteTemporaryFiles will then close
                    // the file but leave it on disk. The entry is found by address because swaps
                    // may have moved it.
                    m_keptFileName = m_names[i];
                    m_names[i].Clear();
                }
            // Throwing again inside this try sorts the current exception by type. One that is
            // neither a QmException nor a std::exception passes on without the note.
            try {
                throw;
            } catch (QmException& e) {
                // The exception is caught by reference, so the added text travels with the same
                // object when it is thrown on.
                e.AddTextToMessage(keptNote.GetCString(), false);
                throw;
            } catch (std::exception& e) {
                // A std::exception has no AddTextToMessage, so a QmException is built from it to
                // carry the note.
                QmException made(e, nullptr, kClass);
                made.AddTextToMessage(keptNote.GetCString(), false);
                throw made;
            }
        }
    }
    QM_CATCH("WriteOutput()", kClass)
}
