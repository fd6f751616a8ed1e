// The PAD clustered file: its descriptor, creating, opening (with and without its index),
// records in key order through transactions, the BLOB references, copying, packing, making a
// file from another, a randomized run against a std::map, and a file of thousands of leaves.
#include "kinds/pad/PADFileClustered.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "PADTestSupport.h"
#include "datafile/QmRecordActions.h"
#include "datafile/QmTransactionExceptions.h"
#include "datafile/QmTransactionOld.h"
#include "foundation/QmBlob.h"
#include "foundation/QmNullProgress.h"
#include "foundation/io/QmCoding.h"
#include "index/QmBTreeIndex.h"
#include "index/QmPrimaryIndex.h"
#include "kinds/ChildProcess.h"
#include "kinds/pad/PADClusteredProvider.h"
#include "kinds/pad/PADFileClusteredType.h"
#include "kinds/pad/PADRecord.h"
#include "kinds/txd/TXDRec.h"
#include "records/QmBlobFile.h"
#include "records/QmFieldType.h"
#include "support/QmCaught.h"
#include "support/TestDir.h"

namespace {

using padtest::AlphaOf;
using padtest::FieldSpec;
using padtest::MakeFields;

// The initializer runs during static initialization, so the environment is registered before main
// reaches RUN_ALL_TESTS. googletest takes ownership of the object and deletes it; the pointer
// exists just to give the call a place at namespace scope.
const auto* const kStartUp = ::testing::AddGlobalTestEnvironment(new padtest::LibraryStartUp);

constexpr int kUpdate = QM_IO_READ | QM_IO_WRITE;

// A set, so two listings compare equal whatever order the directory iterator gives. The packing
// test takes one listing before and one after to show that no working file stays behind.
std::set<std::string> FilesIn(const TestDir& dir)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        names.insert(entry.path().filename().string());
    return names;
}

// A file "people" keyed by Id (I) with a Name (A10) and Notes (B8).
class PADPeople : public ::testing::Test {
protected:
    void SetUp() override { MakeFile(); }

    // Creates through one object and then opens through another, so a test works on what Create
    // wrote to disk. The 1 is the number of leading key fields. A test that calls this a second
    // time must first remove people.qms, because Create refuses a header file that already exists.
    void MakeFile(std::vector<FieldSpec> specs = {
                      {"Id", 'I'}, {"Name", 'A', 10}, {"Notes", 'B', 8}})
    {
        auto fields = MakeFields(specs);
        PADFileClustered maker;
        maker.Create(dir.File("people.qmf").c_str(), fields.get(), 1, false);
        Open();
    }
    void Open(int flags = kUpdate)
    {
        // The assignment destroys the previous object before Open runs, so the old one has
        // finished closing by the time the new one touches the same files. If Open throws, file
        // still holds an object, but a closed one.
        file = std::make_unique<PADFileClustered>();
        file->Open(Data().c_str(), flags);
    }
    std::string Data() const { return dir.File("people.qmf"); }
    std::string Index() const { return dir.File("people.qmx"); }

    // The record comes from the open file, so it has that file's layout; file must be open. Any
    // layout works whose field 0 takes a Long and field 1 an Alpha, which is why tests with an Age
    // or a long Text field can use it too. Fields past the first two stay as GetNewRecord leaves
    // them.
    std::unique_ptr<QmFileRecord> Person(QmLong id, const char* name = "")
    {
        std::unique_ptr<QmFileRecord> record(file->GetNewRecord());
        record->PutLong(0, id);
        record->PutAlpha(1, name);
        return record;
    }
    // The name is made from the id, so 5 is stored as "n5" and a later read can tell that text and
    // key belong to the same record. The ids go in as listed, often out of order on purpose.
    void Append(std::initializer_list<QmLong> ids)
    {
        QmTransactionOld* transaction = file->BeginTransaction(true);
        for (QmLong id : ids)
            file->AppendRecord(*transaction, *Person(id, ("n" + std::to_string(id)).c_str()));
        file->EndTransaction(transaction);
    }
    // Appends these people, all of one name, in one transaction.
    void AppendAll(const std::vector<QmLong>& ids, const char* name)
    {
        QmTransactionOld* transaction = file->BeginTransaction(true);
        for (QmLong id : ids)
            file->AppendRecord(*transaction, *Person(id, name));
        file->EndTransaction(transaction);
    }
    // With last below first the list is empty and the transaction begins and ends without a
    // record: a call of (1, 0) leaves an empty file empty.
    void AppendRange(QmLong first, QmLong last, const char* name)
    {
        std::vector<QmLong> ids;
        for (QmLong id = first; id <= last; ++id)
            ids.push_back(id);
        AppendAll(ids, name);
    }
    // Reads by position, 1 to the record count, and never sorts. Comparing the result with an
    // ascending list therefore checks the order of the records as well as their presence.
    std::vector<QmLong> Ids()
    {
        std::vector<QmLong> ids;
        std::unique_ptr<QmFileRecord> record(file->GetNewRecord());
        for (QmLong i = 1; i <= file->GetNumRecords(); ++i) {
            file->GotoRecord(i, record.get());
            ids.push_back(record->GetLong(0));
        }
        return ids;
    }

    // Declared before file, so it is destroyed after it: the file object has closed its files
    // before the directory's own destructor runs.
    TestDir dir;
    std::unique_ptr<PADFileClustered> file;
};

TEST(PADFileClusteredType, DescribesTheKindAndMakesClosedFiles)
{
    // One shared descriptor object: the test further down compares its address with the kind a new
    // file reports, so identity matters and not just equal texts.
    const PADFileClusteredType& type = thePADFileClusteredType();
    EXPECT_STREQ(type.GetDescription(), "PAD File - Clustered");
    EXPECT_STREQ(type.GetExtension(), ".qmf");
    EXPECT_TRUE(type.GetFirstCapability());
    EXPECT_FALSE(type.GetSecondCapability());
    QmVector<const QmFieldType*> types;
    type.GetSupportedFieldTypes(types);
    std::string letters;
    for (const QmFieldType* field : types)
        letters += field->GetType();
    // The order counts as well as the set, since the letters are joined in the order the vector
    // gives them.
    EXPECT_EQ(letters, "AYBLDINS@TUW");
    std::unique_ptr<QmFile> file(type.CreateFileObject());
    // A file object fresh from the descriptor has no file open, hence no fields, yet it already
    // knows its extension and kind.
    EXPECT_EQ(file->GetNumFields(), 0);
    EXPECT_STREQ(file->GetTypeExtension(), ".qmf");
    EXPECT_EQ(&file->GetFileKind(), &type);
    std::unique_ptr<QmFileType> copy(type.Clone());
    EXPECT_STREQ(copy->GetDescription(), "PAD File - Clustered");
    QmBlob stream;
    const QmException e = Caught([&] { type.CreateFileObjectFromStream(stream); });
    EXPECT_STREQ(e.GetMessageText(), "PADFileClustered is not streamable");
    EXPECT_EQ(e.GetAlarmLevel(), 3);
    // Still the unopened object from above: the fraction needs an open file, and the refusal must
    // be an exception and not a number.
    EXPECT_EQ(MessageOf([&] { file->GetFractionUsed(); }),
              "Cannot retrieve fraction used without a file");
}

