// Two PAD files under the same random operations, one keying its records in place in the leaves,
// the other through the template record and the record key (the road the first replaces): the
// same positions, the same records by key and by position, in order and out of it, as a std::map
// keyed by the record key's bytes, and files equal byte for byte. Every key type, alone and
// together.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PADTestSupport.h"
#include "index/QmBTreeIndex.h"
#include "kinds/pad/PADClusteredProvider.h"
#include "kinds/pad/PADFileClustered.h"
#include "support/QmCaught.h"
#include "support/RandomPick.h"
#include "support/TestDir.h"

namespace {

using padtest::FieldSpec;
using padtest::MakeFields;

const auto* const kStartUp = ::testing::AddGlobalTestEnvironment(new padtest::LibraryStartUp);

// The first keyFields fields form the key. The last field must take PutLong, because NewRecord
// writes the step number there.
struct Layout {
    const char* name;
    std::vector<FieldSpec> fields;
    QmUShort keyFields;
    int steps;
};

// GoogleTest finds this overload through the namespace of Layout and uses it to print the
// parameter; without it a failure would show raw bytes.
void PrintTo(const Layout& layout, std::ostream* out)
{
    *out << layout.name;
}

// The last field of each is a value that changes keep changing; a filler makes the records long
// enough for the keys to spread over many leaves.
const std::vector<Layout>& Layouts()
{
    // A local static is built on the first call, so the list is ready when the suite is
    // instantiated during static initialization.
    static const std::vector<Layout> layouts = {
        {"Alpha", {{"K", 'A', 6}, {"F", 'A', 100}, {"V", 'I'}}, 1, 3000},
        {"LongAlpha", {{"K", 'A', 600}, {"V", 'I'}}, 1, 1500},
        {"Binary", {{"K", 'Y', 2}, {"F", 'A', 100}, {"V", 'I'}}, 1, 3000},
        {"Binary8", {{"K", 'Y', 8}, {"F", 'A', 100}, {"V", 'I'}}, 1, 3000},
        {"Date", {{"K", 'D'}, {"F", 'A', 100}, {"V", 'I'}}, 1, 3000},
        {"Long", {{"K", 'I'}, {"F", 'A', 100}, {"V", 'I'}}, 1, 3000},
        {"Number", {{"K", 'N'}, {"F", 'A', 100}, {"V", 'I'}}, 1, 3000},
        {"Short", {{"K", 'S'}, {"F", 'A', 100}, {"V", 'I'}}, 1, 3000},
        {"UnsignedShort", {{"K", 'U'}, {"F", 'A', 100}, {"V", 'I'}}, 1, 3000},
        {"UnsignedLong", {{"K", 'W'}, {"F", 'A', 100}, {"V", 'I'}}, 1, 3000},
        {"TwoAlpha", {{"A", 'A', 2}, {"B", 'A', 3}, {"F", 'A', 100}, {"V", 'I'}}, 2, 3000},
        {"Mixed",
         {{"L", 'L'}, {"S", 'S'}, {"A", 'A', 2}, {"N", 'N'}, {"F", 'A', 100}, {"V", 'I'}},
         4,
         3000},
    };
    return layouts;
}

// A key value of the field's type drawn from a small range, so that keys meet again; blanks,
// texts that differ only in blanks around them, negative numbers among them.
void PutKey(QmFileRecord& record, QmUShort field, RandomPick& pick)
{
    // The bounds of pick are inclusive, so about one key field in 31 is left blank.
    if (pick(0, 30) == 0) {
        record.PutBlank(field);
        return;
    }
    // There are 601 possible values against 3000 steps in most layouts, so numeric keys come up
    // again and operations find records to hit.
    const QmLong n = pick(-300, 300);
    switch (record.GetFieldType(field)) {
    case 'A': {
        // The byte 0x01 sorts below a blank, and 0xE9 sorts above 'z' only if bytes compare as
        // unsigned. Four parts make up to eight characters, so some texts are longer than the
        // short key fields and are cut.
        static const char* const kParts[] = {"",  " ",  "a", "b", "\x01", "\xE9",
                                             "z", "  ", "1", "2", "3"};
        std::string text;
        for (int i = 0; i < 4; ++i)
            text += kParts[pick(0, 10)];
        record.PutAlpha(field, text.c_str());
        break;
    }
    case 'Y': {
        // The bytes may include NULs anywhere. Two bytes of 41 values each give 1681 different
        // keys, fewer than the steps of that layout.
        const std::string bytes = pick.Bytes(record.GetFieldLength(field), 0, 40);
        record.PutBinary(field, bytes.data());
        break;
    }
    case 'D':
        // Now and then a day number of 0 in a field that is not blank.
        record.PutUnsignedLong(field, pick(0, 20) == 0 ? 0 : static_cast<QmULong>(730000 + n));
        break;
    case 'I':
        // The largest product is 300000900, which fits a signed 32-bit value, and the factor
        // spreads the keys over the higher bytes as well as the lowest.
        record.PutLong(field, n * 1000003);
        break;
    case 'W':
        // The four bytes stored hold the product modulo 2^32, so the order of n is not the order
        // of the keys: n = 255 gives 4278201045, while n = 256 wraps to 11008.
        record.PutUnsignedLong(field, static_cast<QmULong>(n) * 16777259u);
        break;
    case 'S':
    case 'U':
        // The product stays within 29100 either way, so it fits a short. In an unsigned field a
        // negative one reads as a large number: -97 has the bits of 65439.
        record.PutShort(field, static_cast<QmShort>(n * 97));
        break;
    case 'L':
        record.PutBoolean(field, n > 0);
        break;
    case 'N':
        // The two zeros are equal as doubles but differ in their sign bit, so both roads must
        // treat them alike. Dividing by 8 is exact in binary, as in -3 / 8 = -0.375.
        record.PutNumber(field, n == 0 ? (pick(0, 1) ? 0.0 : -0.0) : n / 8.0);
        break;
    default:
        break;
    }
}

// The order of files matters: index 0 keys its records in place and index 1 goes through the
// record key. The tests take records and results by these indexes.
class PADKeyRoads : public ::testing::TestWithParam<Layout> {
protected:
    struct File {
        std::string name;
        std::unique_ptr<PADFileClustered> pad;
    };

