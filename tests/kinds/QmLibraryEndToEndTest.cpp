// One walk over the whole library, as a user would take it: start-up, a TXD file changed in
// logged transactions (a canceled one leaves it byte for byte as it was), an index added and
// searched, a sort and a reopen; copies into CBF, GZip and PAD clustered; the data read as a TXV
// view; a password put on and taken off; and the PAD copy through 600 inserts, 580 removals, a
// pack and an index rebuild, checked against a std::map; then shut-down.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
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
#include "kinds/pad/PADClusteredProvider.h"
#include "kinds/pad/PADFileClustered.h"
#include "kinds/txd/TXDFile.h"
#include "kinds/txv/TXVFile.h"
#include "records/QmField.h"
#include "support/QmCaught.h"
#include "support/TestDir.h"

namespace {

constexpr int kReadWrite = QM_IO_READ | QM_IO_WRITE;

// A registry row: Id I6 (the primary key, indexed), Name A360, Town A24: wide enough
// that a PAD leaf holds only about 20 of them.
struct Row {
    QmLong id;
    std::string name;
    std::string town;
    bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Row& row)
{
    return out << "{" << row.id << ", " << row.name << ", " << row.town << "}";
}

std::unique_ptr<QmFieldList> RowFields()
{
    auto fields = std::make_unique<QmFieldList>();
    const struct {
        const char* name;
        char type;
        QmShort length;
        QmUShort offset;
        QmShort index;
    } specs[] = {{"Id", 'I', 6, 0, 1}, {"Name", 'A', 360, 6, 0}, {"Town", 'A', 24, 366, 0}};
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

std::unique_ptr<QmFileRecord> RecordOf(QmFile& file, const Row& row)
{
    std::unique_ptr<QmFileRecord> record(file.GetNewRecord());
    record->PutLong(0, row.id);
    record->PutAlpha(1, row.name.c_str());
    record->PutAlpha(2, row.town.c_str());
    return record;
}

std::vector<Row> RowsOf(QmFile& file)
{
    std::vector<Row> rows;
    std::unique_ptr<QmFileRecord> record(file.GetNewRecord());
    for (QmLong i = 1; i <= file.GetNumRecords(); ++i) {
        file.GotoRecord(i, record.get());
        char name[368] = {};
        char town[32] = {};
        record->GetAlpha(1, name, sizeof name, true);
        record->GetAlpha(2, town, sizeof town, true);
        rows.push_back({record->GetLong(0), name, town});
    }
    return rows;
}

std::vector<QmLong> Found(QmFile& file, QmUShort field, const void* value)
{
    QmSet found(file.GetNumRecords(), false);
    file.Search(field, value, nullptr, found, false);
    std::vector<QmLong> numbers;
    for (QmLong n = found.GetNextInSet(0); n != 0; n = found.GetNextInSet(n))
        numbers.push_back(n);
    return numbers;
}

// Asks to cancel every commit it watches.
class Canceling : public QmNullProgress {
public:
    bool GetCancelRequested() override { return true; }
};

std::set<std::string> FilesIn(const TestDir& dir)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        names.insert(entry.path().filename().string());
    return names;
}

bool HaveZcat()
{
    return std::system("zcat --version >/dev/null 2>&1") == 0;
}

// What zcat writes for the file; the path is the test's own temporary file.
std::string Zcat(const std::string& path)
{
    std::string bytes;
    std::FILE* pipe = popen(("zcat '" + path + "'").c_str(), "r");
    if (!pipe)
        return "(zcat could not start)";
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        bytes.append(buffer, n);
    pclose(pipe);
    return bytes;
}

const std::vector<Row> kFirstRows = {{7, "Ada", "Leeds"}, {3, "Bo", "York"},  {9, "Cy", "Bath"},
                                     {1, "Di", "Ely"},    {5, "Ed", "Leeds"}, {8, "Flo", "Dover"}};

void Walk()
{
    TestDir dir;
    const std::string txdPath = dir.File("registry.txd");
    auto fields = RowFields();
    TXDFile().Create(txdPath.c_str(), fields.get(), 1, true);
    auto txd = std::make_unique<TXDFile>(txdPath.c_str(), kReadWrite);

    // ---- Logged transactions: appends, then a modify and a delete ----
    {
        std::unique_ptr<QmTransactionNew> load(txd->StartTransaction(1, "load"));
        for (const Row& row : kFirstRows) {
            QmAppendAction append(*RecordOf(*txd, row));
            load->AddAction(*txd, append);
        }
        // Nothing reaches the file before the commit.
        EXPECT_EQ(txd->GetNumRecords(), 0);
        load->Commit();
        txd->EndTransaction(load.release());
    }
    ASSERT_EQ(RowsOf(*txd), kFirstRows);
    {
        std::unique_ptr<QmTransactionNew> change(txd->StartTransaction(2, "change"));
        QmModifyAction modify(2, *RecordOf(*txd, {3, "Bob", "Hull"}));
        change->AddAction(*txd, modify);
        QmDeleteAction remove(4);
        change->AddAction(*txd, remove);
        change->Commit();
        txd->EndTransaction(change.release());
    }
    const std::vector<Row> changed = {{7, "Ada", "Leeds"},
                                      {3, "Bob", "Hull"},
                                      {9, "Cy", "Bath"},
                                      {5, "Ed", "Leeds"},
                                      {8, "Flo", "Dover"}};
    ASSERT_EQ(RowsOf(*txd), changed);
    EXPECT_EQ(txd->GetRecordNumberByKey(*RecordOf(*txd, {5, "", ""})), 4);
    EXPECT_EQ(txd->GetRecordNumberByKey(*RecordOf(*txd, {1, "", ""})), 0);

    // A canceled commit: the data file stays byte for byte as it was.
    txd->Flush();
    const std::string beforeCancel = TestDir::Read(txdPath);
    {
        std::unique_ptr<QmTransactionNew> canceled(txd->StartTransaction(3, "canceled"));
        QmAppendAction append(*RecordOf(*txd, {4, "Gus", "Wells"}));
        canceled->AddAction(*txd, append);
        QmModifyAction modify(1, *RecordOf(*txd, {7, "Zed", "Ripon"}));
        canceled->AddAction(*txd, modify);
        QmDeleteAction remove(3);
        canceled->AddAction(*txd, remove);
        Canceling cancel;
        EXPECT_THROW(canceled->Commit(cancel), QmCommissionCanceled);
        txd->EndTransaction(canceled.release());
    }
    txd->Flush();
    EXPECT_EQ(TestDir::Read(txdPath), beforeCancel);
    EXPECT_EQ(RowsOf(*txd), changed);

    // ---- An index added on Town and searched ----
    txd->AddIndex(2, 510, theNullProgress());
    EXPECT_EQ(Found(*txd, 2, "Leeds"), (std::vector<QmLong>{1, 4}));
    EXPECT_EQ(Found(*txd, 2, "Hull"), (std::vector<QmLong>{2}));
    EXPECT_TRUE(Found(*txd, 2, "York").empty());
    const QmLong nine = 9;
    EXPECT_EQ(Found(*txd, 0, &nine), (std::vector<QmLong>{3}));

    // ---- Sorted by Town then Id, reopened: order, key lookups and searches hold ----
    txd->Sort(QmVector<QmUShort>{2, 0}, theNullProgress(), dir.Path().c_str(), 4, 0, true);
    txd.reset();
    txd = std::make_unique<TXDFile>(txdPath.c_str(), kReadWrite);
    const std::vector<Row> sorted = {{9, "Cy", "Bath"},
                                     {8, "Flo", "Dover"},
                                     {3, "Bob", "Hull"},
                                     {5, "Ed", "Leeds"},
                                     {7, "Ada", "Leeds"}};
    ASSERT_EQ(RowsOf(*txd), sorted);
    EXPECT_EQ(txd->GetRecordNumberByKey(*RecordOf(*txd, {7, "", ""})), 5);
    EXPECT_EQ(Found(*txd, 0, &nine), (std::vector<QmLong>{1}));
    // Town is not indexed in the structure, so its index went with the sort; built again, it
    // finds the new places.
    txd->AddIndex(2, 510, theNullProgress());
    EXPECT_EQ(Found(*txd, 2, "Leeds"), (std::vector<QmLong>{4, 5}));
    txd->Flush();
    const std::string txdBytes = TestDir::Read(txdPath);
    // The first line as a user would see it in an editor.
    EXPECT_EQ(txdBytes.substr(0, 392),
              "9     Cy" + std::string(358, ' ') + "Bath" + std::string(20, ' ') + "\r\n");

    // ---- Copies into the other kinds, each read back after a reopen ----
    {
        CBFFile cbf;
        cbf.CreateFrom(dir.File("tocbf.cbf").c_str(), *txd, theNullProgress(), nullptr);
        EXPECT_EQ(RowsOf(cbf), sorted);
        cbf.Close();
        CBFFile again(dir.File("tocbf.cbf").c_str(), QM_IO_READ);
        EXPECT_EQ(RowsOf(again), sorted);
    }
    {
        GZipFile gzip;
        gzip.CreateFrom(dir.File("togzip.gz").c_str(), *txd, theNullProgress(), nullptr);
        gzip.Close();
        GZipFile again(dir.File("togzip.gz").c_str(), QM_IO_READ);
        EXPECT_EQ(RowsOf(again), sorted);
    }
    if (HaveZcat())
        EXPECT_EQ(Zcat(dir.File("togzip.gz")), txdBytes);
    else
        std::printf("zcat not found: the GZip bytes are not compared\n");
    auto pad = std::make_unique<PADFileClustered>();
    pad->CreateFrom(dir.File("topad.qmf").c_str(), *txd, theNullProgress(), nullptr);
    // Clustered by the key.
    const std::vector<Row> byId = {{3, "Bob", "Hull"},
                                   {5, "Ed", "Leeds"},
                                   {7, "Ada", "Leeds"},
                                   {8, "Flo", "Dover"},
                                   {9, "Cy", "Bath"}};
    EXPECT_EQ(RowsOf(*pad), byId);

    // ---- The same lines read as a TXV view ----
    std::filesystem::copy_file(dir.File("registry.qms"), dir.File("view.qms"));
    std::filesystem::copy_file(txdPath, dir.File("view.txv"));
    {
        TXVFile view(dir.File("view.txv").c_str(), QM_IO_READ);
        EXPECT_EQ(RowsOf(view), sorted);
        EXPECT_NE(MessageOf([&] {
                      view.DataAppend(*RecordOf(view, {2, "No", "Way"}));
                  }),
                  "(no exception)");
    }

    // ---- A password on and off ----
    txd->QmEncrypt("tulip");
    txd.reset();
    const std::string scrambled = TestDir::Read(txdPath);
    EXPECT_NE(scrambled, txdBytes);
    EXPECT_EQ(scrambled.find("Leeds"), std::string::npos);
    EXPECT_EQ(MessageOf([&] { TXDFile(txdPath.c_str(), QM_IO_READ, "rose"); }), "Invalid password");
    txd = std::make_unique<TXDFile>(txdPath.c_str(), kReadWrite, "tulip");
    EXPECT_EQ(RowsOf(*txd), sorted);
    txd->QmDecrypt("tulip");
    txd.reset();
    EXPECT_EQ(TestDir::Read(txdPath), txdBytes);
    {
        TXDFile plain(txdPath.c_str());
        EXPECT_EQ(RowsOf(plain), sorted);
    }

    // ---- The PAD copy: 600 inserts, 580 removals, a pack and an index rebuild ----
    std::map<QmLong, Row> model;
    for (const Row& row : byId)
        model[row.id] = row;
    // 37 and 113 are prime to 600, so each walks the ids 1000 to 1599 in its own order.
    QmTransactionOld* transaction = pad->BeginTransaction(true);
    for (int i = 0; i < 600; ++i) {
        const Row row{1000 + (i * 37) % 600, "n" + std::to_string(i), "t" + std::to_string(i % 7)};
        pad->AppendRecord(*transaction, *RecordOf(*pad, row));
        model[row.id] = row;
    }
    pad->EndTransaction(transaction);
    ASSERT_EQ(pad->GetNumRecords(), 605);
    EXPECT_GE(pad->GetProvider()->GetLeafCount(), 2);
    for (int chunk = 0; chunk < 580; chunk += 100) {
        transaction = pad->BeginTransaction(true);
        for (int i = chunk; i < std::min(chunk + 100, 580); ++i) {
            const QmLong id = 1000 + (i * 113) % 600;
            QmRemoveAction remove(*RecordOf(*pad, {id, "", ""}));
            transaction->AddAction(*pad, remove);
            model.erase(id);
        }
        pad->EndTransaction(transaction);
    }
    std::vector<Row> expected;
    for (const auto& entry : model)
        expected.push_back(entry.second);
    ASSERT_EQ(expected.size(), 25u);
    ASSERT_EQ(RowsOf(*pad), expected);
    const Row& last = expected.back();
    EXPECT_EQ(pad->GetRecordNumberByKey(*RecordOf(*pad, {last.id, "", ""})), 25);
    EXPECT_EQ(pad->GetRecordNumberByKey(*RecordOf(*pad, {1000 + 113 % 600, "", ""})), 0);

    // The removals left free leaves inside the file; the pack puts the 25 records in two
    // leaves and the file shrinks to them.
    PADClusteredProvider& leaves = *pad->GetProvider();
    ASSERT_GT(leaves.GetLeafCount(), 2);
    EXPECT_NE(leaves.GetFreeLeafHead(), -1);
    const std::set<std::string> files = FilesIn(dir);
    pad->PackData();
    // Replaced in place: no temporary file is left beside it.
    EXPECT_EQ(FilesIn(dir), files);
    EXPECT_EQ(RowsOf(*pad), expected);
    EXPECT_EQ(pad->GetProvider()->GetLeafCount(), 2);
    EXPECT_EQ(pad->GetProvider()->GetFreeLeafHead(), -1);
    EXPECT_EQ(pad->GetProvider()->GetNextLeafOfType("FREE", 0), -1);
    pad->Flush();
    EXPECT_EQ(std::filesystem::file_size(dir.File("topad.qmf")),
              static_cast<std::uintmax_t>(2 * PAD_LEAF_LENGTH));
    pad->RebuildPrimaryIndex(theNullProgress());
    EXPECT_EQ(RowsOf(*pad), expected);
    EXPECT_EQ(pad->GetRecordNumberByKey(*RecordOf(*pad, {last.id, "", ""})), 25);
    pad.reset();

    // Reopened as it is, and again with its index gone (built anew from the leaves).
    {
        PADFileClustered reopened(dir.File("topad").c_str(), QM_IO_READ);
        EXPECT_EQ(RowsOf(reopened), expected);
    }
    ASSERT_TRUE(std::filesystem::remove(dir.File("topad.qmx")));
    {
        PADFileClustered rebuilt(dir.File("topad").c_str(), kReadWrite);
        EXPECT_EQ(RowsOf(rebuilt), expected);
        EXPECT_EQ(rebuilt.GetRecordNumberByKey(*RecordOf(rebuilt, {expected[0].id, "", ""})), 1);
    }
    EXPECT_TRUE(std::filesystem::exists(dir.File("topad.qmx")));
}

TEST(QmLibraryEndToEnd, OneRegistryThroughEveryKind)
{
    InitializeLibrary();
    ASSERT_EQ(FileTypeRegistry().size(), 5u);
    try {
        Walk();
    } catch (QmException& e) {
        ADD_FAILURE() << e.GetMessageText() << "\n" << e.GetCallpath();
    }
    FinalizeLibrary();
    EXPECT_TRUE(FileTypeRegistry().empty());
}

}  // namespace
