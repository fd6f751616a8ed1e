// The BLOB index: a field index on a BLOB field whose keys are the three-character substrings
// (trigrams) of the upper-cased BLOB texts. Every record is entered under each trigram of its
// BLOB; a search keeps the records that hold every known trigram of the text, so it answers with
// the records that may hold it. An Alpha index of key length 3 (it keeps the alternate order
// too), saved and loaded like any field index. It reads the texts from a BLOB file that it owns,
// or from the data file's own open BLOB file, which it borrows: a second reader of a store that is
// being written would not see the BLOBs placed since it was opened.
// Failures raise QmException, class "QmBlobIndex".
#pragma once

#include <memory>

#include "index/QmIndex.h"

class QmBlobFile;

class QmBlobIndex : public QmIndex {
public:
    // The key length: every key is a trigram.
    static constexpr QmShort TRIGRAM_LENGTH = 3;

    // An empty index of the record count, owning the BLOB file.
    QmBlobIndex(QmBlobFile* pFile, QmLong lRecordCount);
    // The same reading a BLOB file it does not own, which must outlive the index.
    QmBlobIndex(QmBlobFile& file, QmLong lRecordCount);
    ~QmBlobIndex() override;

    // Upper values are refused; the alternate flag has no effect.
    void Search(const void* pValue, const void* pUpper, QmSet& result, bool bAlternate) override;
    // pValue points to a QmLong BLOB id (0 or less: no BLOB, nothing entered); returns -1.
    QmLong SetRecord(QmLong lRecord, const void* pValue) override;

    QmBlobFile* GetBlobFile() const { return m_reader; }

private:
    std::unique_ptr<QmBlobFile> m_blobFile;
    // The file read from: the owned one or the borrowed one.
    QmBlobFile* m_reader;
};
