// The field index build against an in-memory sort: an index built over 1,000,000 records of a
// Long field, with 1,000 and with 100,000 distinct values, and std::sort of the same (value,
// record) pairs in the same run. The records live in memory in a data-file kind of the benchmark's
// own, so the figures are the index's, not a file's. Prints both times and the ratio against the
// goal of at most 10 times the sort for 1,000 distinct values (100,000 is reported only). Asserts
// nothing.
// Usage: bench_IndexBench [records, 1,000,000 by default]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "datafile/QmFile.h"
#include "datafile/QmFileType.h"
#include "foundation/QmException.h"
#include "foundation/QmNullProgress.h"
#include "index/QmIndex.h"
#include "records/QmField.h"
#include "records/QmFileRecord.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Throws for any accessor the index build is not expected to call. If the build comes to need one,
// the run stops with a message instead of timing made-up values. Being noreturn, it also serves
// overrides that must return a value.
[[noreturn]] void Unserved()
{
    GenerateException("not served by the benchmark's records", "BenchRecord");
}

// A record of one Long field.
class BenchRecord : public QmFileRecord {
public:
    explicit BenchRecord(QmFieldList* pFields) : QmFileRecord(pFields, nullptr) {}
    BenchRecord* Clone() const override { return new BenchRecord(*this); }
    void Clear() override { value = 0; }
    void GetAlpha(QmUShort, char*, QmULong, bool) const override { Unserved(); }
    void GetBinary(QmUShort, void*) const override { Unserved(); }
    bool GetBoolean(QmUShort) const override { Unserved(); }
    void GetDate(QmUShort, QmDate&) const override { Unserved(); }
    // No record is blank, so a value of 0, which Run does generate, counts as an ordinary value.
    bool GetIsBlank(QmUShort) const override { return false; }
    // The value is served both as a long and, below, as a number; the other typed getters throw.
    QmLong GetLong(QmUShort) const override { return value; }
    double GetNumber(QmUShort) const override { return value; }
    QmShort GetShort(QmUShort) const override { Unserved(); }
    void GetTime(QmUShort, QmTime&) const override { Unserved(); }
    void GetTimestamp(QmUShort, QmTimestamp&) const override { Unserved(); }
    QmULong GetUnsignedLong(QmUShort) const override { Unserved(); }
    QmUShort GetUnsignedShort(QmUShort) const override { Unserved(); }
    void PutAlpha(QmUShort, const char*) override { Unserved(); }
    void PutBinary(QmUShort, const void*) override { Unserved(); }
    void PutBlank(QmUShort) override { Unserved(); }
    void PutBoolean(QmUShort, bool) override { Unserved(); }
    void PutDate(QmUShort, const QmDate&) override { Unserved(); }
    void PutLong(QmUShort, QmLong lValue) override { value = lValue; }
    void PutNumber(QmUShort, double) override { Unserved(); }
    void PutShort(QmUShort, QmShort) override { Unserved(); }
    void PutTime(QmUShort, const QmTime&) override { Unserved(); }
    void PutTimestamp(QmUShort, const QmTimestamp&) override { Unserved(); }
    void PutUnsignedLong(QmUShort, QmULong) override { Unserved(); }
    void PutUnsignedShort(QmUShort, QmUShort) override { Unserved(); }
    void GetBLOB(QmUShort, QmBlob&) const override { Unserved(); }
    void PutBLOB(QmUShort, const QmBlob*) override { Unserved(); }
    QmLong GetBLOBIndex(QmUShort) const override { return 0; }
    QmULong GetRecordLength() const override { return 4; }
    void SetRawRecord(const void*) override { Unserved(); }
    void GetRawRecord(void*) const override { Unserved(); }

    QmLong value = 0;
};

// Exists because a QmFile must name its kind. It creates no file objects, since a BenchFile can
// only be made from a list of values.
class BenchFileType : public QmFileType {
public:
    QmFileType* Clone() const override { return new BenchFileType(*this); }
    void GetSupportedFieldTypes(QmVector<const QmFieldType*>&) const override {}
    const char* GetDescription() const override { return "Benchmark records"; }
    const char* GetExtension() const override { return ".bench"; }
    bool GetFirstCapability() const override { return false; }
    bool GetSecondCapability() const override { return false; }
    QmFile* CreateFileObject() const override { return nullptr; }
    QmFile* CreateFileObjectFromStream(QmInputStreamInterface&) const override { return nullptr; }
};

// A file of one Long field whose values are held in memory.
class BenchFile : public QmFile {
public:
    // Takes the values by value and moves them in, so a caller that passes std::move pays for no
    // copy of a million entries.
    explicit BenchFile(std::vector<QmLong> values) : m_values(std::move(values))
    {
        // The unique_ptr frees the field if one of the setters throws; release then hands it to
        // the file's field list.
        auto field = std::make_unique<QmField>();
        field->SetName("Value");
        field->SetAttributes(0, 'I', 4, 0, -1);
        GetFields().push_back(field.release());
    }
    // EndLife has to be called here, while m_values and this class's overrides still exist. In the
    // base destructor both would be gone.
    ~BenchFile() override { EndLife(); }

