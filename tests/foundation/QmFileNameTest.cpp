/*
 * Checks how a path text is split into drive, directory, file name and extension, and how the
 * parts are joined again. The constructor and Set make the path absolute first, whereas
 * SetLocation and the single part setters store what they are given after small corrections, until
 * ConvertToAbsolutePath is called. Refused input is checked by its message text. Several
 * expectations depend on the process's current directory, and one test changes it for a while and
 * has to put it back.
 */
#include "foundation/QmFileName.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/QmException.h"
#include "support/TestDir.h"

namespace {

// Reads the directory at the time of the call, so the expected texts fit wherever the tests are
// started.
std::string Cwd()
{
    return std::filesystem::current_path().string();
}

// Takes a plain function pointer, so the lambdas can't capture and get the object as an argument.
// The caller can inspect the same object afterwards.
std::string MessageOf(void (*f)(QmFileName&), QmFileName& name)
{
    try {
        f(name);
    } catch (const QmException& e) {
        return e.GetMessageText();
    }
    // A call that raises nothing shows up as a text mismatch in the caller's comparison.
    return "no exception";
}

}  // namespace

TEST(QmFileName, SplitsAbsolutePaths)
{
    struct Case {
        const char* path;
        const char* directory;
        const char* file;
        const char* extension;
        const char* full;
    };
    // The extension starts at the last dot of the final path part: "archive.tar.gz" gives
    // "archive.tar" and ".gz", and the dot in "/data.old/" doesn't count. A leading dot makes the
    // whole of ".profile" an extension with an empty name. A colon or backslash behind the dot
    // means there is no extension, so "a.b:c" stays in one piece as the name.
    const Case cases[] = {
        {"/dir/sub/file.txt", "/dir/sub/", "file", ".txt", "/dir/sub/file.txt"},
        {"/data.old/file", "/data.old/", "file", "", "/data.old/file"},
        {"/dir/archive.tar.gz", "/dir/", "archive.tar", ".gz", "/dir/archive.tar.gz"},
        {"/dir/.profile", "/dir/", "", ".profile", "/dir/.profile"},
        {"/dir/a.b:c", "/dir/", "a.b:c", "", "/dir/a.b:c"},
        {"/dir/a.b\\c", "/dir/", "a.b\\c", "", "/dir/a.b\\c"},
        {"/dir/sub/", "/dir/sub/", "", "", "/dir/sub/"},
        {"/", "/", "", "", "/"},
        {"/file", "/", "file", "", "/file"},
        // Made absolute lexically: dot folders resolved, repeated separators joined.
        {"/a/./b/../c.txt", "/a/", "c", ".txt", "/a/c.txt"},
        {"///x//y.z", "/x/", "y", ".z", "/x/y.z"},
        {"/../up", "/", "up", "", "/up"},
        {"/dir/file.txt  ", "/dir/", "file", ".txt", "/dir/file.txt"},
    };
    for (const Case& c : cases) {
        QmFileName name(c.path);
        // None of these paths has a server and share, so the drive part must stay empty, also for
        // "///x//y.z" with its three leading slashes.
        EXPECT_STREQ(name.GetDrive(), "") << c.path;
        EXPECT_STREQ(name.GetDirectory(), c.directory) << c.path;
        EXPECT_STREQ(name.GetFileName(), c.file) << c.path;
        EXPECT_STREQ(name.GetExtension(), c.extension) << c.path;
        EXPECT_STREQ(name.GetFullPath(), c.full) << c.path;
    }
}

