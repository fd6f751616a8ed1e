/*
 * Runs the ini file class on real files in temporary directories and compares the rewritten bytes.
 * Opening a file finds its section headers, the lines of a section are loaded at once or on first
 * access, and Write puts the sections back in a normal form. What has been loaded when Write runs
 * decides what stays in the file, so several tests differ only in that. One test points TMPDIR
 * elsewhere and restores it, and one forks a child that holds a lock while the parent opens the
 * file.
 */
#include "foundation/QmIniFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/QmException.h"
#include "foundation/io/QmIO.h"
#include "foundation/io/QmIOSystem.h"
#include "support/QmCaught.h"
#include "support/TestDir.h"

namespace {

// The program's start-up sets the system's locking capabilities; shared locks need them.
class LibraryStartup : public ::testing::Environment {
public:
    void SetUp() override { QmIOSystem::SetOSCapabilities(); }
};
// Registered while static objects are initialized, so the set-up is in place before the first test
// runs. GoogleTest takes ownership of the object and deletes it.
const auto* const kStartup = ::testing::AddGlobalTestEnvironment(new LibraryStartup);

const int kReadOnly = QM_IO_READ | QM_IO_SHARE_READ | QM_IO_SHARE_WRITE;

// Lines outside sections, comments before, between and after key lines, blanks, quotes and a
// line that opens a bracket without closing it.
const char* const kSample = "stray=before any header\n"
                            "\n"
                            "  [First]  \r\n"
                            "; leading comment\r\n"
                            ";second\n"
                            " Key = Value \n"
                            "\n"
                            "a=b=c\n"
                            "pad=\"  x  \"\n"
                            "empty=\"\"\n"
                            "bare\n"
                            ";trailing\n"
                            "[Incomplete\n"
                            "lost=1\n"
                            "[format=x]\n"
                            "Rule=1\n";

// The normal form of the sample: CR LF line ends, trimmed keys, one empty line after each section
// and none inside. The line before the first header is gone, and so are "[Incomplete" and its
// "lost=1". Only the padded value keeps its quotes, so empty="" becomes "empty=", and "bare" gains
// an equals sign.
const char* const kSampleRewritten = "[First]\r\n"
                                     "; leading comment\r\n"
                                     ";second\r\n"
                                     "Key=Value\r\n"
                                     "a=b=c\r\n"
                                     "pad=\"  x  \"\r\n"
                                     "empty=\r\n"
                                     "bare=\r\n"
                                     ";trailing\r\n"
                                     "\r\n"
                                     "[format=x]\r\n"
                                     "Rule=1\r\n"
                                     "\r\n";

}  // namespace

TEST(QmIniFile, RewritesByteExactly)
{
    TestDir dir;
    std::string path = dir.Write("sample.ini", kSample);
    // A second name for the same file tells the ways of saving apart: a new file moved over the
    // path would leave this link with the old text.
    std::filesystem::create_hard_link(path, dir.File("link.ini"));
    {
        QmIniFile ini(path.c_str(), false, false, kReadOnly);
        // The header without a closing bracket isn't counted, and the returned names include their
        // brackets.
        EXPECT_EQ(ini.GetNumSections(), 2);
        EXPECT_STREQ(ini.GetSectionName(0), "[First]");
        EXPECT_STREQ(ini.GetSectionName(1), "[format=x]");
        EXPECT_STREQ(ini.GetFileName(), path.c_str());
        QmIniSection* first = ini.GetSection("first");
        ASSERT_NE(first, nullptr);
        EXPECT_STREQ(first->GetString("KEY", ""), "Value");
        EXPECT_STREQ(first->GetString("pad", ""), "  x  ");
        // A key without an equals sign exists with an empty value, so the default "d" isn't used.
        EXPECT_STREQ(first->GetString("bare", "d"), "");
        // The first argument asks for unread sections to be loaded before writing, so "[format=x]"
        // is kept without having been fetched.
        ini.Write(true, kReadOnly);
        // The object reads on after the rewrite.
        EXPECT_STREQ(ini.GetSection("Format=X")->GetString("rule", ""), "1");
    }
    EXPECT_EQ(TestDir::Read(path), kSampleRewritten);
    EXPECT_EQ(TestDir::Read(dir.File("link.ini")), kSampleRewritten) << "rewritten in place";
}