    bool TryLock(int) override { return true; }
    void Read(QmInputStreamInterface&) override {}
    void Write(QmOutputStreamInterface&) const override {}
    void Flush() override {}
    QmLong GetCurrentRecordNumber() const override { return 0; }
    QmFileRecord* GetNewRecord() override { return new BenchRecord(&GetFields()); }
    QmLong GetNumRecords() override { return static_cast<QmLong>(m_values.size()); }
    // Record numbers start at 1, so record 1 is m_values[0]. Nothing checks the range: lRecord
    // must lie between 1 and GetNumRecords(), and pRecord must be a BenchRecord, as GetNewRecord
    // makes it.
    void GotoRecord(QmLong lRecord, QmFileRecord* pRecord) override
    {
        static_cast<BenchRecord*>(pRecord)->value = m_values[static_cast<std::size_t>(lRecord - 1)];
    }
    void Open(const char*, int, const char*, const char*, QmIniFile*) override {}
    void PackFields(QmFieldList&) override {}
    const QmFileType& GetFileKind() const override
    {
        // One static object serves every BenchFile, so the returned reference stays good after the
        // file is gone.
        static BenchFileType type;
        return type;
    }
    QmLong DataAppend(const QmFileRecord&) override { return 0; }
    void DataDelete(QmLong, QmFileRecord*) override {}
    QmLong DataModify(QmLong lRecord, const QmFileRecord&, QmFileRecord*) override
    {
        return lRecord;
    }

private:
    std::vector<QmLong> m_values;
};

// Times the sort, the index build and the inverse index over the same random values and prints one
// line. Only the build is measured against the sort.
void Run(long records, QmLong distinct, bool withGoal)
{
    // Seeding with distinct makes each case repeat the same values from run to run.
    std::mt19937 random(static_cast<unsigned>(distinct));
    std::vector<QmLong> values(static_cast<std::size_t>(records));
    // The remainder gives values from 0 to distinct - 1. With a million records, 1,000 distinct
    // values means about 1,000 records to each value, and 100,000 means about 10.
    for (QmLong& v : values)
        v = static_cast<QmLong>(random() % static_cast<unsigned>(distinct));

    // Pairs each value with its record number from 1, as GotoRecord counts. Equal values then sort
    // by record: 5, 2, 5 becomes (2,2), (5,1), (5,3).
    std::vector<std::pair<QmLong, QmLong>> pairs;
    pairs.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        pairs.emplace_back(values[i], static_cast<QmLong>(i + 1));
    // The clock starts once the pairs are filled, so the figure is for the sort alone.
    Clock::time_point start = Clock::now();
    std::sort(pairs.begin(), pairs.end());
    const double sortSeconds = SecondsSince(start);

    // The values are moved into the file, so this must come after the pairs have been made from
    // them, and values is not to be read again.
    BenchFile file(std::move(values));
    start = Clock::now();
    // The constructor does the whole build, so this declaration is the step being timed. Its time
    // includes fetching the records through BenchFile.
    QmIndex index(file, 0, theNullProgress());
    const double buildSeconds = SecondsSince(start);
    // The clock is restarted so that the inverse index has its own figure and stays out of the
    // ratio.
    start = Clock::now();
    index.BuildInverseIndex(theNullProgress());
    const double inverseSeconds = SecondsSince(start);

    const double ratio = buildSeconds / sortSeconds;
    std::printf("index build, %ld records, %ld distinct values (%ld keys): %.3f s; std::sort of "
                "the pairs: %.3f s; ratio %.1f",
                records, static_cast<long>(distinct), static_cast<long>(index.GetKeyCount()),
                buildSeconds, sortSeconds, ratio);
    // The test uses the unrounded ratio, so 10.04 is printed as 10.0 and still reported as NOT
    // MET.
    if (withGoal)
        std::printf(" (goal: at most 10) %s", ratio <= 10 ? "met" : "NOT MET");
    std::printf("; inverse index: %.3f s\n", inverseSeconds);
}

}  // namespace

int main(int argc, char** argv)
{
    const long records = argc > 1 ? std::atol(argv[1]) : 1000000;
    try {
        // Only the case of 1,000 distinct values is held to the goal. An exception here skips the
        // second case too and ends the program with code 1.
        Run(records, 1000, true);
        Run(records, 100000, false);
    } catch (QmException& e) {
        std::fprintf(stderr, "IndexBench: %s\n%s\n", e.GetMessageText(), e.GetCallpath());
        return 1;
    }
    return 0;
}
