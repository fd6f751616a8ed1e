// The field spans a TXD record keeps: every typed get through the kept spans answers as through
// spans worked out on every call (the road a record takes while its kept spans are out of date),
// for random structures and lines; and the kept spans are worked out anew whenever a field, the
// field list or the structure of an open file changes.
#include "kinds/txd/TXDRec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "TXDTestSupport.h"
#include "foundation/QmFileName.h"
#include "kinds/txd/TXDFile.h"
#include "records/QmFieldType.h"
#include "records/QmTimestamp.h"
#include "support/RandomPick.h"
#include "support/TestDir.h"

namespace {

using txdtest::MakeFields;

const auto* const kStartUp = ::testing::AddGlobalTestEnvironment(new txdtest::LibraryStartUp);

// Any change of a field's place puts every kept span out of date; a field made and dropped
// is the least such change.
void PutKeptSpansOutOfDate()
{
    QmField passing;
}

// A value, or the exception with its class and call path, as text.
std::string Answer(const std::function<std::string()>& get)
{
    try {
        return get();
    } catch (QmException& e) {
        return std::string("raised [") + e.GetSourceClass() + "] " + e.GetMessageText() + " | " +
               e.GetCallpath();
    }
}

template <class T>
std::string Text(T value)
{
    if constexpr (std::is_floating_point_v<T>) {
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", value);
        return text;
    } else {
        return std::to_string(static_cast<long long>(value));
    }
}

std::string AlphaAnswer(const TXDRec& record, QmUShort field, QmULong size, bool trim)
{
    return Answer([&] {
        std::vector<char> buffer(size + 1u, '#');
        record.GetAlpha(field, buffer.data(), size, trim);
        return std::string(buffer.data(), size);
    });
}

// Every typed get of one field as text.
std::vector<std::string> Answers(const TXDRec& record, QmUShort field, QmUShort fieldLength)
{
    std::vector<std::string> answers;
    for (bool trim : {false, true}) {
        answers.push_back(AlphaAnswer(record, field, fieldLength + 1u, trim));
        answers.push_back(AlphaAnswer(record, field, fieldLength, trim));
    }
    answers.push_back(Answer([&] { return Text(record.GetLong(field)); }));
    answers.push_back(Answer([&] { return Text(record.GetShort(field)); }));
    answers.push_back(Answer([&] { return Text(record.GetUnsignedLong(field)); }));
    answers.push_back(Answer([&] { return Text(record.GetUnsignedShort(field)); }));
    answers.push_back(Answer([&] { return Text(record.GetNumber(field)); }));
    answers.push_back(Answer([&] { return Text(record.GetBoolean(field)); }));
    answers.push_back(Answer([&] { return Text(record.GetIsBlank(field)); }));
    answers.push_back(Answer([&] { return Text(record.GetBLOBIndex(field)); }));
    answers.push_back(Answer([&] {
        QmDate date;
        record.GetDate(field, date);
        return std::string(date.GetTimestamp().GetDigits());
    }));
    answers.push_back(Answer([&] {
        QmTime time;
        record.GetTime(field, time);
        return std::string(time.GetTimestamp().GetDigits());
    }));
    answers.push_back(Answer([&] {
        QmTimestamp timestamp;
        record.GetTimestamp(field, timestamp);
        return std::string(timestamp.GetDigits());
    }));
    answers.push_back(Answer([&] {
        char buffer[8];
        record.GetBinary(field, buffer);
        return std::string("read");
    }));
    return answers;
}

// Every typed get of every field, and of one past them, and the texts of all fields, as text.
std::vector<std::string> AllAnswers(const TXDRec& record)
{
    std::vector<std::string> answers;
    const QmFieldList& fields = *record.GetFields();
    for (QmLong f = 0; f <= static_cast<QmLong>(fields.size()); ++f) {
        const QmField* pField = f < static_cast<QmLong>(fields.size()) ? fields[f] : nullptr;
        const std::vector<std::string> one =
            Answers(record, static_cast<QmUShort>(f), pField ? pField->GetLength() : 8);
        answers.insert(answers.end(), one.begin(), one.end());
    }
    answers.push_back(Answer([&] {
        std::vector<std::vector<char>> storage(record.GetNumberOfFields(),
                                               std::vector<char>(48, '#'));
        std::vector<char*> texts;
        for (auto& text : storage)
            texts.push_back(text.data());
        record.GetAllFields(texts.data(), 0, 0, 48);
        std::string all;
        for (auto& text : storage)
            all += std::string(text.data(), text.size()) + "|";
        return all;
    }));
    return answers;
}

// The field's bytes as the record had them before it kept spans: from its byte offset, its
// length, cut at the record bytes, the missing part as blanks.
std::string FieldBytes(const std::string& line, QmLong lRecordBytes, const QmField& field)
{
    const QmLong lStart = std::min<QmLong>(field.GetByteOffset(), lRecordBytes);
    const QmLong lEnd = std::min<QmLong>(field.GetByteOffset() + field.GetLength(), lRecordBytes);
    std::string bytes =
        line.substr(static_cast<std::size_t>(lStart), static_cast<std::size_t>(lEnd - lStart));
    bytes.resize(field.GetLength(), ' ');
    return bytes;
}

// Trailing blanks as NULs.
std::string Trimmed(std::string bytes)
{
    for (std::size_t i = bytes.size(); i > 0 && bytes[i - 1] == ' '; --i)
        bytes[i - 1] = '\0';
    return bytes;
}

// An unsigned field's value as the C library reads its text: the low 32 bits of the 64-bit
// reading, 0 for an empty text.
QmULong IntegerOf(const std::string& text)
{
    return text.c_str()[0] ? static_cast<QmULong>(std::strtoll(text.c_str(), nullptr, 10)) : 0;
}

const char kTypes[] = "AISUWNLDT@BY";

// Random fields: any type, lengths 0 to 40 (numbers wider than 31 characters are refused),
// offsets overlapping or past the line, now and then a missing one.
std::unique_ptr<QmFieldList> RandomFields(RandomPick& pick, QmLong lFields)
{
    auto fields = std::make_unique<QmFieldList>();
    for (QmLong i = 0; i < lFields; ++i) {
        if (pick(0, 30) == 0) {
            fields->push_back(nullptr);
            continue;
        }
        auto* field = new QmField();
        fields->push_back(field);
        field->SetName(("F" + std::to_string(i)).c_str());
        field->SetAttributes(static_cast<QmShort>(i), kTypes[pick(0, sizeof kTypes - 2)],
                             static_cast<QmShort>(pick(0, 40)), static_cast<QmShort>(pick(0, 4)),
                             -1);
        field->SetByteOffset(static_cast<QmUShort>(pick(0, 90)));
    }
    return fields;
}

// Line bytes: mostly digits and blanks, with signs, points, exponents, letters, line breaks,
// zero bytes and high bytes.
std::string RandomBytes(RandomPick& pick, QmLong lLength)
{
    const std::string alphabet = std::string("     0123456789+-.eEx19Y\r\n\x80\xff") + '\0';
    std::string bytes;
    for (QmLong i = 0; i < lLength; ++i)
        bytes += alphabet[static_cast<std::size_t>(pick(0, QmLong(alphabet.size()) - 1))];
    // Now and then a run of blanks, so trimming and blank fields come up often.
    if (lLength > 0 && pick(0, 1) == 0) {
        const QmLong lFrom = pick(0, lLength - 1);
        std::fill(bytes.begin() + lFrom, bytes.begin() + pick(lFrom, lLength), ' ');
    }
    return bytes;
}

TEST(TXDRecSpans, KeptSpansAnswerAsSpansWorkedOutOnEveryCall)
{
    RandomPick pick(2027);
    for (int round = 0; round < 250; ++round) {
        SCOPED_TRACE(round);
        auto fields = RandomFields(pick, pick(0, 12));
        const QmShort eol = static_cast<QmShort>(pick(TXD_EOL_CR, TXD_EOL_CRLF));
        // Lines from shorter than their end-of-line bytes allow to longer than any field.
        const QmLong lLineLength = pick(TXDRec::EOLBytes(eol), 110);
        TXDRec kept(fields.get(), nullptr, lLineLength, eol);
        const QmLong lRecordBytes = kept.GetRecordBytes();
        const std::string bytes = RandomBytes(pick, lRecordBytes);
        kept.SetRawRecord(bytes.data());

        // The copy's spans go out of date and stay so, since only reads follow; the original
        // works its own out anew.
        const TXDRec perCall(kept);
        PutKeptSpansOutOfDate();
        kept.SetRawRecord(bytes.data());

        const std::string line(kept.GetLine(), static_cast<std::size_t>(lLineLength));
        for (QmLong f = 0; f <= static_cast<QmLong>(fields->size()); ++f) {
            SCOPED_TRACE(f);
            const QmUShort field = static_cast<QmUShort>(f);
            const QmField* pField =
                f < static_cast<QmLong>(fields->size()) ? (*fields)[f] : nullptr;
            const QmUShort length = pField ? pField->GetLength() : 8;
            EXPECT_EQ(Answers(kept, field, length), Answers(perCall, field, length));
            if (pField) {
                const std::string fieldBytes = FieldBytes(line, lRecordBytes, *pField);
                EXPECT_EQ(AlphaAnswer(kept, field, length + 1u, false), fieldBytes + '\0');
                EXPECT_EQ(AlphaAnswer(kept, field, length + 1u, true), Trimmed(fieldBytes) + '\0');
                if (length <= 31) {
                    EXPECT_EQ(kept.GetUnsignedLong(field), IntegerOf(Trimmed(fieldBytes)));
                }
            }
        }
        EXPECT_EQ(AllAnswers(kept), AllAnswers(perCall));
        EXPECT_EQ(std::string(perCall.GetLine(), static_cast<std::size_t>(lLineLength)), line);
    }
}

// A record that works its spans out now, over the same fields and line bytes.
std::unique_ptr<TXDRec> FreshCopy(const TXDRec& record)
{
    auto fresh = std::make_unique<TXDRec>(record.GetFields(), nullptr, record.GetLineLength(),
                                          record.GetEOLType());
    fresh->SetRawRecord(record.GetLine());
    return fresh;
}

QmField* RandomField(RandomPick& pick, QmLong lNumber)
{
    auto* field = new QmField();
    field->SetName(("N" + std::to_string(lNumber)).c_str());
    field->SetAttributes(static_cast<QmShort>(lNumber), kTypes[pick(0, sizeof kTypes - 2)],
                         static_cast<QmShort>(pick(1, 40)), 0, -1);
    field->SetByteOffset(static_cast<QmUShort>(pick(0, 90)));
    return field;
}

// One change of the field list or of a field in it, in every way a caller can make one.
void ChangeFields(RandomPick& pick, QmFieldList& fields)
{
    const QmLong lSize = static_cast<QmLong>(fields.size());
    const QmLong lAt = lSize > 0 ? pick(0, lSize - 1) : 0;
    QmField* pField = lSize > 0 ? fields[lAt] : nullptr;
    switch (pick(0, 7)) {
    case 0:
        if (pField)
            pField->SetByteOffset(static_cast<QmUShort>(pick(0, 90)));
        break;
    case 1:
        if (pField)
            pField->SetLength(static_cast<QmShort>(pick(1, 40)));
        break;
    case 2:
        if (pField)
            pField->SetAttributes(pField->GetFieldNumber(), pField->GetType(),
                                  static_cast<QmShort>(pick(1, 40)), 0, -1);
        break;
    case 3:
        if (pField && lSize > 1) {
            std::unique_ptr<QmField> other(RandomField(pick, lSize));
            *pField = *other;
        }
        break;
    case 4:
        // Two fields trade places: no field is made or dropped.
        if (lSize > 1)
            std::swap(fields[lAt], fields[pick(0, lSize - 1)]);
        break;
    case 5:
        delete pField;
        if (lSize > 0)
            fields[lAt] = RandomField(pick, lAt);
        break;
    case 6:
        fields.push_back(RandomField(pick, lSize));
        break;
    default:
        if (lSize > 0)
            fields.pop_back();
        break;
    }
}

// One change of the record's line through the puts, on the record and on a fresh copy alike.
void PutRandomly(RandomPick& pick, TXDRec& record, TXDRec& fresh)
{
    const QmUShort field = static_cast<QmUShort>(pick(0, record.GetNumberOfFields()));
    const std::string text = RandomBytes(pick, pick(0, 12));
    const QmLong lValue = static_cast<QmLong>(pick(-100000, 100000));
    QmTimestamp stamp;
    stamp.SetDigits("20240229123456789");
    QmTime time;
    time.GetTimestamp().SetTimeDigits("123456789");
    const std::function<void(TXDRec&)> puts[] = {
        [&](TXDRec& r) { r.PutAlpha(field, text.c_str()); },
        [&](TXDRec& r) { r.PutLong(field, lValue); },
        [&](TXDRec& r) { r.PutNumber(field, lValue / 7.0); },
        [&](TXDRec& r) { r.PutBlank(field); },
        [&](TXDRec& r) { r.PutTimestamp(field, stamp); },
        [&](TXDRec& r) { r.PutTime(field, time); },
        [&](TXDRec& r) { r.Clear(); },
    };
    const auto& put = puts[pick(0, static_cast<QmLong>(std::size(puts)) - 1)];
    EXPECT_EQ(Answer([&] {
                  put(record);
                  return std::string("put");
              }),
              Answer([&] {
                  put(fresh);
                  return std::string("put");
              }));
}

TEST(TXDRecSpans, KeptSpansFollowEveryChangeOfTheFields)
{
    RandomPick pick(29);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        auto fields = RandomFields(pick, pick(1, 8));
        TXDRec record(fields.get(), nullptr, pick(2, 110), TXD_EOL_CRLF);
        const std::string bytes = RandomBytes(pick, record.GetRecordBytes());
        record.SetRawRecord(bytes.data());
        // A clone and a copy made by assignment share the spans of the record.
        std::unique_ptr<TXDRec> clone(record.Clone());
        TXDRec assigned(fields.get(), nullptr, 2, TXD_EOL_CRLF);
        assigned = record;
        for (int step = 0; step < 12; ++step) {
            SCOPED_TRACE(step);
            ChangeFields(pick, *fields);
            // Reads right after the change, before any change of the record.
            EXPECT_EQ(AllAnswers(record), AllAnswers(*FreshCopy(record)));
            EXPECT_EQ(AllAnswers(*clone), AllAnswers(*FreshCopy(*clone)));
            if (pick(0, 1) == 0) {
                auto fresh = FreshCopy(record);
                PutRandomly(pick, record, *fresh);
                EXPECT_EQ(
                    std::string(record.GetLine(), static_cast<std::size_t>(record.GetLineLength())),
                    std::string(fresh->GetLine(),
                                static_cast<std::size_t>(fresh->GetLineLength())));
                EXPECT_EQ(AllAnswers(record), AllAnswers(*fresh));
            }
            EXPECT_EQ(AllAnswers(assigned), AllAnswers(*FreshCopy(assigned)));
        }
    }
}