TEST(QmFileName, ServerAndShareFormTheDrive)
{
    struct Case {
        const char* path;
        const char* drive;
        const char* directory;
        const char* full;
    };
    // The drive covers server and share, and the directory begins with the slash behind them.
    // Parent folders can't climb out of the share: in "//srv/share/../../x" both steps stop at the
    // share's root, which leaves "//srv/share/x".
    const Case cases[] = {
        {"//srv/share/dir/f.txt", "//srv/share", "/dir/", "//srv/share/dir/f.txt"},
        {"//srv/ab/f.txt", "//srv/ab", "/", "//srv/ab/f.txt"},
        {"//srv/share/../../x", "//srv/share", "/", "//srv/share/x"},
    };
    for (const Case& c : cases) {
        QmFileName name(c.path);
        EXPECT_STREQ(name.GetDrive(), c.drive) << c.path;
        EXPECT_STREQ(name.GetDirectory(), c.directory) << c.path;
        EXPECT_STREQ(name.GetFullPath(), c.full) << c.path;
    }
    // A one-character share, or none at all (where the share search would begin past the end).
    for (const char* bad : {"//srv/a/f.txt", "//srv/f.txt", "//srv"}) {
        QmFileName name;
        try {
            name.Set(bad);
            // Records the failure without leaving the test, so the remaining bad names are still
            // tried.
            ADD_FAILURE() << bad;
        } catch (const QmException& e) {
            EXPECT_STREQ(e.GetMessageText(), "Invalid UNC name") << bad;
        }
    }
    QmFileName name;
    // SetLocation needs a separator after the share. "//srv/share/" gives the directory "/", while
    // the same text without the last slash is refused below.
    name.SetLocation("//srv/share/");
    EXPECT_STREQ(name.GetDrive(), "//srv/share");
    EXPECT_STREQ(name.GetDirectory(), "/");
    EXPECT_EQ(MessageOf([](QmFileName& n) { n.SetLocation("//srv/share"); }, name),
              "Invalid UNC name");
    EXPECT_EQ(MessageOf([](QmFileName& n) { n.SetLocation("//srv/ab"); }, name),
              "Invalid UNC name");
}

TEST(QmFileName, RelativePathsStartFromCurrentDirectory)
{
    QmFileName name("sub/../f.txt");
    EXPECT_EQ(std::string(name.GetLocation()), Cwd() + "/");
    EXPECT_EQ(std::string(name.GetFullPath()), Cwd() + "/f.txt");
    EXPECT_STREQ(name.GetCompleteFileName(), "f.txt");
}

TEST(QmFileName, RelativePathWithoutCurrentDirectoryFails)
{
    // The saved directory is restored inside the block, and the message is kept in a string
    // outside it, so the final checks run with a valid current directory again.
    std::filesystem::path saved = std::filesystem::current_path();
    std::string message;
    {
        TestDir dir;
        std::filesystem::create_directory(dir.Path() / "gone");
        // Entering the folder and then removing it leaves the process without a usable current
        // directory, which makes the lookup for a relative path fail.
        std::filesystem::current_path(dir.Path() / "gone");
        std::filesystem::remove(dir.Path() / "gone");
        // An absolute path needs no current directory, so this object can be built even now.
        QmFileName name("/kept/a.txt");
        try {
            name.Set("rel.txt");
        } catch (const QmException& e) {
            message = e.GetMessageText();
        }
        QmFileName absolute("/still/works.txt");
        EXPECT_STREQ(absolute.GetFileName(), "works");
        // This must come before the block ends and the temporary directory goes, and before later
        // tests resolve relative paths.
        std::filesystem::current_path(saved);
    }
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    // The text behind the prefix varies with the system.
    EXPECT_EQ(message.rfind("Could not get full path name -- ", 0), 0u) << message;
    EXPECT_GT(message.size(), std::string("Could not get full path name -- ").size())
        << "system text follows";
}

TEST(QmFileName, EmptyPathGivesEmptyParts)
{
    // Starts from a filled object, so a part that Set("") left behind would be noticed.
    QmFileName name("/a/b.c");
    name.Set("");
    EXPECT_STREQ(name.GetFullPath(), "");
    EXPECT_STREQ(name.GetDirectory(), "");
    EXPECT_STREQ(name.GetFileName(), "");
    EXPECT_STREQ(name.GetExtension(), "");
}