    void SetUp() override
    {
        const Layout& layout = GetParam();
        fields = MakeFields(layout.fields);
        for (const char* stem : {"inplace", "record"}) {
            File file{dir.File(std::string(stem) + ".qmf"), std::make_unique<PADFileClustered>()};
            PADFileClustered().Create(file.name.c_str(), fields.get(), layout.keyFields, false);
            files.push_back(std::move(file));
        }
        Open();
    }
    // New file objects replace the old ones, so after a Close the work goes on from what was
    // written, not from state kept in the earlier objects.
    void Open()
    {
        for (File& file : files) {
            file.pad = std::make_unique<PADFileClustered>();
            file.pad->Open(file.name.c_str(), QM_IO_READ | QM_IO_WRITE);
        }
        // The setting belongs to the newly opened file, so it is made again on each Open. Without
        // it both files would take the same road and their equality would prove nothing.
        files[1].pad->GetProvider()->SetKeysInPlace(false);
    }
    void Close()
    {
        for (File& file : files)
            file.pad->Close();
    }
    // The record key's bytes of a record: the model's key.
    std::string KeyOf(const QmFileRecord& record)
    {
        QmFieldNumberList keys;
        for (QmUShort i = 0; i < GetParam().keyFields; ++i)
            keys.push_back(i);
        std::unique_ptr<QmRecordKey> key(QmRecordKey::Extract(record, keys));
        key->SetValue(record, keys);
        // The string is sized first and then filled in place. The map compares these bytes as
        // unsigned, so its order matches the file's only as long as the comparable key sorts byte
        // by byte.
        std::string bytes(static_cast<std::size_t>(key->GetComparableKeyLength()), '\0');
        key->GetComparableKey(bytes.data());
        return bytes;
    }
    static std::string ImageOf(const QmFileRecord& record)
    {
        const auto& pad = static_cast<const PADRecord&>(record);
        return std::string(reinterpret_cast<const char*>(pad.GetImage()), pad.GetRecordLength());
    }
    // The filler field is not set here. The value is the step number, so two records with the same
    // key still differ in their images, and a stale record left by an update shows up.
    std::unique_ptr<QmFileRecord> NewRecord(RandomPick& pick, int value)
    {
        std::unique_ptr<QmFileRecord> record(files[0].pad->GetNewRecord());
        for (QmUShort i = 0; i < GetParam().keyFields; ++i)
            PutKey(*record, i, pick);
        record->PutLong(static_cast<QmUShort>(GetParam().fields.size() - 1), value);
        return record;
    }
    // Gives the position from 1 that the files should report. The key must be in the model; a
    // missing one would yield the size plus one. Callers therefore ask after inserting a key and
    // before erasing one.
    QmLong Rank(const std::string& key) const
    {
        return static_cast<QmLong>(std::distance(model.begin(), model.find(key))) + 1;
    }
    // Both files in order and backward, against the model.
    void ReadAll()
    {
        for (File& file : files) {
            ASSERT_EQ(file.pad->GetNumRecords(), static_cast<QmLong>(model.size()));
            std::unique_ptr<QmFileRecord> record(file.pad->GetNewRecord());
            QmLong position = 1;
            for (const auto& entry : model) {
                // The position moves on before the check, hence the minus one in the message.
                file.pad->GotoRecord(position++, record.get());
                ASSERT_EQ(ImageOf(*record), entry.second) << position - 1;
            }
            auto back = model.rbegin();
            for (QmLong at = static_cast<QmLong>(model.size()); at >= 1; --at, ++back) {
                file.pad->GotoRecord(at, record.get());
                ASSERT_EQ(ImageOf(*record), back->second) << at;
            }
            // These are the nearest positions outside the records, 0 and 1 for an empty file.
            // Should the call not throw, the text is "(no exception)", which lacks the expected
            // words, and the check fails.
            for (QmLong outside : {QmLong(0), static_cast<QmLong>(model.size()) + 1}) {
                EXPECT_NE(MessageOf([&] {
                              file.pad->GotoRecord(outside, record.get());
                          }).find("out of range"),
                          std::string::npos);
            }
        }
    }