TEST(PADFileClustered, PackFieldsLaysTheFieldsOutInTheImage)
{
    auto fields =
        MakeFields({{"Name", 'A', 10}, {"N", 'N'}, {"B", 'B', 3}, {"D", 'D'}, {"T", 'T'}});
    // Wrong offsets and lengths go in first, so that the values checked below can only come from
    // PackFields. The Alpha field gets its 10 back afterwards, as an Alpha length is the caller's
    // choice and cannot be worked out from the type.
    for (QmField* field : *fields) {
        field->SetByteOffset(500);
        field->SetLength(1);
    }
    (*fields)[0]->SetLength(10);
    PADFileClustered file;
    file.PackFields(*fields);
    // Offsets are the running sum of the lengths: 0, 0+10=10, 10+8=18, 18+5=23, 23+4=27. They
    // count from the first field, without the extra byte that a whole record image has.
    const int offsets[] = {0, 10, 18, 23, 27};
    const int lengths[] = {10, 8, 5, 4, 9};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ((*fields)[i]->GetByteOffset(), offsets[i]);
        EXPECT_EQ((*fields)[i]->GetLength(), lengths[i]);
    }
    (*fields)[4]->SetType('X');
    EXPECT_EQ(MessageOf([&] { file.PackFields(*fields); }), "Unknown field type 'X'");
}

TEST_F(PADPeople, RecordsStandInKeyOrder)
{
    Append({5, 3, 9});
    EXPECT_EQ(file->GetNumRecords(), 3);
    EXPECT_EQ(Ids(), (std::vector<QmLong>{3, 5, 9}));
    std::unique_ptr<QmFileRecord> found(file->GetNewRecord());
    // The return value is the 1-based position of the match, and it becomes the current record
    // number. The search for 4 shows the other case: 0 for both, so a miss also clears the current
    // position.
    EXPECT_EQ(file->GotoRecordByPrimaryKeys(*Person(9), found.get()), 3);
    EXPECT_EQ(file->GetCurrentRecordNumber(), 3);
    EXPECT_EQ(AlphaOf(*found, 1), "n9");
    EXPECT_EQ(file->GotoRecordByPrimaryKeys(*Person(4), found.get()), 0);
    EXPECT_EQ(file->GetCurrentRecordNumber(), 0);
    // An insert at position 1 goes to its key's place.
    EXPECT_EQ(file->DataInsert(1, *Person(12)), 4);
    // An append is placed by key as well: 1 goes before everything and the call returns 1, not 5.
    EXPECT_EQ(file->DataAppend(*Person(1)), 1);
    EXPECT_EQ(MessageOf([&] { file->DataAdd(*Person(5)); }), "Key \"N:5\" already exists in file");
    EXPECT_EQ(MessageOf([&] { file->GotoRecord(6); }), "Record number 6 is out of range [1, 5]");
    // Only records of the kind are stored.
    auto fields = MakeFields({{"Id", 'I'}});
    // A record with a fitting field list but of another file kind. Its image has another form, so
    // the kind is checked before anything is stored, and the list of ids below shows that neither
    // refusal left a record.
    TXDRec line(fields.get(), nullptr, 12, TXD_EOL_CRLF);
    EXPECT_EQ(MessageOf([&] { file->DataAdd(line); }), "Passed-in file record is not a PAD record");
    EXPECT_EQ(Ids(), (std::vector<QmLong>{1, 3, 5, 9, 12}));
}

TEST_F(PADPeople, AReadIntoARecordOfAnotherLengthTakesTheValuesFieldByField)
{
    // The fixture's SetUp has already made people.* with the default fields. The object is closed
    // and the three files removed before the same names are used for another layout.
    file.reset();
    std::filesystem::remove(Data());
    std::filesystem::remove(dir.File("people.qms"));
    std::filesystem::remove(Index());
    MakeFile({{"Id", 'I'}, {"Name", 'A', 10}, {"Age", 'I'}});
    for (QmLong id = 1; id <= 3; ++id) {
        auto person = Person(id, ("n" + std::to_string(id)).c_str());
        // Age stands after the text of differing length, at offset 14 in the file and at 8 in the
        // shorter record. A plain copy of the image would put text bytes where Age is read, so 40
        // + id comes back only if each value is moved to its own field.
        person->PutLong(2, 40 + id);
        file->DataAdd(*person);
    }
    // The same kinds of fields, the text shorter: the image does not fit it.
    auto fields = MakeFields({{"Id", 'I'}, {"Name", 'A', 4}, {"Age", 'I'}});
    PADRecord other(fields.get(), nullptr, PADRecord::CalculateBufferLength(*fields));
    for (QmLong id = 1; id <= 3; ++id) {
        file->GotoRecord(id, &other);
        EXPECT_EQ(other.GetLong(0), id);
        EXPECT_EQ(AlphaOf(other, 1), "n" + std::to_string(id));
        EXPECT_EQ(other.GetLong(2), 40 + id);
    }
    // The search by key fills the caller's record by a path of its own, so the conversion is
    // checked there too.
    EXPECT_EQ(file->GotoRecordByPrimaryKeys(*Person(2), &other), 2);
    EXPECT_EQ(other.GetLong(2), 42);
}

TEST_F(PADPeople, ChangesMoveRecordsToTheirKeysPlaces)
{
    Append({10, 20, 30, 40});
    std::unique_ptr<QmFileRecord> old(file->GetNewRecord());
    // Record 1 (10) becomes 35: it now stands third.
    EXPECT_EQ(file->DataModify(1, *Person(35, "moved"), old.get()), 3);
    EXPECT_EQ(old->GetLong(0), 10);
    EXPECT_EQ(Ids(), (std::vector<QmLong>{20, 30, 35, 40}));
    // An update by key keeps the key and changes the rest.
    EXPECT_EQ(file->DataUpdate(*Person(30, "renamed"), old.get()), 2);
    EXPECT_EQ(AlphaOf(*old, 1), "n30");
    file->GotoRecord(2);
    EXPECT_EQ(AlphaOf(*file->GetCurrentRecord(), 1), "renamed");
    std::unique_ptr<QmFileRecord> removed(file->GetNewRecord());
    // The record passed in serves as a key: its name is empty, yet removed comes back with the
    // stored "n40". The return value is the position the record had before it went.
    EXPECT_EQ(file->DataRemove(*Person(40), removed.get()), 4);
    EXPECT_EQ(AlphaOf(*removed, 1), "n40");
    file->DataDelete(1, removed.get());
    EXPECT_EQ(removed->GetLong(0), 20);
    EXPECT_EQ(Ids(), (std::vector<QmLong>{30, 35}));
    EXPECT_EQ(MessageOf([&] { file->DataRemove(*Person(99)); }),
              "Key \"N:99\" does not exist in file; cannot be deleted");
    // A modify onto a key that another record has fails, and the record stays as it was.
    EXPECT_NE(MessageOf([&] { file->DataModify(1, *Person(35)); }), "(no exception)");
    EXPECT_EQ(Ids(), (std::vector<QmLong>{30, 35}));
    file->GotoRecord(2);
    EXPECT_EQ(file->GetCurrentRecord()->GetLong(0), 35);
}