TEST(QmFileName, SettersKeepNormalForms)
{
    QmFileName name;
    struct Case {
        void (QmFileName::*set)(const char*);
        const char* (QmFileName::*get)() const;
        const char* in;
        const char* out;
    };
    // Setters add a mark only if it is lacking: "C" becomes "C:" and "C:" stays, "/dir" gets its
    // slash, "txt" its dot. Empty input stays empty instead of turning into a lone mark.
    // SetFileName doesn't split, so "a.b" remains the name with its dot.
    const Case cases[] = {
        {&QmFileName::SetDrive, &QmFileName::GetDrive, "C", "C:"},
        {&QmFileName::SetDrive, &QmFileName::GetDrive, "C:", "C:"},
        {&QmFileName::SetDrive, &QmFileName::GetDrive, "", ""},
        {&QmFileName::SetDirectory, &QmFileName::GetDirectory, "/dir", "/dir/"},
        {&QmFileName::SetDirectory, &QmFileName::GetDirectory, "/dir/", "/dir/"},
        {&QmFileName::SetDirectory, &QmFileName::GetDirectory, "", ""},
        {&QmFileName::SetExtension, &QmFileName::GetExtension, "txt", ".txt"},
        {&QmFileName::SetExtension, &QmFileName::GetExtension, ".txt", ".txt"},
        {&QmFileName::SetExtension, &QmFileName::GetExtension, "", ""},
        {&QmFileName::SetFileName, &QmFileName::GetFileName, "a.b", "a.b"},
    };
    // One object serves all cases, because each reads back just the part it has set.
    for (const Case& c : cases) {
        (name.*c.set)(c.in);
        EXPECT_STREQ((name.*c.get)(), c.out) << c.in;
    }
}

TEST(QmFileName, SetLocationReplacesOnlyLocation)
{
    QmFileName name("/old/place/file.txt");
    // Spaces at both ends are cut and the final slash is added. File name and extension stay
    // untouched.
    name.SetLocation("  /srv/share ");
    EXPECT_STREQ(name.GetDirectory(), "/srv/share/");
    EXPECT_STREQ(name.GetDrive(), "");
    EXPECT_STREQ(name.GetFullPath(), "/srv/share/file.txt");
    name.SetLocation("rel/dir/");
    EXPECT_STREQ(name.GetFullPath(), "rel/dir/file.txt") << "no system call: stays relative";
    // The current directory comes into play only with this call, and is put in front of the stored
    // relative location.
    name.ConvertToAbsolutePath();
    EXPECT_EQ(std::string(name.GetFullPath()), Cwd() + "/rel/dir/file.txt");
}

TEST(QmFileName, NullArgumentsAreRefused)
{
    QmFileName name("/a/b.c");
    // Set and SetLocation answer null with "Null pointer", the four single part setters with "Null
    // parameter".
    EXPECT_EQ(MessageOf([](QmFileName& n) { n.Set(nullptr); }, name), "Null pointer");
    EXPECT_EQ(MessageOf([](QmFileName& n) { n.SetLocation(nullptr); }, name), "Null pointer");
    EXPECT_EQ(MessageOf([](QmFileName& n) { n.SetDrive(nullptr); }, name), "Null parameter");
    EXPECT_EQ(MessageOf([](QmFileName& n) { n.SetDirectory(nullptr); }, name), "Null parameter");
    EXPECT_EQ(MessageOf([](QmFileName& n) { n.SetFileName(nullptr); }, name), "Null parameter");
    EXPECT_EQ(MessageOf([](QmFileName& n) { n.SetExtension(nullptr); }, name), "Null parameter");
    // The object still holds its first path after six refused calls, so a refusal changes nothing.
    EXPECT_STREQ(name.GetFullPath(), "/a/b.c");
    try {
        name.Set(nullptr);
    } catch (const QmException& e) {
        // Set adds exactly one entry for itself, although it is the method that found the null.
        EXPECT_STREQ(e.GetCallpath(), "Set() of QmFileName");
    }
}

TEST(QmFileName, CopiesAreIndependentAndGettersShareScratch)
{
    QmFileName a("/x/y/z.txt");
    QmFileName b(a);
    QmFileName c;
    c = a;
    // The change comes after both copies were made, so either copy would show "z.doc" if it shared
    // text with the source.
    a.SetExtension("doc");
    EXPECT_STREQ(b.GetFullPath(), "/x/y/z.txt");
    EXPECT_STREQ(c.GetFullPath(), "/x/y/z.txt");
    // Both getters compose their result in the same buffer of the object. A caller that needs both
    // texts has to copy the first before asking for the second.
    const char* first = a.GetFullPath();
    const char* second = a.GetCompleteFileName();
    EXPECT_STREQ(second, "z.doc");
    EXPECT_STREQ(first, "z.doc") << "a composed text lasts until the next composing call";
}
