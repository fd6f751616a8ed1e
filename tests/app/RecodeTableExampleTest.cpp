// The README's example recode table, read from the README itself, builds a table that gives the
// results the README lists, so the two cannot drift apart.
#include "app/CorvaneRecoder.h"

#include "AppTestSupport.h"
#include "LibraryEnvironment.h"
#include "support/TestDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The lines of the README's section "The recode table".
std::vector<std::string> ReadmeSection()
{
    const std::filesystem::path readme =
        std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "README.md";
    std::istringstream text(TestDir::Read(readme.string()));
    std::vector<std::string> lines;
    bool inside = false;
    for (std::string line; std::getline(text, line);) {
        if (line.rfind("## ", 0) == 0)
            inside = line == "## The recode table";
        else if (inside)
            lines.push_back(line);
    }
    return lines;
}

std::string Trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(' ');
    return first == std::string::npos ? ""
                                      : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

struct Example {
    std::string site, histology;
    char behavior;
    std::string appended;
};

struct ReadmeTable : ::testing::Test {
    std::vector<std::string> section = ReadmeSection();
    std::string table;              // the ini block
    std::vector<Example> examples;  // the rows of the results table
    std::string printfLine;         // the command that makes a one-record file

    void SetUp() override
    {
        ASSERT_FALSE(section.empty()) << "no section \"The recode table\" in the README";
        bool inBlock = false;
        for (const std::string& line : section) {
            if (line == "```ini") {
                inBlock = true;
            } else if (inBlock && line == "```") {
                inBlock = false;
            } else if (inBlock) {
                table += line + "\n";  // as a user saves the copied block
            } else if (line.rfind("| ", 0) == 0 && line.find("Site") == std::string::npos) {
                std::vector<std::string> cells;
                std::istringstream row(line.substr(1));
                for (std::string cell; std::getline(row, cell, '|');)
                    cells.push_back(Trimmed(cell));
                ASSERT_EQ(cells.size(), 4u) << line;
                ASSERT_EQ(cells[2].size(), 1u) << line;
                examples.push_back({cells[0], cells[1], cells[2][0], cells[3]});
            } else if (line.find("printf ") != std::string::npos) {
                printfLine = Trimmed(line);
            }
        }
        ASSERT_FALSE(table.empty());
        ASSERT_FALSE(examples.empty());
    }
};

TEST_F(ReadmeTable, ExampleTableGivesTheListedResults)
{
    TestDir dir;
    CorvaneRecoder recoder;
    recoder.Setup(dir.Write("MasterCorvane.ini", table).c_str());
    ASSERT_TRUE(recoder.HasTable());
    for (const Example& e : examples) {
        SCOPED_TRACE(e.site + " " + e.histology + " " + e.behavior);
        QmString record(Record(e.site, e.histology, e.behavior).c_str());
        recoder.RecodeRecord(record);
        ASSERT_EQ(record.GetLength(), 1952u);
        EXPECT_EQ(std::string(record.GetCString() + 1946), e.appended);
    }
}

// The command the README gives for a one-record file makes a record of the designed layout.
TEST_F(ReadmeTable, OneRecordCommandMakesARecord)
{
    std::smatch parts;
    const std::regex command(R"(printf '%(\d+)s(\w+)%(\d+)s(\w+)%(\d+)s\\n' '' '' '' > (\S+))");
    ASSERT_TRUE(std::regex_match(printfLine, parts, command)) << printfLine;
    const std::string record = std::string(std::stoul(parts[1]), ' ') + parts[2].str() +
                               std::string(std::stoul(parts[3]), ' ') + parts[4].str() +
                               std::string(std::stoul(parts[5]), ' ');
    EXPECT_EQ(record.size(), static_cast<std::size_t>(CorvaneRecoder::NaaccrRecordLength));
    TestDir dir;
    CorvaneRecoder recoder;
    recoder.Setup(dir.Write("MasterCorvane.ini", table).c_str());
    const std::string input = dir.Write(parts[6].str(), record + "\n");
    EXPECT_TRUE(CorvaneRecoder::HasNaaccrRecordLength(input.c_str()));
    EXPECT_EQ(recoder.RecodeFile(input.c_str(), dir.File("out.txt").c_str(), nullptr), 1);
    // The record's fields are those of one of the listed examples.
    const std::string fields = parts[4].str();
    std::string appended = "(not listed)";
    for (const Example& e : examples)
        if (e.site == parts[2].str() && fields == e.histology + e.behavior)
            appended = e.appended;
    EXPECT_EQ(TestDir::Read(dir.File("out.txt")), record + appended + "\r\n");
}

}  // namespace