TEST(QmIniFile, SectionLookupIgnoresCaseAndSupportsPrefixes)
{
    TestDir dir;
    std::string path =
        dir.Write("t.ini", "[Format=A]\nx=1\n[Description=A]\ny=2\n[FORMAT=B]\nz=3\n");
    QmIniFile ini(path.c_str(), false, false, kReadOnly);
    EXPECT_STREQ(ini.GetSection("format=b")->GetString("z", ""), "3");
    EXPECT_STREQ(ini.GetSection("[format=a]")->GetString("x", ""), "1");
    // The last argument allows a prefix match, and the search starts at the given index. From 1 it
    // passes "[Description=A]" and finds index 2; from 3, behind the last section, it gives -1.
    // Without prefix matching "Format=" equals no whole name.
    EXPECT_EQ(ini.GetSectionIndex("Format=", 0, true), 0);
    EXPECT_EQ(ini.GetSectionIndex("[Format=]", 1, true), 2);
    EXPECT_EQ(ini.GetSectionIndex("Format=", 3, true), -1);
    EXPECT_EQ(ini.GetSectionIndex("Format=", 0, false), -1);
    EXPECT_EQ(ini.GetSectionIndex(nullptr, 0, false), -1);
    // An empty or null name gives null and adds no section, unlike an unknown name. The count of 3
    // at the end confirms it.
    EXPECT_EQ(ini.GetSection(""), nullptr);
    EXPECT_EQ(ini.GetSection(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_EQ(MessageOf([&] { ini.AddSection("[format=A]"); }), "Section already exists.");
    // QmLong selects the overload that takes an index, just as the cast above selects the one that
    // takes a name.
    EXPECT_EQ(MessageOf([&] { ini.GetSection(QmLong(3)); }),
              "Index 3 out of range; array is from 0 to 2");
    EXPECT_EQ(ini.GetNumSections(), 3);
}

TEST(QmIniFile, MissingSectionsAreAddedAndKeptOnlyWithLines)
{
    TestDir dir;
    std::string path = dir.Write("t.ini", "[Keep]\na=1\n");
    QmIniFile ini(path.c_str(), false, false, kReadOnly);
    // Asking for an unknown section creates it, already marked as loaded because the file has no
    // lines for it. The next lookup returns the same object.
    QmIniSection* added = ini.GetSection("New");
    ASSERT_NE(added, nullptr);
    EXPECT_TRUE(added->GetIsLoaded());
    EXPECT_EQ(ini.GetSection("new"), added);
    // Created but never filled, so the rewritten file has no "[Empty]" header.
    ini.GetSection("Empty");
    added->SetString("b", "2");
    ini.Write(true, kReadOnly);
    EXPECT_EQ(TestDir::Read(path), "[Keep]\r\na=1\r\n\r\n[New]\r\nb=2\r\n\r\n");
}

TEST(QmIniFile, OnlyValuesWithASpaceAtAnEndAreQuoted)
{
    TestDir dir;
    std::string path = dir.Write("t.ini", "[S]\n");
    {
        // With true as second argument the lines are loaded on opening.
        QmIniFile ini(path.c_str(), true, false, kReadOnly);
        QmIniSection* s = ini.GetSection("S");
        s->AddLine("lead", " x");
        s->AddLine("trail", "x ");
        s->AddLine("inner", "a b");
        // Tabs at the ends don't count as spaces, so this value is written without quotes.
        s->AddLine("tab", "\tx\t");
        ini.Write(true, kReadOnly);
    }
    EXPECT_EQ(TestDir::Read(path),
              "[S]\r\nlead=\" x\"\r\ntrail=\"x \"\r\ninner=a b\r\ntab=\tx\t\r\n\r\n");
}

TEST(QmIniFile, RemovedLinesTakeTheirCommentsAlong)
{
    TestDir dir;
    std::string path = dir.Write("t.ini", "[S]\n;c1\na=1\n;c2\nb=2\n;tail\n[Gone]\n;note\nx=1\n");
    {
        QmIniFile ini(path.c_str(), true, false, kReadOnly);
        // An empty value removes the line together with the comment in front of it. ";c1" goes
        // with "a", ";c2" stays with "b", and ";tail" stays because no key line follows it.
        ini.GetSection("S")->SetString("a", "");
        // This was the section's one key, so the header and its note vanish from the file as well.
        ini.GetSection("Gone")->SetString("x", "");
        ini.Write(true, kReadOnly);
    }
    EXPECT_EQ(TestDir::Read(path), "[S]\r\n;c2\r\nb=2\r\n;tail\r\n\r\n");
}

TEST(QmIniFile, WriteWithoutLoadingDropsUnreadSections)
{
    TestDir dir;
    const char* text = "[A]\na=1\n[B]\nb=2\n[C]\nc=3\n";
    std::string path = dir.Write("t.ini", text);
    {
        QmIniFile ini(path.c_str(), false, false, kReadOnly);
        // Loads "[B]" alone, so the other two sections are still unread at the time of writing.
        ini.GetSection("B");
        // With false only loaded sections are written, and the lines of "[A]" and "[C]" are lost
        // from the file. Callers that want to keep them must pass true.
        ini.Write(false, kReadOnly);
    }
    EXPECT_EQ(TestDir::Read(path), "[B]\r\nb=2\r\n\r\n");
    dir.Write("t.ini", text);
    {
        QmIniFile ini(path.c_str(), false, false, kReadOnly);
        ini.GetSection("B");
        ini.Write(true, kReadOnly);
    }
    EXPECT_EQ(TestDir::Read(path), "[A]\r\na=1\r\n\r\n[B]\r\nb=2\r\n\r\n[C]\r\nc=3\r\n\r\n");
}

TEST(QmIniFile, DuplicateHeadersKeepTheirOwnLines)
{
    TestDir dir;
    std::string path = dir.Write("t.ini", "[S]\nk=1\n[T]\nt=0\n[S]\nk=2\n");
    // Three ways of loading must agree: on opening, by one later call, and section by section. The
    // last "[S]" is asked for first, because a search by name would then stop at the earlier "[S]"
    // and return 1 instead of 2.
    for (int way = 0; way < 3; ++way) {
        QmIniFile ini(path.c_str(), way == 0, false, kReadOnly);
        if (way == 1)
            ini.LoadUnLoadedSections();
        // way 2: each section loads on its own first access
        EXPECT_STREQ(ini.GetSection(QmLong(2))->GetString("k", ""), "2") << way;
        EXPECT_STREQ(ini.GetSection(QmLong(0))->GetString("k", ""), "1") << way;
        EXPECT_STREQ(ini.GetSection(QmLong(1))->GetString("t", ""), "0") << way;
    }
}

TEST(QmIniFile, MissingFile)
{
    EXPECT_EQ(MessageOf([] { QmIniFile ini("nofile.ini", false, false, kReadOnly); }),
              "\"nofile.ini\" does not exist.");
    try {
        QmIniFile ini("nofile.ini", false, false, kReadOnly);
    } catch (const QmFileException& e) {
        EXPECT_STREQ(e.GetSourceClass(), "QmIniFile");
    }
    TestDir dir;
    std::string path = dir.File("made.ini");
    // The third argument lets an absent file be created. It starts with no sections and no bytes.
    QmIniFile ini(path.c_str(), true, true, kReadOnly);
    EXPECT_EQ(ini.GetNumSections(), 0);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST(QmIniFile, WriteWithoutFileFailsBeforeWriting)
{
    // Temporary files go to TMPDIR; point it at an empty directory to see that none is made.
    TestDir tmp;
    const char* old = getenv("TMPDIR");
    // The text is copied because the pointer from getenv may become invalid once setenv changes
    // the variable.
    std::string saved = old ? old : "";
    setenv("TMPDIR", tmp.Path().c_str(), 1);
    QmIniFile ini;
    // An object without a file returns null here, not an empty string.
    EXPECT_EQ(ini.GetFileName(), nullptr);
    ini.AddSection("s")->SetString("a", "1");
    EXPECT_EQ(MessageOf([&] { ini.Write(true, kReadOnly); }), "Cannot write without a file");
    // An empty directory shows that the check for a file came before any temporary file was made.
    EXPECT_TRUE(std::filesystem::is_empty(tmp.Path()));
    EXPECT_EQ(MessageOf([&] { ini.SeekToNextSection(); }), "Cannot find section without a file");
    // Clearing the mark makes the next access by index try to load the lines, which can't work
    // without a file.
    ini.GetSection(QmLong(0))->SetIsLoaded(false);
    EXPECT_EQ(MessageOf([&] { ini.GetSection(QmLong(0)); }),
              "Cannot load section 0 without a file");
    // An unset variable and an empty one are different, so the old state is restored exactly.
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

TEST(QmIniFile, ReadingWaitsForAnExclusiveHolder)
{
    TestDir dir;
    std::string path = dir.Write("t.ini", "[Old]\na=1\n");
    // The pipe tells the parent when the child has the lock. Without it the parent could open the
    // file first and read "[Old]".
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
        QmIO io(path.c_str(), QM_IO_READ | QM_IO_WRITE);
        io.Lock(QM_WRITE_LOCK, 0, 0);
        char c = 'x';
        // Sent only after the lock is held. Exit code 2 reports a failed send to the parent.
        if (write(ready[1], &c, 1) != 1)
            _exit(2);
        // Keeps the lock for 200 ms with the old content still in the file, so a reader that
        // doesn't wait would see "[Old]".
        usleep(200 * 1000);
        // Rewritten while the reader must wait; same length, so no truncation is needed.
        io.Seek(0, 0);
        io.Write("[New]\na=2\n", 10);
        // The new bytes must be out before the lock is released, or the reader could still find
        // the old ones.
        io.Flush();
        io.UnLock(QM_WRITE_LOCK, 0, 0);
        // Leaves without running the exit handlers that the child inherited from the test program.
        _exit(0);
    }
    char c;
    // Blocks until the child's byte arrives, so the lock is certainly taken before the file is
    // opened below.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    {
        // Opening has to wait for the child's unlock. Both the header and the value must then come
        // from the new text.
        QmIniFile ini(path.c_str(), true, false, kReadOnly);
        EXPECT_STREQ(ini.GetSectionName(0), "[New]");
        EXPECT_STREQ(ini.GetSection(QmLong(0))->GetString("a", ""), "2");
    }
    int status = 0;
    // Collects the child, so no finished process is left behind and its exit code can be checked.
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    close(ready[0]);
    close(ready[1]);
}