TEST_F(PADPeople, TheRecordsSurviveReopeningWithOrWithoutTheIndex)
{
    Append({7, 2, 11, 5});
    file.reset();
    Open();
    EXPECT_EQ(Ids(), (std::vector<QmLong>{2, 5, 7, 11}));
    file.reset();
    std::filesystem::remove(Index());
    // Opened for reading only, and still the index is made again on disk, as the check for the
    // file below shows.
    Open(QM_IO_READ);
    EXPECT_EQ(Ids(), (std::vector<QmLong>{2, 5, 7, 11}));
    EXPECT_TRUE(std::filesystem::exists(Index()));
    // A single record in its one leaf is recovered too.
    file.reset();
    Open();
    // Leaves 11 as the sole record, the smallest case in which the data file has a key to rebuild
    // from.
    for (QmLong id : {2, 5, 7})
        file->DataRemove(*Person(id));
    file.reset();
    std::filesystem::remove(Index());
    Open();
    EXPECT_EQ(Ids(), (std::vector<QmLong>{11}));
    // An index whose rebuild never finished is rebuilt at the open.
    file.reset();
    {
        // The first 8 bytes of the index are zeroed and the rest is kept, which is how an
        // unfinished rebuild looks to Open. The file was closed just before, so no open object can
        // write its own header back over the change.
        std::string index = TestDir::Read(Index());
        index.replace(0, 8, std::string(8, '\0'));
        dir.Write("people.qmx", index);
    }
    Open();
    EXPECT_EQ(Ids(), (std::vector<QmLong>{11}));
}

TEST_F(PADPeople, ADataFileThatHoldsNoLeavesCannotBeReopenedWithoutItsIndex)
{
    file.reset();
    std::filesystem::remove(Index());
    // 5000 bytes are less than one leaf of 8192, and none of them forms a leaf tag, so there is
    // nothing to recover a layout or a key from.
    dir.Write("people.qmf", std::string(5000, 'z'));
    const QmException e = Caught([&] { Open(); });
    EXPECT_EQ(std::string(e.GetMessageText()),
              "The index file, \"" + Index() +
                  "\", does not exist and not enough information exists in the data file to "
                  "regenerate it");
}

TEST_F(PADPeople, OpeningWithCreateKeepsAnExistingFileAndTruncateEmptiesIt)
{
    Append({1, 2, 3});
    file.reset();
    // Create on a file that exists acts as a plain open. Adding truncate is what empties it, and
    // the append of 4 shows that the emptied file can be used at once.
    Open(kUpdate | QM_IO_CREATE);
    EXPECT_EQ(file->GetNumRecords(), 3);
    file.reset();
    Open(kUpdate | QM_IO_CREATE | QM_IO_TRUNCATE);
    EXPECT_EQ(file->GetNumRecords(), 0);
    Append({4});
    file.reset();
    // A create without a data file makes an empty one.
    std::filesystem::remove(Data());
    std::filesystem::remove(Index());
    Open(kUpdate | QM_IO_CREATE);
    EXPECT_EQ(file->GetNumRecords(), 0);
    // An empty file is not zero bytes long: it starts with one leaf of 8192 bytes.
    EXPECT_EQ(std::filesystem::file_size(Data()), 8192u);
}

TEST(PADFileClustered, CreateRefusesWhatNoOpenCouldUse)
{
    TestDir dir;
    PADFileClustered file;
    auto fields = MakeFields({{"Id", 'I'}, {"Name", 'A', 10}});
    const std::string name = dir.File("nokey.qmf");
    // No key fields at all. This refusal comes after the header has been written but before the
    // data file, so nokey.qms stays behind, and the next Create under that name fails on the
    // header even though its key count is valid.
    EXPECT_EQ(MessageOf([&] { file.Create(name.c_str(), fields.get(), 0, false); }),
              "PAD Files currently require primary indexes");
    EXPECT_TRUE(std::filesystem::exists(dir.File("nokey.qms")));
    EXPECT_FALSE(std::filesystem::exists(name));
    const QmException e = Caught([&] { file.Create(name.c_str(), fields.get(), 1, false); });
    EXPECT_EQ(std::string(e.GetMessageText()),
              "Header file \"" + dir.File("nokey.qms") + "\" already exists");

    // 4 bytes of Id, 4100 of Text and 1 more make 4105. Two such records need 8210 bytes, past the
    // 8192 of a leaf, and a leaf that cannot hold two cannot be split.
    auto big = MakeFields({{"Id", 'I'}, {"Text", 'A', 4100}});
    EXPECT_EQ(MessageOf([&] { file.Create(dir.File("big").c_str(), big.get(), 1, false); }),
              "A record of 4105 bytes does not fit a leaf of 8192 bytes twice");
    // The key is 8 bytes over the limit of 1012, while the record itself would fit a leaf many
    // times. This separates the key check from the record check above.
    auto wide = MakeFields({{"Key", 'A', 1020}});
    EXPECT_EQ(MessageOf([&] { file.Create(dir.File("wide").c_str(), wide.get(), 1, false); }),
              "Keys of 1020 bytes cannot be indexed; a key must be 1 to 1012 bytes long");
    // Unlike the case without a key, these two refusals leave neither header nor data file, so the
    // same name can be used again with other fields.
    for (const char* name : {"big.qms", "big.qmf", "wide.qms", "wide.qmf"})
        EXPECT_FALSE(std::filesystem::exists(dir.File(name))) << name;
}

TEST_F(PADPeople, BlobValuesAreCountedAndAFailedUpkeepIsUndone)
{
    std::unique_ptr<QmFileRecord> record = Person(1, "one");
    // The text has 38 characters and the Notes field 8 bytes, so it cannot stay in the record. It
    // goes to the BLOB file, and the record keeps an id, which is why the index asserted below is
    // above 0.
    QmBlob text("a long text that goes to the BLOB file", 38);
    record->PutBLOB(2, &text);
    const QmLong lId = record->GetBLOBIndex(2);
    ASSERT_GT(lId, 0);
    file->DataAdd(*record);
    QmBlobFile& blobs = *file->GetBlobFile();
    // PutBLOB stored the text, but it is the add to the file that counts the reference: one
    // record, one count.
    EXPECT_EQ(blobs.GetDescriptor(lId).GetReferenceCount(), 1);
    // A record whose BLOB id is not in the BLOB file: the add is undone.
    std::unique_ptr<QmFileRecord> bad = Person(2);
    auto& image = static_cast<PADRecord&>(*bad);
    // A real BLOB is put first so that the field has the form of a reference; the next line then
    // changes a byte of its id. Id takes 4 bytes and Name 10, so Notes starts at field offset 14
    // and byte 15 of the image lies within its value.
    image.PutBLOB(2, &text);
    image.GetImage()[14 + 1] = 99;
    // The record goes in before its references are counted, so the unknown id is noticed late and
    // the insert has to be taken back. The id list then shows just the first record.
    EXPECT_NE(MessageOf([&] { file->DataAdd(*bad); }), "(no exception)");
    EXPECT_EQ(Ids(), (std::vector<QmLong>{1}));
    // Deleting the record frees its BLOB.
    file->DataDelete(1);
    EXPECT_FALSE(blobs.GetDescriptor(lId).IsInUse());
}

