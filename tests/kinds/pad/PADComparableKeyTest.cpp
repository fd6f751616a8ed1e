// The comparable key worked out from PAD record images in place, against the road it replaces in
// the leaves: the image put into a record, then the record key of the key fields
// (QmRecordKey::Extract, SetValue, GetComparableKey). Random images of every key type, alone and
// together, from puts of awkward values and from random bytes, blank bits included.
#include "kinds/pad/PADComparableKey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "PADTestSupport.h"
#include "foundation/io/QmCoding.h"
#include "records/QmFieldType.h"
#include "records/QmTimestamp.h"
#include "support/RandomPick.h"

namespace {

using padtest::FieldSpec;
using padtest::MakeFields;

struct Layout {
    const char* name;
    std::vector<FieldSpec> fields;
    QmUShort keyFields;
};

void PrintTo(const Layout& layout, std::ostream* out)
{
    *out << layout.name;
}

// Every key type alone, consolidated Alpha and Binary keys, mixed keys, and a key of ten fields
// whose blank bits take two bytes.
const std::vector<Layout>& Layouts()
{
    static const std::vector<Layout> layouts = {
        {"Alpha", {{"K", 'A', 10}, {"V", 'I'}}, 1},
        {"Binary", {{"K", 'Y', 8}, {"V", 'A', 5}}, 1},
        {"ShortBinary", {{"K", 'Y', 3}}, 1},
        {"LongBinary", {{"K", 'Y', 12}}, 1},
        {"Date", {{"K", 'D'}}, 1},
        {"Long", {{"K", 'I'}, {"V", 'N'}}, 1},
        {"Boolean", {{"K", 'L'}}, 1},
        {"Number", {{"K", 'N'}}, 1},
        {"Short", {{"K", 'S'}}, 1},
        {"UnsignedShort", {{"K", 'U'}}, 1},
        {"UnsignedLong", {{"K", 'W'}}, 1},
        {"TwoAlpha", {{"A", 'A', 3}, {"B", 'A', 2}, {"V", 'I'}}, 2},
        {"TwoBinary", {{"A", 'Y', 3}, {"B", 'Y', 5}}, 2},
        {"AlphaLong", {{"A", 'A', 4}, {"B", 'I'}}, 2},
        {"Ten",
         {{"N", 'N'},
          {"D", 'D'},
          {"S", 'S'},
          {"U", 'U'},
          {"L", 'L'},
          {"W", 'W'},
          {"Y", 'Y', 2},
          {"A", 'A', 5},
          {"I", 'I'},
          {"B", 'A', 1},
          {"X", 'T'}},
         10},
    };
    return layouts;
}

QmULong LastDay()
{
    QmTimestamp last;
    last.SetDateDigits("99991231");
    return last.GetJulianDayFromCalendarStart();
}

// A value of the field's type that sits at an edge of what the key forms do.
void PutAwkward(PADRecord& record, QmUShort field, RandomPick& pick)
{
    const char type = record.GetFieldType(field);
    const QmLong length = record.GetFieldLength(field);
    if (pick(0, 9) == 0) {
        record.PutBlank(field);
        return;
    }
    switch (type) {
    case 'A': {
        // Blanks, control characters and bytes above 0x7F at both ends and inside.
        static const char kChars[] = {' ', '\t',   '\x01', '\x20', '\x21', 'a',
                                      'Z', '\x7F', '\x80', '\xFF', 'm'};
        std::string text;
        const QmLong n = pick(0, length + 2);
        for (QmLong i = 0; i < n; ++i)
            text += kChars[pick(0, sizeof kChars - 1)];
        record.PutAlpha(field, text.c_str());
        break;
    }
    case 'Y':
        record.PutBinary(field, pick.Bytes(length, pick(0, 1) ? 0 : 250, 255).data());
        break;
    case 'D': {
        static const QmULong last = LastDay();
        const QmULong days[] = {
            1,   2,      59,       60,   365,
            366, 719163, last - 1, last, static_cast<QmULong>(pick(1, static_cast<QmLong>(last)))};
        record.PutUnsignedLong(field, days[pick(0, 9)]);
        break;
    }
    case 'I': {
        const QmLong values[] = {std::numeric_limits<QmLong>::min(),
                                 -1,
                                 0,
                                 1,
                                 std::numeric_limits<QmLong>::max(),
                                 pick(-100000, 100000)};
        record.PutLong(field, values[pick(0, 5)]);
        break;
    }
    case 'W':
        record.PutUnsignedLong(
            field, static_cast<QmULong>(pick(0, 3) == 0 ? 0xFFFFFFFFu : pick(0, 70000)));
        break;
    case 'S':
    case 'U':
        record.PutUnsignedShort(field,
                                static_cast<QmUShort>(pick(0, 3) == 0 ? 0x8000 : pick(0, 65535)));
        break;
    case 'L':
        record.PutBoolean(field, pick(0, 1) == 1);
        break;
    case 'N': {
        const double values[] = {0.0,
                                 -0.0,
                                 1.0,
                                 -1.0,
                                 QM_BLANK_NUMBER,
                                 std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::quiet_NaN(),
                                 -std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::denorm_min(),
                                 static_cast<double>(pick(-1000000, 1000000)) / 7};
        record.PutNumber(field, values[pick(0, 10)]);
        break;
    }
    default:
        record.PutBlank(field);
        break;
    }
}

// A day number no date conversion carries back in a Date key field now and then: 0 set, or past
// the last day of the calendar.
void SpoilDates(PADRecord& record, QmUShort keyFields, RandomPick& pick)
{
    for (QmUShort field = 0; field < keyFields; ++field) {
        if (record.GetFieldType(field) != 'D' || pick(0, 9) != 0)
            continue;
        const QmULong day = pick(0, 1) ? 0 : LastDay() + static_cast<QmULong>(pick(1, 3));
        record.PutUnsignedLong(field, day);
    }
}

struct RecordRoad {
    bool threw = false;
    std::string bytes;
};

// The key as the record key gives it once the image is in the record.
RecordRoad KeyThroughTheRecord(PADRecord& record, const QmFieldNumberList& keys)
{
    RecordRoad road;
    try {
        std::unique_ptr<QmRecordKey> key(QmRecordKey::Extract(record, keys));
        key->SetValue(record, keys);
        road.bytes.assign(static_cast<std::size_t>(key->GetComparableKeyLength()), '\0');
        key->GetComparableKey(road.bytes.data());
    } catch (QmException&) {
        road.threw = true;
    }
    return road;
}

int Sign(int c)
{
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The layout's fields, a record of them, its key fields and their form in place.
class PADComparableKeyLayouts : public ::testing::TestWithParam<Layout> {
protected:
    void SetUp() override
    {
        fields = MakeFields(GetParam().fields);
        sample = std::make_unique<PADRecord>(fields.get(), nullptr,
                                             PADRecord::CalculateBufferLength(*fields));
        for (QmUShort i = 0; i < GetParam().keyFields; ++i)
            keys.push_back(i);
        inPlace = std::make_unique<PADComparableKey>(*sample, keys);
    }

    std::unique_ptr<QmFieldList> fields;
    std::unique_ptr<PADRecord> sample;
    QmFieldNumberList keys;
    std::unique_ptr<PADComparableKey> inPlace;
};

TEST_P(PADComparableKeyLayouts, GivesTheRecordKeysBytesAndOrder)
{
    const Layout& layout = GetParam();
    PADRecord& record = *sample;
    const PADComparableKey& form = *inPlace;
    const QmLong length = form.GetLength();
    {
        std::unique_ptr<QmRecordKey> key(QmRecordKey::Extract(record, keys));
        ASSERT_EQ(length, key->GetComparableKeyLength());
    }
    const bool hasDate = layout.fields[0].type == 'D' || layout.keyFields == 10;
    RandomPick pick(20270104u + layout.keyFields * 31u + static_cast<unsigned>(length));
    const std::size_t imageLength = record.GetRecordLength();
    std::vector<std::string> seen;
    int inPlace = 0;
    int compared = 0;
    for (int round = 0; round < 4000; ++round) {
        // Puts of awkward values, or any bytes at all, blank bits too.
        if (pick(0, 3) == 0) {
            const std::string bytes = pick.Bytes(static_cast<QmLong>(imageLength));
            record.SetRawRecord(bytes.data());
        } else {
            record.Clear();
            for (QmUShort field = 0; field < record.GetNumberOfFields(); ++field)
                PutAwkward(record, field, pick);
            SpoilDates(record, layout.keyFields, pick);
        }
        const std::string image(reinterpret_cast<const char*>(record.GetImage()), imageLength);
        const RecordRoad road = KeyThroughTheRecord(record, keys);
        std::string made(static_cast<std::size_t>(length), '\0');
        const bool madeInPlace = form.Make(reinterpret_cast<const unsigned char*>(image.data()),
                                           reinterpret_cast<unsigned char*>(made.data()));
        if (madeInPlace) {
            ++inPlace;
            ASSERT_FALSE(road.threw) << "round " << round;
            ASSERT_EQ(made, road.bytes) << "round " << round;
        } else {
            // Only a day number the conversions do not carry back is left to the record's road.
            ASSERT_TRUE(hasDate) << "round " << round;
        }
        if (road.threw)
            continue;
        // Against keys of other images, the same key, and the key with one byte moved each way.
        std::vector<std::string> others = {road.bytes};
        if (!seen.empty())
            others.push_back(
                seen[static_cast<std::size_t>(pick(0, static_cast<QmLong>(seen.size()) - 1))]);
        std::string moved = road.bytes;
        const std::size_t at = static_cast<std::size_t>(pick(0, length - 1));
        moved[at] = static_cast<char>(moved[at] + (pick(0, 1) ? 1 : -1));
        others.push_back(moved);
        for (const std::string& other : others) {
            int result = 7;
            const bool comparedInPlace =
                form.Compare(reinterpret_cast<const unsigned char*>(image.data()),
                             reinterpret_cast<const unsigned char*>(other.data()), result);
            ASSERT_EQ(comparedInPlace, madeInPlace) << "round " << round;
            if (comparedInPlace) {
                ++compared;
                ASSERT_EQ(result, Sign(std::memcmp(road.bytes.data(), other.data(),
                                                   static_cast<std::size_t>(length))))
                    << "round " << round;
            }
        }
        seen.push_back(road.bytes);
    }
    // The road in place is the one taken.
    EXPECT_GT(inPlace, 2500);
    EXPECT_GT(compared, 6000);
}

TEST_P(PADComparableKeyLayouts, LowerBoundFindsThePlaceTheRecordKeysGive)
{
    // Images in the order of their record keys, as in a leaf; the search's place against the
    // count of record keys below the search key, over runs of every length.
    const Layout& layout = GetParam();
    PADRecord& record = *sample;
    const PADComparableKey& form = *inPlace;
    const std::size_t length = static_cast<std::size_t>(form.GetLength());
    const std::size_t stride = record.GetRecordLength();
    RandomPick pick(20270105u + layout.keyFields * 17u + static_cast<unsigned>(length));
    int found = 0;
    int leftToTheRecord = 0;
    for (int round = 0; round < 60; ++round) {
        // Now and then a spoiled date among the images, which leaves the search to the record.
        const bool spoil = pick(0, 3) == 0;
        std::vector<std::pair<std::string, std::string>> sorted;
        for (QmLong n = pick(0, 90); n > 0; --n) {
            record.Clear();
            for (QmUShort field = 0; field < record.GetNumberOfFields(); ++field)
                PutAwkward(record, field, pick);
            if (spoil)
                SpoilDates(record, layout.keyFields, pick);
            const RecordRoad road = KeyThroughTheRecord(record, keys);
            if (road.threw)
                continue;
            sorted.emplace_back(
                road.bytes, std::string(reinterpret_cast<const char*>(record.GetImage()), stride));
        }
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::string images;
        bool madeAll = true;
        for (const auto& entry : sorted) {
            images += entry.second;
            std::string made(length, '\0');
            madeAll =
                madeAll && form.Make(reinterpret_cast<const unsigned char*>(entry.second.data()),
                                     reinterpret_cast<unsigned char*>(made.data()));
        }
        for (int probe = 0; probe < 30; ++probe) {
            std::string search = pick.Bytes(static_cast<QmLong>(length));
            if (!sorted.empty() && pick(0, 2) > 0) {
                search = sorted[static_cast<std::size_t>(
                                    pick(0, static_cast<QmLong>(sorted.size()) - 1))]
                             .first;
                if (pick(0, 1) == 0) {
                    const std::size_t at =
                        static_cast<std::size_t>(pick(0, static_cast<QmLong>(length) - 1));
                    search[at] = static_cast<char>(search[at] + (pick(0, 1) ? 1 : -1));
                }
            }
            const QmLong count = pick(0, static_cast<QmLong>(sorted.size()));
            const QmLong expected = std::lower_bound(sorted.begin(), sorted.begin() + count, search,
                                                     [](const auto& entry, const std::string& k) {
                                                         return entry.first < k;
                                                     }) -
                                    sorted.begin();
            QmLong place = -1;
            if (form.LowerBound(reinterpret_cast<const unsigned char*>(images.data()), count,
                                stride, reinterpret_cast<const unsigned char*>(search.data()),
                                place)) {
                ++found;
                ASSERT_EQ(place, expected) << "round " << round << ", probe " << probe;
            } else {
                // Only an image whose key only the record gives.
                ++leftToTheRecord;
                ASSERT_FALSE(madeAll) << "round " << round;
            }
        }
    }
    EXPECT_GT(found, 1000);
    const bool hasDate = layout.fields[0].type == 'D' || layout.keyFields == 10;
    if (hasDate) {
        EXPECT_GT(leftToTheRecord, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(KeyTypes, PADComparableKeyLayouts, ::testing::ValuesIn(Layouts()),
                         [](const ::testing::TestParamInfo<Layout>& info) {
                             return std::string(info.param.name);
                         });

TEST(PADComparableKey, EveryDayOfTheCalendarComesBackUnchangedFromItsDate)
{
    // The key of a stored day number is the number itself wherever this holds.
    const QmULong last = LastDay();
    QmTimestamp stamp;
    for (QmULong day = 1; day <= last; ++day) {
        stamp.SetJulianDayFromCalendarStart(day);
        ASSERT_EQ(stamp.GetJulianDayFromCalendarStart(), day);
    }
    EXPECT_THROW(stamp.SetJulianDayFromCalendarStart(last + 1), QmException);
}

TEST(PADComparableKey, AKeyFieldOfATypeWithoutAKeyKindIsRefused)
{
    auto fields = MakeFields({{"At", 'T'}, {"V", 'I'}});
    PADRecord record(fields.get(), nullptr, PADRecord::CalculateBufferLength(*fields));
    EXPECT_THROW({ PADComparableKey form(record, QmFieldNumberList{0}); }, QmException);
    EXPECT_THROW(QmRecordKey::Extract(record, QmFieldNumberList{0}), QmException);
}

}  // namespace
