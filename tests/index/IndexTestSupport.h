// What the field-index tests share: a data file of the tests' own whose records are MemoryRecord
// rows held in memory (only what an index build reads is served), progress objects that count
// or stop, and a plain model of an index (value -> ascending record numbers) to compare with.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "datafile/QmFile.h"
#include "datafile/QmFileType.h"
#include "foundation/QmNullProgress.h"
#include "foundation/QmSet.h"
#include "index/QmIndex.h"
#include "records/MemoryRecord.h"

namespace indextest {

class RowFileType : public QmFileType {
public:
    QmFileType* Clone() const override { return new RowFileType(*this); }
    void GetSupportedFieldTypes(QmVector<const QmFieldType*>&) const override {}
    const char* GetDescription() const override { return "Rows of the index tests"; }
    const char* GetExtension() const override { return ".row"; }
    bool GetFirstCapability() const override { return false; }
    bool GetSecondCapability() const override { return false; }
    QmFile* CreateFileObject() const override { return nullptr; }
    QmFile* CreateFileObjectFromStream(QmInputStreamInterface&) const override { return nullptr; }
};

// A file of the given fields whose records are rows; record i is rows[i - 1].
class RowFile : public QmFile {
public:
    explicit RowFile(const std::vector<std::pair<char, QmShort>>& layout)
    {
        std::unique_ptr<QmFieldList> fields = MakeFields(layout);
        for (QmField* field : *fields)
            GetFields().push_back(field);
        // The file owns the fields now.
        static_cast<QmVector<QmField*>&>(*fields).clear();
    }
    ~RowFile() override { EndLife(); }

    // A new blank row, for the test to fill.
    MemoryRecord& AddRow()
    {
        rows.emplace_back(&GetFields());
        return rows.back();
    }

    std::vector<MemoryRecord> rows;
    QmLong reads = 0;

    bool TryLock(int) override { return true; }
    void Read(QmInputStreamInterface&) override {}
    void Write(QmOutputStreamInterface&) const override {}
    void Flush() override {}
    QmLong GetCurrentRecordNumber() const override { return 0; }
    QmFileRecord* GetNewRecord() override { return new MemoryRecord(&GetFields()); }
    QmLong GetNumRecords() override { return static_cast<QmLong>(rows.size()); }
    void GotoRecord(QmLong lRecord, QmFileRecord* pRecord) override
    {
        ++reads;
        static_cast<MemoryRecord&>(*pRecord) = rows.at(static_cast<std::size_t>(lRecord - 1));
    }
    void Open(const char*, int, const char*, const char*, QmIniFile*) override {}
    void PackFields(QmFieldList&) override {}
    const QmFileType& GetFileKind() const override
    {
        static RowFileType type;
        return type;
    }
    QmLong DataAppend(const QmFileRecord&) override { return 0; }
    void DataDelete(QmLong, QmFileRecord*) override {}
    QmLong DataModify(QmLong lRecord, const QmFileRecord&, QmFileRecord*) override
    {
        return lRecord;
    }
};

// Answers GetContinue false from its n-th question on.
class StoppingProgress : public QmNullProgress {
public:
    explicit StoppingProgress(int n) : m_left(n) {}
    bool GetContinue() override { return --m_left > 0; }

private:
    int m_left;
};

// The records of every key of an index, by key position.
inline std::vector<std::vector<QmLong>> KeyRecords(const QmIndex& index)
{
    std::vector<std::vector<QmLong>> keys;
    for (QmLong k = 0; k < index.GetKeyCount(); ++k) {
        std::vector<QmLong> records;
        index.GetKey(k).ForEachRecord([&](QmLong r) { records.push_back(r); });
        keys.push_back(records);
    }
    return keys;
}

// The records a search adds to an empty set.
inline std::vector<QmLong> Found(QmIndex& index, const void* pValue, const void* pUpper,
                                 bool bAlternate)
{
    QmSet result(index.GetRecordCount(), false);
    index.Search(pValue, pUpper, result, bAlternate);
    std::vector<QmLong> records;
    for (QmLong r = result.GetNextInSet(0); r != 0; r = result.GetNextInSet(r))
        records.push_back(r);
    return records;
}

}  // namespace indextest