TEST_F(PADPeople, CopyTakesTheIndexAndTheBlobFileAlong)
{
    // The record with the BLOB gets key 3 and the others 1, 2 and 4, so it stands third in the
    // copy, where it is looked up below.
    std::unique_ptr<QmFileRecord> record = Person(3, "three");
    QmBlob text("a long text that goes to the BLOB file", 38);
    record->PutBLOB(2, &text);
    file->DataAdd(*record);
    Append({1, 2});
    file->DataAdd(*Person(4));
    // The target comes first and the source second. The target is given without an extension, and
    // the four names checked next show that each file gets its own.
    file->Copy(dir.File("copy").c_str(), Data().c_str(), nullptr, true, true);
    for (const char* name : {"copy.qms", "copy.qmf", "copy.qmx", "copy.qmb"})
        EXPECT_TRUE(std::filesystem::exists(dir.File(name))) << name;
    EXPECT_EQ(MessageOf([&] { file->Copy(Data().c_str(), Data().c_str(), nullptr, true, true); }),
              "A file cannot be copied onto itself");
    // The source object is closed before the copy is read, so the text below comes through the
    // copy and its own BLOB file.
    file.reset();
    PADFileClustered copy(dir.File("copy").c_str(), QM_IO_READ);
    EXPECT_EQ(copy.GetNumRecords(), 4);
    copy.GotoRecord(3);
    QmBlob back;
    copy.GetCurrentRecord()->GetBLOB(2, back);
    EXPECT_EQ(std::string(back.GetData(), back.GetSize()), std::string(text.GetData(), 38));
}

