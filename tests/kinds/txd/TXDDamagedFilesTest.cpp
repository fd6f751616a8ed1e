// Damaged TXD data files: whatever the bytes, an open either refuses them with a message or
// gives records whose fields read as the line's own bytes say, and a change writes whole lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TXDTestSupport.h"
#include "foundation/QmException.h"
#include "kinds/txd/TXDFile.h"
#include "kinds/txd/TXDRec.h"
#include "support/RandomPick.h"

namespace {

using txdtest::FieldSpec;
using txdtest::WriteFile;

const auto* const kStartUp = ::testing::AddGlobalTestEnvironment(new txdtest::LibraryStartUp);

// The field's text as the line's bytes give it: the part inside the record bytes, blanks for the
// rest, trailing blanks cut.
std::string Expected(const TXDRec& line, const FieldSpec& spec)
{
    const QmLong lBytes = line.GetRecordBytes();
    std::string text(static_cast<std::size_t>(spec.length), ' ');
    for (QmLong i = 0; i < spec.length; ++i)
        if (spec.offset + i < lBytes)
            text[static_cast<std::size_t>(i)] = line.GetLine()[spec.offset + i];
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

void RunDamaged(unsigned seed)
{
    RandomPick pick(seed);
    TestDir dir;
    std::vector<FieldSpec> specs;
    QmUShort at = 0;
    static const char* const names[] = {"A", "B", "C", "D", "E"};
    const int fields = static_cast<int>(pick(1, 5));
    for (int i = 0; i < fields; ++i) {
        const auto length = static_cast<QmShort>(pick(1, 12));
        specs.push_back({names[i], pick(0, 1) ? 'A' : 'N', length, at});
        at = static_cast<QmUShort>(at + length);
    }
    const QmLong lRecord = at + pick(0, 3);
    const char* const eols[] = {"\r\n", "\n", "\r"};
    const std::string eol = eols[pick(0, 2)];
    std::string data;
    const QmLong lines = pick(0, 6);
    for (QmLong i = 0; i < lines; ++i)
        data += pick.Bytes(lRecord, '0', '9') + eol;
    // The damage: bytes changed to line ends, NULs, blanks; cut; grown.
    const QmLong hits = pick(0, 4);
    for (QmLong h = 0; h < hits && !data.empty(); ++h) {
        const char bad[] = {'\r', '\n', '\0', ' ', '-', 'x'};
        data[static_cast<std::size_t>(pick(0, static_cast<QmLong>(data.size()) - 1))] =
            bad[pick(0, 5)];
    }
    if (pick(0, 2) == 0 && !data.empty())
        data.resize(static_cast<std::size_t>(pick(0, static_cast<QmLong>(data.size()))));
    if (pick(0, 3) == 0)
        data += pick.Bytes(pick(1, 20));
    const std::string path =
        WriteFile(dir, "f", specs, "RecordLength=" + std::to_string(lRecord) + "\r\n", data);
    TXDFile file;
    try {
        file.Open(path.c_str(), QM_IO_READ | QM_IO_WRITE);
    } catch (QmException& e) {
        ASSERT_NE(std::strlen(e.GetMessageText()), 0u);
        return;
    }
    const QmLong lLine = file.GetLineLength();
    std::vector<QmLong> changed;
    for (QmLong r = 1; r <= file.GetNumRecords(); ++r) {
        try {
            file.GotoRecord(r);
        } catch (QmException&) {
            continue;
        }
        const auto& line = dynamic_cast<const TXDRec&>(*file.GetCurrentRecord());
        for (QmUShort f = 0; f < specs.size(); ++f) {
            std::vector<char> buffer(static_cast<std::size_t>(specs[f].length) + 1);
            line.GetAlpha(f, buffer.data(), static_cast<QmULong>(buffer.size()), true);
            ASSERT_EQ(std::string(buffer.data()), Expected(line, specs[f]).c_str())
                << "record " << r << " field " << f;
            if (specs[f].length < 31) {
                (void)line.GetLong(f);
                (void)line.GetNumber(f);
                (void)line.GetUnsignedShort(f);
            }
            (void)line.GetIsBlank(f);
        }
        if (pick(0, 3) == 0) {
            // A field outside a short line takes no value; the line goes back whole.
            QmFileRecord& record = *file.GetCurrentRecord();
            if (specs[0].length <= line.GetRecordBytes())
                record.PutAlpha(0, "7");
            file.DataModify(r, record);
            changed.push_back(r);
        }
    }
    file.Close();
    // A changed line keeps its place and ends as the first line does, which Open checked.
    const std::string after = TestDir::Read(path);
    ASSERT_EQ(after.size(), data.size());
    if (changed.empty())
        return;
    const std::size_t line = static_cast<std::size_t>(lLine);
    const std::size_t eolBytes = data.compare(line - 2, 2, "\r\n") == 0 ? 2 : 1;
    for (const QmLong r : changed)
        ASSERT_EQ(after.substr(static_cast<std::size_t>(r) * line - eolBytes, eolBytes),
                  data.substr(line - eolBytes, eolBytes))
            << "record " << r;
}

}  // namespace

TEST(TXDDamagedFiles, AreRefusedOrReadAsTheirBytesSay)
{
    for (unsigned seed = 1; seed <= 1000; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        try {
            RunDamaged(seed);
        } catch (QmException& e) {
            FAIL() << e.GetMessageText() << " | " << e.GetCallpath();
        }
        if (HasFatalFailure())
            return;
    }
}