    // Members are destroyed in reverse order, so the file objects go before the field list and the
    // directory that holds their files.
    TestDir dir;
    std::unique_ptr<QmFieldList> fields;
    std::vector<File> files;
    std::map<std::string, std::string> model;
};

TEST_P(PADKeyRoads, GiveTheSameAnswersAndTheSameFiles)
{
    // The seed depends only on the steps and the number of fields, so a run can be repeated, and
    // layouts that agree in both share a seed.
    RandomPick pick(20270104u + static_cast<unsigned>(GetParam().steps) +
                    static_cast<unsigned>(GetParam().fields.size() * 7));
    const int steps = GetParam().steps;
    for (int step = 1; step <= steps; ++step) {
        const QmLong what = pick(0, 99);
        std::unique_ptr<QmFileRecord> record = NewRecord(pick, step);
        const std::string key = KeyOf(*record);
        const bool held = model.count(key) > 0;
        const QmLong count = static_cast<QmLong>(model.size());
        // Stays 0 only while the model is empty, and the branches that use it ask for count > 0.
        const QmLong position = count > 0 ? pick(1, count) : 0;
        std::vector<QmLong> results;
        std::vector<std::string> images;
        for (File& file : files) {
            std::unique_ptr<QmFileRecord> other(file.pad->GetNewRecord());
            // A delete by position returns nothing to store here, so its result stays -7 on
            // success and cannot be taken for a failure or a position.
            QmLong result = -7;
            const std::string message = MessageOf([&] {
                // With no records, a draw from 62 to 71 falls through to the update and one from
                // 80 to 87 to the lookup. The model's chain below repeats these conditions and has
                // to change along with them.
                if (what < 50) {
                    result = file.pad->DataAdd(*record);
                } else if (what < 62) {
                    result = file.pad->DataRemove(*record, other.get());
                } else if (what < 72 && count > 0) {
                    file.pad->DataDelete(position, other.get());
                } else if (what < 80) {
                    result = file.pad->DataUpdate(*record, other.get());
                } else if (what < 88 && count > 0) {
                    result = file.pad->DataModify(position, *record, other.get());
                } else {
                    result = file.pad->GotoRecordByPrimaryKeys(*record, other.get());
                }
            });
            // An exception counts as -1, so this comparison shows that both files refused, not
            // that their messages agree.
            results.push_back(message == "(no exception)" ? result : -1);
            images.push_back(ImageOf(*other));
        }
        ASSERT_EQ(results[0], results[1]) << "step " << step;
        ASSERT_EQ(images[0], images[1]) << "step " << step;
        // The model's answer.
        if (what < 50) {
            if (!held)
                model[key] = ImageOf(*record);
            // An add reports where the record landed: with keys a and c held, adding b gives 2. A
            // key already held is refused.
            ASSERT_EQ(results[0], held ? -1 : Rank(key)) << "step " << step;
        } else if (what < 62) {
            // The rank is worked out before the entry is erased, since Rank needs to find the key.
            ASSERT_EQ(results[0], held ? Rank(key) : -1) << "step " << step;
            if (held) {
                ASSERT_EQ(images[0], model[key]);
                model.erase(key);
            }
        } else if (what < 72 && count > 0) {
            auto it = std::next(model.begin(), position - 1);
            ASSERT_EQ(images[0], it->second) << "step " << step;
            model.erase(it);
        } else if (what < 80) {
            // An update goes by key, so the record keeps its position and the old image comes back
            // through the second record.
            ASSERT_EQ(results[0], held ? Rank(key) : -1) << "step " << step;
            if (held) {
                ASSERT_EQ(images[0], model[key]);
                model[key] = ImageOf(*record);
            }
        } else if (what < 88 && count > 0) {
            auto it = std::next(model.begin(), position - 1);
            // Only another record with the new key stands in the way; a record may be modified
            // without changing its key.
            const bool clash = held && it->first != key;
            if (!clash) {
                ASSERT_EQ(images[0], it->second) << "step " << step;
                model.erase(it);
                model[key] = ImageOf(*record);
                // The result is the position after the move. With a, b and d held, changing
                // position 1 to c leaves b, c and d, and the answer is 2.
                ASSERT_EQ(results[0], Rank(key)) << "step " << step;
            } else {
                // The modify undoes itself: the old record goes back.
                ASSERT_EQ(results[0], -1) << "step " << step;
            }
        } else {
            // A lookup that finds nothing returns 0 without throwing, unlike the remove and the
            // update, which end as -1 here.
            ASSERT_EQ(results[0], held ? Rank(key) : 0) << "step " << step;
            if (held) {
                ASSERT_EQ(images[0], model[key]);
            }
        }
        // A read at a random place and the one after it, as a walk that goes on after a change.
        if (!model.empty()) {
            const QmLong at = pick(1, static_cast<QmLong>(model.size()));
            for (File& file : files) {
                std::unique_ptr<QmFileRecord> read(file.pad->GetNewRecord());
                auto it = std::next(model.begin(), at - 1);
                // At the last record the iterator reaches the end, so only one record is read.
                for (QmLong i = at; i <= at + 1 && it != model.end(); ++i, ++it) {
                    file.pad->GotoRecord(i, read.get());
                    ASSERT_EQ(ImageOf(*read), it->second) << "step " << step << ", record " << i;
                }
            }
        }
        if (step % 500 == 0) {
            ReadAll();
            // A failed ASSERT inside ReadAll leaves only that function, so the test has to ask for
            // the failure itself and stop.
            if (::testing::Test::HasFatalFailure())
                FAIL() << "step " << step;
            // The 1500-step layout reopens its files once, at step 1000; the others do so three
            // times, the last at step 3000.
            if (step % 1000 == 0) {
                Close();
                Open();
            }
        }
    }
    ReadAll();
    // The files are closed before their bytes are compared, so that nothing still held by the open
    // objects is missing from them.
    Close();
    EXPECT_GT(TestDir::Read(files[0].name).size(), 8192u);
    EXPECT_EQ(TestDir::Read(files[0].name), TestDir::Read(files[1].name));
    EXPECT_EQ(TestDir::Read(dir.File("inplace.qmx")), TestDir::Read(dir.File("record.qmx")));
}

// The layout name becomes part of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(KeyTypes, PADKeyRoads, ::testing::ValuesIn(Layouts()),
                         [](const ::testing::TestParamInfo<Layout>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