// A field dropped and a new one made in its storage stand at the same address in the list:
// only the making and dropping tell the record that the place there changed.
TEST(TXDRecSpans, AFieldMadeWhereADroppedOneStoodReadsByItsOwnPlace)
{
    auto fields = MakeFields({{"A", 'A', 6, 0}, {"B", 'A', 4, 6}});
    TXDRec record(fields.get(), nullptr, 12, TXD_EOL_CRLF);
    record.SetRawRecord("abcdefghij");
    char text[8];
    record.GetAlpha(1, text, sizeof text, false);
    ASSERT_STREQ(text, "ghij");

    QmField* pField = (*fields)[1];
    pField->~QmField();
    new (pField) QmField();
    record.GetAlpha(1, text, sizeof text, false);
    EXPECT_STREQ(text, "");
    EXPECT_TRUE(record.GetIsBlank(1));
}

TEST(TXDRecSpans, AReopenedFileReadsItsNewStructure)
try {
    TestDir dir;
    const std::string kLength = "RecordLength=10\r\n";
    const std::string data = txdtest::Lines({"abcdefghij", "klmnopqrst"});
    const std::string path =
        txdtest::WriteFile(dir, "f", {{"A", 'A', 3, 0}, {"B", 'I', 2, 3}}, kLength, data);
    TXDFile file(path.c_str(), QM_IO_READ);
    std::unique_ptr<QmFileRecord> mine(file.GetNewRecord());
    file.GotoRecord(2, mine.get());
    char text[8];
    mine->GetAlpha(0, text, sizeof text, true);
    EXPECT_STREQ(text, "klm");
    file.Close();

    // The same file under another structure: other places, a field more.
    dir.Write("f.qms", txdtest::StructureText(
                           {{"A", 'A', 4, 6}, {"B", 'A', 2, 1}, {"C", 'A', 1, 9}}, kLength));
    file.Open(path.c_str(), QM_IO_READ);
    file.GotoRecord(1);
    file.GetCurrentRecord()->GetAlpha(0, text, sizeof text, true);
    EXPECT_STREQ(text, "ghij");
    // A record made before the reopen reads through the new fields of the file.
    file.GotoRecord(2, mine.get());
    mine->GetAlpha(2, text, sizeof text, true);
    EXPECT_STREQ(text, "t");
    mine->GetAlpha(1, text, sizeof text, true);
    EXPECT_STREQ(text, "lm");
} catch (QmException& e) {
    FAIL() << e.GetMessageText() << " " << e.GetCallpath();
}

}  // namespace