TEST_F(PADPeople, DeletingAndRenamingTakeTheIndexAlong)
{
    // A ".qmx" left under a name would be taken for the index of a later file of that name.
    AppendRange(0, 499, "x");
    file.reset();
    // Never opened: Copy, DeleteFile and Rename take names and work on closed files, so one bare
    // object serves for the whole test.
    PADFileClustered kind;
    kind.Copy(dir.File("other").c_str(), Data().c_str(), nullptr, true, true);
    kind.DeleteFile(dir.File("other").c_str(), nullptr, true, true);
    EXPECT_FALSE(std::filesystem::exists(dir.File("other.qmx")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("other.qmf")));

    // An old index of 500 records under the new name goes; the file's own comes along.
    kind.Copy(dir.File("other").c_str(), Data().c_str(), nullptr, true, true);
    // Removing data and header by hand leaves other.qmx with its 500 records as a stray, exactly
    // what a later file of that name must not pick up.
    std::filesystem::remove(dir.File("other.qmf"));
    std::filesystem::remove(dir.File("other.qms"));
    // The source is cut down to three records, so the stray index and the right one differ in
    // their counts.
    Open(kUpdate | QM_IO_CREATE | QM_IO_TRUNCATE);
    Append({4, 5, 6});
    file.reset();
    // The new name comes first, the old one second.
    kind.Rename(dir.File("other").c_str(), Data().c_str(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(Index()));
    PADFileClustered renamed(dir.File("other").c_str(), QM_IO_READ);
    // 500 here would mean that the stray index had been taken for the renamed file's own.
    EXPECT_EQ(renamed.GetNumRecords(), 3);
    renamed.GotoRecord(3);
    EXPECT_EQ(renamed.GetCurrentRecord()->GetLong(0), 6);
}

TEST_F(PADPeople, LeavesOutOfKeyOrderAndFreeLeavesAreRecoveredWithoutTheIndex)
{
    // What a crash during a pack may leave: the data without its index. Leaves split in random
    // key order lie out of key order in the file, and merges leave free leaves among them.
    std::vector<QmLong> ids(2000);
    // Multiples of 3 leave gaps, which the last part of the test fills with keys of the form 3n +
    // 1 that cannot collide with any of these.
    for (QmLong i = 0; i < 2000; ++i)
        ids[static_cast<std::size_t>(i)] = i * 3;
    // A fixed seed gives the same shuffle sequence on each run with the same library, so a failure
    // can be repeated.
    std::mt19937 random(22);
    std::shuffle(ids.begin(), ids.end(), random);
    AppendAll(ids, "x");
    std::set<QmLong> model(ids.begin(), ids.end());
    // Removing 1200 of 2000 records in the shuffled order thins the leaves all over the file until
    // neighbours merge. The assertion after the loop makes sure that free leaves did arise;
    // without them the rebuild would not be tested against any.
    for (std::size_t i = 0; i < 1200; ++i) {
        file->DataRemove(*Person(ids[i]));
        model.erase(ids[i]);
    }
    ASSERT_NE(file->GetProvider()->GetFreeLeafHead(), -1);
    file.reset();
    std::filesystem::remove(Index());
    Open();
    EXPECT_EQ(Ids(), std::vector<QmLong>(model.begin(), model.end()));
    // The free leaves are used again, and the file stays whole.
    for (QmLong id = 1; id < 3000; id += 3) {
        file->DataAdd(*Person(id, "y"));
        model.insert(id);
    }
    file.reset();
    Open();
    EXPECT_EQ(Ids(), std::vector<QmLong>(model.begin(), model.end()));
}

// Says yes to the first questions, then no, and keeps the positions it is given.
class StopAfter : public QmNullProgress {
public:
    explicit StopAfter(int answers) : m_answers(answers) {}
    bool GetContinue() override
    {
        ++questions;
        // The counter is compared before it is lowered: StopAfter(0) refuses the very first
        // question, StopAfter(100) says yes a hundred times.
        return m_answers-- > 0;
    }
    void SetPosition(QmLong position) override { positions.push_back(position); }

    int questions = 0;
    // Kept in the order of the calls, so a test can check the sequence of reported positions.
    std::vector<QmLong> positions;

private:
    int m_answers;
};

TEST_F(PADPeople, PackingRewritesTheLeavesWithoutFreeOnes)
{
    // 23-byte records: leaves of 177 to 354. Ascending keys fill leaves 0 to 4, and a deletion
    // from leaf 1 merges leaf 2 into it, which is left free in the middle of the file.
    AppendRange(0, 885, "x");
    QmTransactionOld* transaction = file->BeginTransaction(true);
    // 177 is the first key of leaf 1. Without it the leaf has 176 records, one below the minimum,
    // and together with the 177 of leaf 2 it makes 353, which still fits the 354 of one leaf. So
    // the two merge and leaf 2 becomes free.
    QmRemoveAction remove(*Person(177));
    transaction->AddAction(*file, remove);
    file->EndTransaction(transaction);
    ASSERT_EQ(file->GetProvider()->GetFreeLeafHead(), 2);
    EXPECT_DOUBLE_EQ(file->GetFractionUsed(), 0.6);
    const std::vector<QmLong> before = Ids();
    const auto size = std::filesystem::file_size(Data());
    // Names before the pack. The same set is expected after the cancelled pack and after the
    // finished one, so neither may leave a working file.
    const std::set<std::string> files = FilesIn(dir);

    // A cancel leaves everything as it was.
    StopAfter stop(0);
    const QmException e = Caught([&] { file->PackData(stop); });
    EXPECT_STREQ(e.GetMessageText(), "File packing cancelled by user.");
    EXPECT_EQ(e.GetAlarmLevel(), 3);
    EXPECT_EQ(FilesIn(dir), files);
    EXPECT_EQ(std::filesystem::file_size(Data()), size);
    EXPECT_EQ(Ids(), before);

    file->PackData();
    EXPECT_EQ(Ids(), before);
    EXPECT_EQ(file->GetProvider()->GetFreeLeafHead(), -1);
    // Two separate checks: the list of free leaves has no head, and a scan from leaf 0 by tag
    // finds no FREE leaf that the list might have lost.
    EXPECT_EQ(file->GetProvider()->GetNextLeafOfType("FREE", 0), -1);
    EXPECT_LT(std::filesystem::file_size(Data()), size);
    EXPECT_EQ(FilesIn(dir), files);
    // The records were right through the object that did the pack; reading them again through a
    // new one shows that data and index on disk agree as well.
    file.reset();
    Open();
    EXPECT_EQ(Ids(), before);
}

TEST_F(PADPeople, PackingAsksWhetherToGoOnEveryThousandRecords)
{
    AppendRange(1, 1200, "");
    StopAfter progress(100);
    file->PackData(progress);
    // 1200 records are copied in two passes, first the odd positions, then the even ones. The
    // question comes at the start and after each thousand positions of a pass, which makes two in
    // the odd pass and one in the even pass.
    EXPECT_EQ(progress.questions, 3);
    // Positions 1 and 1001 of the odd pass, 1000 of the even pass.
    const std::vector<QmLong> copied(progress.positions.begin(), progress.positions.begin() + 3);
    EXPECT_EQ(copied, (std::vector<QmLong>{1, 501, 1100}));
    EXPECT_EQ(Ids().size(), 1200u);
}

TEST_F(PADPeople, PackingFreesTheBlobsThatNoRecordHolds)
{
    QmBlob text("a long text that goes to the BLOB file", 38);
    std::unique_ptr<QmFileRecord> record = Person(1);
    record->PutBLOB(2, &text);
    const QmLong kept = record->GetBLOBIndex(2);
    file->DataAdd(*record);
    // A BLOB in use that no record refers to.
    QmBlobFile& blobs = *file->GetBlobFile();
    // Added straight to the BLOB file and counted once by hand, so it looks in use although no
    // record holds its id. Reference counts alone would never show it as garbage; the pack has to
    // go by the records.
    const QmLong stray = blobs.AddBlob(new QmBlob(text));
    blobs.IncrementReferenceCount(stray);
    file->PackData();
    // Asked for anew after the pack and not taken from the reference held before it.
    QmBlobFile& after = *file->GetBlobFile();
    EXPECT_TRUE(after.GetDescriptor(kept).IsInUse());
    EXPECT_EQ(after.GetDescriptor(kept).GetReferenceCount(), 1);
    // Freed, and its id given back at the end of the table.
    EXPECT_TRUE(stray > after.GetNumberOfDescriptors() || !after.GetDescriptor(stray).IsInUse());
    // kept was given out before stray and is the last id still in use, so a table cut back to its
    // used part ends exactly there.
    EXPECT_EQ(after.GetNumberOfDescriptors(), kept);
    file->GotoRecord(1);
    QmBlob back;
    file->GetCurrentRecord()->GetBLOB(2, back);
    EXPECT_EQ(back.GetSize(), 38u);
}

TEST_F(PADPeople, CreateFromCopiesAnotherFilesRecords)
{
    Append({8, 6, 4, 2, 9});
    PADFileClustered copy;
    // The source is passed as an open file and read through its own object. The copy is open for
    // use when the call returns, as the reads below need.
    copy.CreateFrom(dir.File("copy.qmf").c_str(), *file, theNullProgress(), nullptr);
    EXPECT_EQ(copy.GetNumRecords(), 5);
    std::unique_ptr<QmFileRecord> record(copy.GetNewRecord());
    std::vector<QmLong> ids;
    for (QmLong i = 1; i <= 5; ++i) {
        copy.GotoRecord(i, record.get());
        ids.push_back(record->GetLong(0));
    }
    EXPECT_EQ(ids, (std::vector<QmLong>{2, 4, 6, 8, 9}));
    // The title comes from the file name without directory and extension.
    EXPECT_STREQ(copy.GetTitle(), "copy");
}

TEST_F(PADPeople, APositionOutsideTheFileIsToldWithTheRecordCount)
{
    std::unique_ptr<QmFileRecord> record(file->GetNewRecord());
    // Each call makes one failing read and gives back its text, or the "(no exception)" of
    // MessageOf if the read went through.
    const auto message = [&](QmLong position) {
        return MessageOf([&] { file->GotoRecord(position, record.get()); });
    };
    const QmLong kMin = std::numeric_limits<QmLong>::min();
    const QmLong kMax = std::numeric_limits<QmLong>::max();
    // An empty file, one leaf, and a tree of several levels.
    for (const QmLong count : {0, 5, 3000}) {
        SCOPED_TRACE(count);
        AppendRange(file->GetNumRecords() + 1, count, "n");
        const std::string range = " is out of range [1, " + std::to_string(count) + "]";
        // The two positions just past the end are the near misses. The smallest and largest values
        // are there because arithmetic such as position - 1 or an added offset could wrap round
        // into a valid place.
        for (const QmLong position : {QmLong(0), QmLong(-1), count + 1, count + 2, kMin, kMax})
            EXPECT_EQ(message(position), "Record number " + std::to_string(position) + range);
        if (count > 0) {
            // After the refusals the same record object and file still serve the last and the
            // first position.
            file->GotoRecord(count, record.get());
            EXPECT_EQ(record->GetLong(0), count);
            file->GotoRecord(1, record.get());
            EXPECT_EQ(record->GetLong(0), 1);
        }
    }
}

// A record number below 1 names no record, whatever the tree's counts say: here a damaged count
// in the root leads the search for position 0 (and -1) round into the last leaf.
TEST_F(PADPeople, ARecordNumberBelowOneIsRefusedWhereADamagedCountLeadsToARecord)
{
    // A leaf holds at most 354 of these records, so 400 need two leaves and a root node above
    // them, whose counts can then be damaged.
    AppendRange(1, 400, "n");
    file.reset();
    {
        // Both in and out are needed: the index is changed in place, and opening with out alone
        // would truncate it.
        std::fstream index(Index(), std::ios::in | std::ios::out | std::ios::binary);
        unsigned char word[4] = {};
        index.seekg(36);
        index.read(reinterpret_cast<char*>(word), 4);
        // The word at byte 36 is the number of the root node. Nodes are 4096 bytes long and start
        // after one block of that size, hence the + 1: node 0 begins at 4096, node 1 at 8192.
        const std::streamoff root = (static_cast<std::streamoff>(DecodeFixed32(word)) + 1) * 4096;
        index.seekg(root);
        index.read(reinterpret_cast<char*>(word), 4);
        // The first word of the node is its key count. One key means two children, the shape that
        // the write below relies on.
        ASSERT_EQ(DecodeFixed32(word), 1u) << "two leaves under the root";
        // The local offset of the root's child 1, 2 short of 2^32.
        EncodeFixed32(word, 0xFFFFFFFEu);
        index.seekp(root + 20);
        index.write(reinterpret_cast<const char*>(word), 4);
    }
    Open();
    const QmLong count = file->GetNumRecords();
    std::unique_ptr<QmFileRecord> record(file->GetNewRecord());
    // A good read first, so that record and current position have known values. The checks after
    // the refusals show that a refused read changes neither.
    file->GotoRecord(1, record.get());
    ASSERT_EQ(record->GetLong(0), 1);
    for (const QmLong position : {QmLong(0), QmLong(-1)}) {
        SCOPED_TRACE(position);
        EXPECT_EQ(MessageOf([&] { file->GotoRecord(position, record.get()); }),
                  "Record number " + std::to_string(position) + " is out of range [1, " +
                      std::to_string(count) + "]");
        EXPECT_EQ(record->GetLong(0), 1);
        EXPECT_EQ(file->GetCurrentRecordNumber(), 1);
    }
}

TEST_F(PADPeople, AReadInOrderFindsWhatAnotherProcessChangedMeanwhile)
{
    // The file's pages are shared: a record the other process removed or added moves every later
    // position, and a leaf it refilled or merged changes the node, while this object's read goes
    // on from where it stood.
    std::vector<QmLong> ids(2000);
    std::iota(ids.begin(), ids.end(), 1);
    AppendAll(ids, "before");
    std::unique_ptr<QmFileRecord> record(file->GetNewRecord());
    // Stops halfway, so the object stands on a place in the tree when the other process makes its
    // changes.
    for (QmLong i = 1; i <= 1000; ++i) {
        file->GotoRecord(i, record.get());
        ASSERT_EQ(record->GetLong(0), i);
    }
    RunInChild([&] {
        PADFileClustered other;
        other.Open(Data().c_str(), kUpdate);
        QmTransactionOld* changes = other.BeginTransaction(true);
        // 5, 6 and 7 lie before the place reached and shift it, 1001 is the very next record, and
        // 1500 lies well ahead.
        for (QmLong id : {5, 6, 7, 1500, 1001})
            other.DataRemove(*Person(id), nullptr);
        // One key before everything and two past the end, so both edges of the file change as
        // well.
        for (QmLong id : {-3, 2500, 1000000})
            other.DataAdd(*Person(id, "after"));
        other.EndTransaction(changes);
        other.Close();
    });
    // Built in key order: the new lowest key, the old ids without the five removed, then the two
    // new highest, 1998 in all.
    std::vector<QmLong> expected = {-3};
    for (QmLong id : ids) {
        if (id != 5 && id != 6 && id != 7 && id != 1500 && id != 1001)
            expected.push_back(id);
    }
    expected.push_back(2500);
    expected.push_back(1000000);
    // Goes on at the next position as if nothing had happened. Position 1001 is now id 1004:
    // before it stand -3, the 996 ids left of 1 to 1000, and 1002 and 1003. A read from remembered
    // places would give 1001.
    for (QmLong i = 1001; i <= static_cast<QmLong>(expected.size()); ++i) {
        file->GotoRecord(i, record.get());
        ASSERT_EQ(record->GetLong(0), expected[static_cast<std::size_t>(i - 1)]) << i;
    }
    EXPECT_EQ(file->GetNumRecords(), static_cast<QmLong>(expected.size()));
    EXPECT_EQ(Ids(), expected);
    // One past the new end must be refused, which shows that the upper limit follows the other
    // process's changes too.
    EXPECT_NE(MessageOf([&] {
                  file->GotoRecord(static_cast<QmLong>(expected.size()) + 1, record.get());
              }).find("out of range"),
              std::string::npos);
}

// A reader open while another process shrinks the tree: its reads along the nodes the other
// freed see the change or are refused, and its close leaves the other's index header alone.
TEST_F(PADPeople, AReaderBesideAnotherProcessThatFreedItsNodesNeverUndoesTheChange)
{
    // Keys of 1000 bytes, three to a node: a few hundred records make a tree of several levels.
    file.reset();
    // Only the header is removed by hand, as an existing header is what makes Create refuse;
    // people.* then starts anew with the other layout.
    std::filesystem::remove(dir.File("people.qms"));
    MakeFile({{"Name", 'A', 1000}, {"Id", 'I'}});
    // The key is text, and 1000 + id keeps it at four digits, n1001 to n1300, so text order and
    // number order agree. Person cannot be used here, as the text is field 0 and the number field
    // 1.
    const auto named = [&](PADFileClustered& pad, QmLong id) {
        std::unique_ptr<QmFileRecord> record(pad.GetNewRecord());
        record->PutAlpha(0, ("n" + std::to_string(1000 + id)).c_str());
        record->PutLong(1, id);
        return record;
    };
    QmTransactionOld* transaction = file->BeginTransaction(true);
    for (QmLong id = 1; id <= 300; ++id)
        file->AppendRecord(*transaction, *named(*file, id));
    file->EndTransaction(transaction);
    // Opened again for reading only: this object takes no part in the changes and has nothing of
    // its own to save.
    Open(QM_IO_READ);
    std::unique_ptr<QmFileRecord> record(file->GetNewRecord());
    // A full pass walks the reader through the tree before the nodes are freed.
    for (QmLong i = 1; i <= 300; ++i)
        file->GotoRecord(i, record.get());
    RunInChild([&] {
        PADFileClustered other;
        other.Open(Data().c_str(), kUpdate);
        QmTransactionOld* changes = other.BeginTransaction(true);
        for (QmLong id = 1; id <= 300; ++id) {
            // 100, 200 and 300 stay, so the tree shrinks from several levels to almost nothing.
            if (id % 100 != 0)
                other.DataRemove(*named(other, id), nullptr);
        }
        other.EndTransaction(changes);
    });
    // Read while the reader is still open and the other process has ended, so any later difference
    // comes from the reader's reads or its close.
    const std::string index = TestDir::Read(Index());
    for (QmLong i = 1; i <= 300; ++i) {
        // Both outcomes are accepted for each position: an exception, or a record that still
        // exists, which the multiple of 100 shows. A removed record handed out as valid is the
        // failure looked for.
        try {
            file->GotoRecord(i, record.get());
            EXPECT_EQ(record->GetLong(1) % 100, 0) << i;
        } catch (QmException&) {
        }
    }
    // The comparison comes after the close, as the close is the moment at which a stale header
    // could be written over the newer one.
    file.reset();
    EXPECT_EQ(TestDir::Read(Index()), index);
    Open();
    std::vector<QmLong> kept;
    for (QmLong i = 1; i <= file->GetNumRecords(); ++i) {
        file->GotoRecord(i, record.get());
        kept.push_back(record->GetLong(1));
    }
    EXPECT_EQ(kept, (std::vector<QmLong>{100, 200, 300}));
}

TEST_F(PADPeople, BehavesLikeASortedMapThroughTheRecordActions)
{
    std::map<QmLong, std::string> model;
    // The fixed seed makes the same mix of actions on each run.
    std::mt19937 random(7u);
    std::unique_ptr<QmFileRecord> scratch(file->GetNewRecord());
    for (int round = 0; round < 8; ++round) {
        QmTransactionOld* transaction = file->BeginTransaction(true);
        for (int step = 0; step < 150; ++step) {
            const QmLong id = static_cast<QmLong>(random() % 400);
            const std::string name = "v" + std::to_string(random() % 1000);
            // 0 and 1 add, 2 updates, 3 deletes by position, 4 replaces. When the condition on the
            // model does not hold the step does nothing, so each action that is sent is one that
            // must succeed.
            const int what = static_cast<int>(random() % 5);
            if (what <= 1 && !model.count(id)) {
                QmAddAction add(*Person(id, name.c_str()));
                transaction->AddAction(*file, add);
                model[id] = name;
            } else if (what == 2 && model.count(id)) {
                QmUpdateAction update(*Person(id, name.c_str()));
                transaction->AddAction(*file, update);
                model[id] = name;
            } else if (what == 4 && model.count(id) && !model.count(id + 400)) {
                // The record of one key replaced by one of another.
                QmReplaceAction replace(*Person(id), *Person(id + 400, name.c_str()));
                transaction->AddAction(*file, replace);
                model.erase(id);
                model[id + 400] = name;
            } else if (what == 3 && !model.empty()) {
                // Positions count from 1 and the map's iterator from 0, so position p names the
                // element p - 1 steps from the beginning.
                const QmULong position = static_cast<QmULong>(random() % model.size()) + 1;
                QmDeleteAction remove(position);
                transaction->AddAction(*file, remove);
                model.erase(std::next(model.begin(), static_cast<long>(position - 1)));
            }
        }
        file->EndTransaction(transaction);
        // After rounds 2 and 5 the file is closed and opened again, so the comparison also covers
        // what reached the disk. scratch is made anew from the new file object.
        if (round % 3 == 2) {
            file.reset();
            Open();
            scratch.reset(file->GetNewRecord());
        }
        ASSERT_EQ(file->GetNumRecords(), static_cast<QmLong>(model.size()));
        QmLong position = 1;
        for (const auto& [id, name] : model) {
            file->GotoRecord(position++, scratch.get());
            ASSERT_EQ(scratch->GetLong(0), id);
            ASSERT_EQ(AlphaOf(*scratch, 1), name);
        }
    }
}

// An index that passes everything to the file's own, but refuses deletions when asked to.
class RefusingIndex : public QmPrimaryIndex {
public:
    // Holds a reference and owns nothing; the real index has to outlive this wrapper.
    explicit RefusingIndex(QmPrimaryIndex& real) : m_real(real) {}
    bool refuseDeletes = false;
    QmPrimaryIndex& Real() const { return m_real; }

    void BeginUpdates() override { m_real.BeginUpdates(); }
    void CommitUpdates() override { m_real.CommitUpdates(); }
    const char* GetTypeName() override { return m_real.GetTypeName(); }
    int GetVersion() override { return m_real.GetVersion(); }
    void ReadDerivedHeader(int version, const void* part) override
    {
        m_real.ReadDerivedHeader(version, part);
    }
    void StoreDerivedHeader(void* part) override { m_real.StoreDerivedHeader(part); }
    QmLong CalculateNumberOfRecords() override { return m_real.CalculateNumberOfRecords(); }
    // Both forms of Delete refuse, by key and by position, so the undo fails whichever one it
    // uses. The exception comes before the real index is called, so the record stays in place.
    QmLong Delete(const QmFileRecord& keys, QmFileRecord* removed) override
    {
        if (refuseDeletes)
            GenerateException("deletion refused", "RefusingIndex");
        return m_real.Delete(keys, removed);
    }
    void Delete(QmLong position, QmFileRecord* removed) override
    {
        if (refuseDeletes)
            GenerateException("deletion refused", "RefusingIndex");
        m_real.Delete(position, removed);
    }
    void Dump(QmString& text) override { m_real.Dump(text); }
    void Dump(QmOutputStreamInterface& out) override { m_real.Dump(out); }
    void GetRecord(QmLong position, QmFileRecord& record) override
    {
        m_real.GetRecord(position, record);
    }
    QmLong GetRecord(const QmFileRecord& keys, QmFileRecord& record) override
    {
        return m_real.GetRecord(keys, record);
    }
    QmLong Insert(const QmFileRecord& record) override { return m_real.Insert(record); }
    void Rebuild(QmProgressInterface& progress) override { m_real.Rebuild(progress); }

private:
    QmPrimaryIndex& m_real;
};

class RefusingPAD : public PADFileClustered {
public:
    QmPrimaryIndex& GetPrimaryIndex() override
    {
        QmPrimaryIndex& real = PADFileClustered::GetPrimaryIndex();
        // The wrapper is kept between calls, so a flag set on it stays set. If the file has
        // meanwhile got another index object, the addresses differ and a new wrapper is made, with
        // refuseDeletes false again.
        if (!refusing || &refusing->Real() != &real)
            refusing = std::make_unique<RefusingIndex>(real);
        return *refusing;
    }
    std::unique_ptr<RefusingIndex> refusing;
};

TEST_F(PADPeople, AnUndoThatFailsTooIsARollbackFailure)
{
    file.reset();
    auto refusing = std::make_unique<RefusingPAD>();
    refusing->Open(Data().c_str(), kUpdate);
    std::unique_ptr<QmFileRecord> bad(refusing->GetNewRecord());
    bad->PutLong(0, 1);
    QmBlob text("a long text that goes to the BLOB file", 38);
    bad->PutBLOB(2, &text);
    // The same change as in the test of the failed upkeep: byte 15 lies in the Notes value, and
    // the id it then holds is unknown to the BLOB file.
    static_cast<PADRecord&>(*bad).GetImage()[15] = 99;
    // Called for its effect: the wrapper is made on the first call, and without it the pointer
    // used in the next line would be null.
    refusing->GetPrimaryIndex();
    refusing->refusing->refuseDeletes = true;
    // Written out, as the type of the exception matters: QmRollbackFailure, and not the error that
    // started the undo.
    try {
        refusing->DataAdd(*bad);
        ADD_FAILURE() << "no exception";
    } catch (QmRollbackFailure& e) {
        EXPECT_EQ(e.GetAlarmLevel(), 2);
        const std::string message = e.GetMessageText();
        // rfind with position 0 finds a match only at the very start, so this tests a prefix. The
        // rest is the text of the original error, which the test leaves open.
        EXPECT_EQ(message.rfind("DataAdd() rollback failed with message \"deletion refused\" for "
                                "an original exception of \"",
                                0),
                  0u)
            << message;
        // The call path names the place of the first failure, the counting of the reference, and
        // not just the refused deletion.
        EXPECT_NE(std::string(e.GetCallpath()).find("IncrementReferenceCount()"), std::string::npos)
            << e.GetCallpath();
    }
    // The record stayed: the file holds part of the operation, as the failure says.
    EXPECT_EQ(refusing->GetNumRecords(), 1);
}

TEST_F(PADPeople, LeavesOfOneRecordStillLetTheLayoutBeRecovered)
{
    file.reset();
    std::filesystem::remove(Data());
    std::filesystem::remove(dir.File("people.qms"));
    std::filesystem::remove(Index());
    // 3005-byte records: a leaf holds one or two.
    MakeFile({{"Id", 'I'}, {"Text", 'A', 3000}});
    // Two records take 6010 of the 8192 bytes and a third would not fit. A full leaf therefore
    // splits into leaves that may hold a single record, and the minimum has to be 1.
    EXPECT_EQ(file->GetProvider()->GetLeafMinimumDegree(), 1);
    for (QmLong id = 1; id <= 5; ++id)
        file->DataAdd(*Person(id));
    // With ascending keys the first leaf is split once and gets nothing more, so it keeps one
    // record. This makes sure that the rebuild below really meets such a leaf, and meets it first.
    EXPECT_EQ(file->GetProvider()->GetNumberOfRecordsInLeaf(0), 1);
    file.reset();
    std::filesystem::remove(Index());
    Open();
    EXPECT_EQ(Ids(), (std::vector<QmLong>{1, 2, 3, 4, 5}));
    EXPECT_EQ(file->GetProvider()->GetVersion(), 540);
}

// Thousands of new leaves: the leaf view grows into its spare room and past it, cuts give leaves
// back, and through it all the data file stays exactly its leaves long, every leaf tagged, and
// the records come back with and without the index.
TEST_F(PADPeople, AFileGrownByThousandsOfLeavesStaysItsLeavesLongAndReopens)
{
    file.reset();
    std::filesystem::remove(Data());
    std::filesystem::remove(dir.File("people.qms"));
    std::filesystem::remove(Index());
    // 3005-byte records: a leaf holds one or two, so 4000 records take some 25 MB of leaves.
    MakeFile({{"Id", 'I'}, {"Text", 'A', 3000}});
    // Belongs to the current file object and is valid until the reset further down; it is not used
    // after that.
    const PADClusteredProvider& provider = *file->GetProvider();
    // An ASSERT leaves just the function it stands in, here the lambda. The callers wrap it in
    // ASSERT_NO_FATAL_FAILURE so that the test itself stops too.
    const auto expectExactLength = [&] {
        ASSERT_EQ(std::filesystem::file_size(Data()),
                  static_cast<std::uintmax_t>(provider.GetLeafCount()) * PAD_LEAF_LENGTH);
    };
    std::vector<QmLong> keys(4000);
    std::iota(keys.begin(), keys.end(), 1);
    std::mt19937 random(41u);
    std::shuffle(keys.begin(), keys.end(), random);
    std::set<QmLong> model;
    QmTransactionOld* transaction = file->BeginTransaction(true);
    for (QmLong key : keys) {
        file->AppendRecord(*transaction, *Person(key, ("t" + std::to_string(key)).c_str()));
        model.insert(key);
        // The length is checked inside the running transaction, every 250 records, so spare room
        // that shows up in the file's size for a while is noticed and not just at the end.
        if (model.size() % 250 == 0) {
            ASSERT_NO_FATAL_FAILURE(expectExactLength()) << model.size() << " records";
        }
    }
    file->EndTransaction(transaction);
    // Two records to a leaf would need 2000 leaves; random order leaves many with one, which takes
    // the count past 2048.
    EXPECT_GT(provider.GetLeafCount(), 2048);  // well past the first spare room
    // Taking the upper keys frees the last leaves and cuts the file; others free leaves inside.
    std::shuffle(keys.begin(), keys.end(), random);
    for (QmLong key : keys) {
        // All keys above 2500 go, which empties the end of the key range, and below that each
        // third key, which leaves gaps throughout. 1667 records stay.
        if (key > 2500 || key % 3 == 0) {
            file->DataRemove(*Person(key));
            model.erase(key);
        }
    }
    ASSERT_NO_FATAL_FAILURE(expectExactLength());
    EXPECT_NE(provider.GetFreeLeafHead(), -1);
    // New highest keys: the file has to take up its free leaves and then grow again after it was
    // cut.
    for (QmLong key = 4001; key <= 5000; ++key) {
        file->DataAdd(*Person(key, "again"));
        model.insert(key);
    }
    ASSERT_NO_FATAL_FAILURE(expectExactLength());

    const std::vector<QmLong> want(model.begin(), model.end());
    ASSERT_EQ(Ids(), want);
    file.reset();
    // Read after the close, so these are the final bytes. They are compared once more at the end.
    const std::string bytes = TestDir::Read(Data());
    ASSERT_EQ(bytes.size() % PAD_LEAF_LENGTH, 0u);
    for (std::size_t at = 0; at < bytes.size(); at += PAD_LEAF_LENGTH) {
        const std::string tag = bytes.substr(at, 4);
        ASSERT_TRUE(tag == "LEAF" || tag == "FREE") << "leaf " << at / PAD_LEAF_LENGTH;
    }
    Open();
    EXPECT_EQ(Ids(), want);
    file.reset();
    std::filesystem::remove(Index());
    Open();
    EXPECT_EQ(Ids(), want);
    file.reset();
    // Neither the plain open nor the one that had to rebuild the index may change a byte of the
    // data file.
    EXPECT_EQ(TestDir::Read(Data()), bytes);
}

// A damaged data file longer than 4 GiB, "tail" in its last bytes: its length in 32 bits is
// what lies past the last 4 GiB, but neither a new leaf nor a freed last one may cut it there.
class PADPastFourGiB : public PADPeople {
protected:
    // Appends the records, then makes the file 4 GiB longer (sparse) and opens it again.
    void DamageAfter(QmLong records)
    {
        AppendRange(1, records, "before");
        file.reset();
        // Adding exactly 2^32 leaves the low 32 bits as they were: a file of 8192 bytes becomes
        // 4294975488 long, and its length in 32 bits is 8192 again.
        length = std::filesystem::file_size(Data()) + (std::uintmax_t{1} << 32);
        std::filesystem::resize_file(Data(), length);
        {
            // Opened for reading and writing so that the file keeps its length; the mark goes into
            // its last 4 bytes.
            std::fstream out(Data(), std::ios::in | std::ios::out | std::ios::binary);
            out.seekp(static_cast<std::streamoff>(length - 4));
            out.write("tail", 4);
        }
        Open();
        // Taken after the reopen, as the count that the provider works with for the lengthened
        // file. The tests compare against it later.
        leaves = file->GetProvider()->GetLeafCount();
    }
    void ExpectNothingCut()
    {
        // Closes first, so that a cut made at closing would be seen too.
        file.reset();
        ASSERT_EQ(std::filesystem::file_size(Data()), length);
        std::ifstream in(Data(), std::ios::binary);
        in.seekg(static_cast<std::streamoff>(length - 4));
        char tail[4] = {};
        // The length alone is not enough: a file cut and then lengthened again would have the
        // right size but zeros here.
        in.read(tail, 4);
        EXPECT_EQ(std::string(tail, 4), "tail");
    }

    std::uintmax_t length = 0;
    QmLong leaves = 0;
};

TEST_F(PADPastFourGiB, ANewLeafIsRefused)
{
    DamageAfter(3);
    std::vector<QmLong> added{1, 2, 3};
    std::string message;
    // Three records start in one leaf, which holds at most 354, so the refusal comes long before
    // id 1000. The bound just keeps the loop finite if no refusal comes.
    for (QmLong id = 4; message.empty() && id < 1000; ++id) {
        try {
            file->DataAdd(*Person(id, "more"));
            // Reached only when DataAdd returned, so the refused id is not in the list, and the
            // comparison below shows that the refused add left no record behind.
            added.push_back(id);
        } catch (QmException& e) {
            message = e.GetMessageText();
        }
    }
    EXPECT_NE(message.find("cannot grow beyond"), std::string::npos) << message;
    EXPECT_EQ(file->GetProvider()->GetLeafCount(), leaves);
    EXPECT_EQ(Ids(), added);
    ExpectNothingCut();
}

// The emptied last leaf is kept as a free one, for a new leaf to take again.
TEST_F(PADPastFourGiB, AFreedLastLeafIsKept)
{
    DamageAfter(1000);
    ASSERT_GT(leaves, 2);
    QmLong id = 1000;
    // Removes from the top, so it is the last leaf that runs low, and stops at the first free
    // leaf. id is lowered after each removal and ends as the highest key still in the file.
    for (; id > 1 && file->GetProvider()->GetFreeLeafHead() == -1; --id)
        file->DataRemove(*Person(id));
    // Leaves count from 0, so leaves - 1 is the last one. It is on the free list while the leaf
    // count stays the same: nothing was cut off.
    EXPECT_EQ(file->GetProvider()->GetFreeLeafHead(), leaves - 1);
    EXPECT_EQ(file->GetProvider()->GetLeafCount(), leaves);
    std::vector<QmLong> kept(static_cast<std::size_t>(id));
    std::iota(kept.begin(), kept.end(), 1);
    EXPECT_EQ(Ids(), kept);
    ExpectNothingCut();
}

}  // namespace
