// The whole library from start-up to shut-down over one set of records: a TXD file changed in
// logged transactions (a canceled one leaving it byte for byte as it was), searched through an
// index, sorted and reopened; copied into the CBF, GZip and PAD clustered kinds; read as a TXV
// view; scrambled and unscrambled with a password; and the PAD copy put through many inserts and
// deletions, a pack and an index rebuild.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "datafile/QmFileTypeRegistry.h"
#include "datafile/QmRecordActions.h"
#include "datafile/QmTransactionExceptions.h"
#include "datafile/QmTransactionNew.h"
#include "datafile/QmTransactionOld.h"
#include "foundation/QmException.h"
#include "foundation/QmNullProgress.h"
#include "foundation/QmSet.h"
#include "kinds/QmLibrary.h"
#include "kinds/cbf/CBFFile.h"
#include "kinds/gzip/GZipFile.h"
#include "kinds/pad/PADFileClustered.h"
#include "kinds/txd/TXDFile.h"
#include "kinds/txv/TXVFile.h"
#include "records/QmField.h"
#include "support/QmCaught.h"
#include "support/TestDir.h"

namespace {

constexpr int kReadWrite = QM_IO_READ | QM_IO_WRITE;

// Asks to cancel every commit it watches.
class CancelingProgress : public QmNullProgress {
public:
    bool GetCancelRequested() override { return true; }
};

// Key A4 (the primary key, indexed), Count I6 (indexed), Note A10.
std::unique_ptr<QmFieldList> PeopleFields()
{
    auto fields = std::make_unique<QmFieldList>();
    const struct {
        const char* name;
        char type;
        QmShort length;
        QmUShort offset;
        QmShort index;
    } specs[] = {{"Key", 'A', 4, 0, 1}, {"Count", 'I', 6, 4, 1}, {"Note", 'A', 10, 10, 0}};
    QmShort number = 0;
    for (const auto& spec : specs) {
        auto* field = new QmField();
        fields->push_back(field);
        field->SetName(spec.name);
        field->SetAttributes(number++, spec.type, spec.length, 0, -1);
        field->SetByteOffset(spec.offset);
        field->SetIndexCount(spec.index);
    }
    return fields;
}

struct Person {
    std::string key;
    QmLong count;
    std::string note;
    bool operator==(const Person&) const = default;
};

std::unique_ptr<QmFileRecord> RecordOf(QmFile& file, const Person& person)
{
    std::unique_ptr<QmFileRecord> record(file.GetNewRecord());
    record->PutAlpha(0, person.key.c_str());
    record->PutLong(1, person.count);
    record->PutAlpha(2, person.note.c_str());
    return record;
}

std::vector<Person> PeopleIn(QmFile& file)
{
    std::vector<Person> people;
    std::unique_ptr<QmFileRecord> record(file.GetNewRecord());
    for (QmLong i = 1; i <= file.GetNumRecords(); ++i) {
        file.GotoRecord(i, record.get());
        char key[8] = {};
        char note[16] = {};
        record->GetAlpha(0, key, sizeof key, true);
        record->GetAlpha(2, note, sizeof note, true);
        people.push_back({key, record->GetLong(1), note});
    }
    return people;
}

std::string Unzipped(const std::string& path)
{
    std::string bytes;
    std::FILE* pipe = popen(("zcat '" + path + "'").c_str(), "r");
    if (!pipe)
        return "(zcat failed)";
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        bytes.append(buffer, n);
    pclose(pipe);
    return bytes;
}

void AppendLogged(TXDFile& file, const std::vector<Person>& people)
{
    std::unique_ptr<QmTransactionNew> transaction(file.StartTransaction(1, "load"));
    for (const Person& person : people) {
        QmAppendAction append(*RecordOf(file, person));
        transaction->AddAction(file, append);
    }
    transaction->Commit();
    file.EndTransaction(transaction.release());
}

void RunEndToEnd()
{
    InitializeLibrary();
    ASSERT_EQ(FileTypeRegistry().size(), 5u);
    TestDir dir;
    auto fields = PeopleFields();
    const std::string txdPath = dir.File("people.txd");
    TXDFile().Create(txdPath.c_str(), fields.get(), 1, true);
    auto txd = std::make_unique<TXDFile>(txdPath.c_str(), kReadWrite);

    // Logged transactions: appends, then a modify and a delete.
    AppendLogged(*txd, {{"k1", 40, "one"},
                        {"k2", 10, "two"},
                        {"k3", 30, "three"},
                        {"k4", 20, "four"},
                        {"k5", 50, "five"}});
    {
        std::unique_ptr<QmTransactionNew> transaction(txd->StartTransaction(2, "change"));
        QmModifyAction modify(2, *RecordOf(*txd, {"k2", 15, "two+"}));
        transaction->AddAction(*txd, modify);
        QmDeleteAction remove(5);
        transaction->AddAction(*txd, remove);
        transaction->Commit();
        txd->EndTransaction(transaction.release());
    }
    const std::vector<Person> afterChanges = {
        {"k1", 40, "one"}, {"k2", 15, "two+"}, {"k3", 30, "three"}, {"k4", 20, "four"}};
    EXPECT_EQ(PeopleIn(*txd), afterChanges);

    // A canceled commit leaves the data file byte for byte as it was.
    txd->Flush();
    const std::string beforeCancel = TestDir::Read(txdPath);
    {
        std::unique_ptr<QmTransactionNew> transaction(txd->StartTransaction(3, "canceled"));
        QmAppendAction append(*RecordOf(*txd, {"k9", 90, "nine"}));
        transaction->AddAction(*txd, append);
        QmModifyAction modify(1, *RecordOf(*txd, {"k1", 41, "changed"}));
        transaction->AddAction(*txd, modify);
        CancelingProgress cancel;
        EXPECT_THROW(transaction->Commit(cancel), QmCommissionCanceled);
        txd->EndTransaction(transaction.release());
    }
    txd->Flush();
    EXPECT_EQ(TestDir::Read(txdPath), beforeCancel);
    EXPECT_EQ(PeopleIn(*txd), afterChanges);

    // The Count index finds a record.
    QmSet found(txd->GetNumRecords(), false);
    const QmLong thirty = 30;
    txd->Search(1, &thirty, nullptr, found, false);
    EXPECT_EQ(found.GetNextInSet(0), 3);
    EXPECT_EQ(found.GetNextInSet(3), 0);

    // Sorted by Count, its index rebuilt, then reopened.
    txd->Sort(QmVector<QmUShort>{1}, theNullProgress(), dir.Path().c_str(), 4, 0, true);
    txd.reset();
    txd = std::make_unique<TXDFile>(txdPath.c_str(), kReadWrite);
    const std::vector<Person> sorted = {
        {"k2", 15, "two+"}, {"k4", 20, "four"}, {"k3", 30, "three"}, {"k1", 40, "one"}};
    EXPECT_EQ(PeopleIn(*txd), sorted);
    found.Reset(txd->GetNumRecords(), false);
    txd->Search(1, &thirty, nullptr, found, false);
    EXPECT_EQ(found.GetNextInSet(0), 3);
    txd->Flush();
    const std::string txdBytes = TestDir::Read(txdPath);

    // Into the other kinds.
    {
        CBFFile cbf;
        cbf.CreateFrom(dir.File("copy.cbf").c_str(), *txd, theNullProgress(), nullptr);
        EXPECT_EQ(PeopleIn(cbf), sorted);
    }
    {
        GZipFile gzip;
        gzip.CreateFrom(dir.File("packed.gz").c_str(), *txd, theNullProgress(), nullptr);
        gzip.Close();
        EXPECT_EQ(Unzipped(dir.File("packed.gz")), txdBytes);
    }
    PADFileClustered pad;
    pad.CreateFrom(dir.File("clustered.qmf").c_str(), *txd, theNullProgress(), nullptr);
    // Clustered by the key.
    EXPECT_EQ(PeopleIn(pad), afterChanges);

    // The data lines read as a TXV view.
    std::filesystem::copy_file(dir.File("people.qms"), dir.File("view.qms"));
    std::filesystem::copy_file(txdPath, dir.File("view.txv"));
    {
        TXVFile view(dir.File("view.txv").c_str(), QM_IO_READ);
        EXPECT_EQ(PeopleIn(view), sorted);
    }

    // Scrambled with a password, read back with it, and unscrambled again.
    txd->QmEncrypt("secret");
    txd.reset();
    EXPECT_NE(TestDir::Read(txdPath), txdBytes);
    EXPECT_NE(MessageOf([&] { TXDFile(txdPath.c_str(), kReadWrite, "wrong"); }), "(no exception)");
    txd = std::make_unique<TXDFile>(txdPath.c_str(), kReadWrite, "secret");
    EXPECT_EQ(PeopleIn(*txd), sorted);
    txd->QmDecrypt("secret");
    txd.reset();
    EXPECT_EQ(TestDir::Read(txdPath), txdBytes);

    // The PAD copy: 600 inserts, 580 deletions, a pack and an index rebuild.
    std::map<std::string, Person> model;
    for (const Person& person : afterChanges)
        model[person.key] = person;
    QmTransactionOld* transaction = pad.BeginTransaction(true);
    for (int i = 0; i < 600; ++i) {
        char key[8];
        std::snprintf(key, sizeof key, "p%03d", (i * 7) % 600);
        const Person person{key, i, "bulk"};
        pad.AppendRecord(*transaction, *RecordOf(pad, person));
        model[key] = person;
    }
    pad.EndTransaction(transaction);
    transaction = pad.BeginTransaction(true);
    for (int i = 0; i < 580; ++i) {
        char key[8];
        std::snprintf(key, sizeof key, "p%03d", (i * 13) % 600);
        QmRemoveAction remove(*RecordOf(pad, {key, 0, ""}));
        transaction->AddAction(pad, remove);
        model.erase(key);
    }
    pad.EndTransaction(transaction);
    std::vector<Person> expected;
    for (const auto& entry : model)
        expected.push_back(entry.second);
    ASSERT_EQ(PeopleIn(pad), expected);
    pad.PackData();
    EXPECT_EQ(PeopleIn(pad), expected);
    pad.RebuildPrimaryIndex(theNullProgress());
    EXPECT_EQ(PeopleIn(pad), expected);
    pad.Close();
    PADFileClustered reopened(dir.File("clustered").c_str(), QM_IO_READ);
    EXPECT_EQ(PeopleIn(reopened), expected);
    reopened.Close();

    FinalizeLibrary();
    EXPECT_TRUE(FileTypeRegistry().empty());
}

TEST(QmLibraryEndToEnd, OneSetOfRecordsThroughEveryKind)
{
    try {
        RunEndToEnd();
    } catch (QmException& e) {
        FAIL() << e.GetMessageText() << "\n" << e.GetCallpath();
    }
}

}  // namespace
