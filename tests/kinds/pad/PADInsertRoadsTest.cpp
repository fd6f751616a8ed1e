// Two PAD files under the same random changes through old-style transactions (appends, most of
// them, with saves, deletes and clashing keys among them): one with a listener, whose appends
// take the road that clones each record, one without, whose appends use the caller's record in
// place. After every transaction both hold what a std::map model holds, in key order, and their
// leaf and index files are equal byte for byte.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PADTestSupport.h"
#include "datafile/QmFileListener.h"
#include "datafile/QmRecordActions.h"
#include "datafile/QmTransactionOld.h"
#include "foundation/io/QmCoding.h"
#include "kinds/pad/PADFileClustered.h"
#include "support/QmCaught.h"
#include "support/RandomPick.h"
#include "support/TestDir.h"

namespace {

using padtest::MakeFields;

// The initializer runs before main, so the library start-up is registered by the time the tests
// run. GoogleTest takes ownership of the environment, so nothing here deletes it.
const auto* const kStartUp = ::testing::AddGlobalTestEnvironment(new padtest::LibraryStartUp);

class Watcher : public QmFileListener {
public:
    QmLong added = 0;
    void FLRecordAdded(QmFile*, QmLong, QmFileRecord*) override { ++added; }
};

// The cast is unchecked, so the record must be a PADRecord. Passing the length keeps NUL bytes in
// the string, and that length takes in the blank bits as well as the fields.
std::string ImageOf(const QmFileRecord& record)
{
    const auto& pad = static_cast<const PADRecord&>(record);
    return std::string(reinterpret_cast<const char*>(pad.GetImage()), pad.GetRecordLength());
}

TEST(PADInsertRoads, GiveTheSameRecordsAndTheSameFiles)
{
    TestDir dir;
    // Records of 101 bytes, 40 to a leaf: the keys spread over many leaves.
    auto fields = MakeFields({{"Key", 'Y', 8}, {"Name", 'A', 20}, {"V", 'I'}, {"Text", 'A', 68}});
    const std::vector<std::string> stems = {dir.File("cloned"), dir.File("inplace")};
    std::vector<std::unique_ptr<PADFileClustered>> files;
    for (const std::string& stem : stems) {
        const std::string name = stem + ".qmf";
        // The fourth of these arguments, 1, makes only the first field the key, which is what lets
        // the model use the key bytes alone.
        PADFileClustered().Create(name.c_str(), fields.get(), 1, false);
        files.push_back(std::make_unique<PADFileClustered>());
        files.back()->Open(name.c_str(), QM_IO_READ | QM_IO_WRITE);
    }
    Watcher watcher;
    // The watcher is declared after the files and so is destroyed before them, which is why the
    // test takes it off again at its end.
    files[0]->AddActionListener(&watcher);

    RandomPick pick(20270105u);
    std::map<std::string, std::string> model;
    for (int round = 0; round < 5; ++round) {
        std::vector<QmTransactionOld*> transactions;
        for (auto& file : files)
            transactions.push_back(file->BeginTransaction(true));
        for (int step = 0; step < 2000; ++step) {
            const QmLong what = pick(0, 99);
            unsigned char key[8];
            // Big-endian bytes sort as the numbers do: 255 ends in 00 FF and 258 in 01 02, so the
            // map's order is the numeric key order. Little-endian bytes would put 258 first.
            EncodeFixed64BE(key, static_cast<QmUInt64>(pick(0, 15000)));
            const std::string keyBytes(reinterpret_cast<const char*>(key), 8);
            const std::string text = pick.Bytes(pick(0, 60), 'a', 'z');
            const QmLong count = static_cast<QmLong>(model.size());
            // Positions count from 1 and refer to the records as the earlier steps of the same
            // transaction left them. The 0 of an empty model is not used, since the next line then
            // forces an append.
            const QmLong at = count > 0 ? pick(1, count) : 0;
            const bool append = what < 75 || count == 0;
            std::vector<std::string> outcomes;
            std::string image;
            for (std::size_t i = 0; i < files.size(); ++i) {
                PADFileClustered& file = *files[i];
                std::unique_ptr<QmFileRecord> record(file.GetNewRecord());
                record->PutBinary(0, key);
                record->PutAlpha(1, ("round " + std::to_string(round)).c_str());
                record->PutLong(2, step);
                record->PutAlpha(3, text.c_str());
                // Kept from before the call, so that the check after it shows whether either road
                // altered the caller's record.
                image = ImageOf(*record);
                // An exception becomes its text and success becomes "(no exception)", so the two
                // files must also fail with the same words.
                outcomes.push_back(MessageOf([&] {
                    if (append) {
                        file.AppendRecord(*transactions[i], *record);
                    } else if (what < 88) {
                        QmDeleteAction remove(static_cast<QmULong>(at));
                        transactions[i]->AddAction(file, remove);
                    } else {
                        file.SaveRecord(*transactions[i], at, *record);
                    }
                }));
                ASSERT_EQ(ImageOf(*record), image) << "round " << round << " step " << step;
            }
            ASSERT_EQ(outcomes[0], outcomes[1]) << "round " << round << " step " << step;
            const bool held = model.count(keyBytes) > 0;
            if (append) {
                ASSERT_EQ(outcomes[0] == "(no exception)", !held) << outcomes[0];
                // A rejected append changes nothing here, because emplace leaves an existing entry
                // as it is.
                model.emplace(keyBytes, image);
                continue;
            }
            auto it = std::next(model.begin(), at - 1);
            if (what < 88) {
                // A save may keep its record's key or take a free one. With keys 5 and 9 held,
                // position 1 can be saved with key 5 or 7, but key 9 belongs to the other record
                // and must be refused.
                model.erase(it);
            } else if (!held || it->first == keyBytes) {
                ASSERT_EQ(outcomes[0], "(no exception)");
                // The old entry goes first because a changed key moves the record to another place
                // in the order.
                model.erase(it);
                model[keyBytes] = image;
            } else {
                ASSERT_NE(outcomes[0], "(no exception)");
            }
        }
        for (std::size_t i = 0; i < files.size(); ++i)
            files[i]->EndTransaction(transactions[i]);
        for (auto& file : files) {
            ASSERT_EQ(file->GetNumRecords(), static_cast<QmLong>(model.size()));
            std::unique_ptr<QmFileRecord> record(file->GetNewRecord());
            QmLong position = 1;
            for (const auto& entry : model) {
                file->GotoRecord(position, record.get());
                ASSERT_EQ(ImageOf(*record), entry.second)
                    << "round " << round << " at " << position;
                ++position;
            }
        }
        for (const char* extension : {".qmf", ".qmx"})
            ASSERT_EQ(TestDir::Read(stems[0] + extension), TestDir::Read(stems[1] + extension))
                << "round " << round << extension;
    }
    EXPECT_GT(watcher.added, 0);
    // Guards against an empty success: the equal files must hold more than 327680 bytes.
    EXPECT_GT(TestDir::Read(stems[0] + ".qmf").size(), 40u * 8192);
    files[0]->RemoveActionListener(&watcher);
}

}  // namespace
