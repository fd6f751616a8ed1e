/*
 * Exercises QmString together with QmDeblank, QmPadLeft and QmPrependText, which edit plain char
 * buffers in place. Tables of cases apply one operation each to a fresh string, while calls that
 * must be refused go through FailureOf, which turns the exception into a message and call path to
 * compare. A call path lists handlers innermost first, separated by "\r\n". Recurring concerns are
 * exact capacities, arguments that point into the string's own buffer, and text that survives a
 * refused call. The real out-of-memory case runs in a forked child that reports through its exit
 * code.
 */
#include "foundation/QmString.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/QmException.h"
#include "foundation/qmutil.h"

namespace {

// Copies of the exception's texts, so they can be compared after the exception object is gone.
struct Failure {
    std::string message;
    std::string callpath;
};

// Runs f and expects a QmException of alarm level 0. If none is raised it records a failure and
// returns empty strings, so the caller's comparisons still run. ADD_FAILURE is used because FAIL
// returns from the function without a value and would not compile here.
Failure FailureOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (QmException& e) {
        EXPECT_EQ(e.GetAlarmLevel(), 0);
        return {e.GetErrorMessage(), e.GetCallpath()};
    }
    ADD_FAILURE() << "no QmException raised";
    return {};
}

}  // namespace

TEST(QmString, GrowsInBlocks)
{
    QmString s;
    EXPECT_EQ(s.GetLength(), 0u);
    EXPECT_EQ(s.GetCapacity(), 64u);
    // One byte of the 64 is held back for the terminator.
    EXPECT_EQ(s.GetFreeSpace(), 63u);

    // 63 characters and the terminator fill the first block exactly. One more character asks for
    // 64 + 64 = 128, and rounding to the next multiple of 32 beyond that gives 160.
    s.Append(std::string(63, 'a').c_str());
    EXPECT_EQ(s.GetCapacity(), 64u);
    s.Append('b');
    EXPECT_EQ(s.GetCapacity(), 160u);
    EXPECT_EQ(s.GetLength(), 64u);

    // capacity 64, length 60, 10 more: grows by 64 to a request of 128, giving 160.
    QmString t(std::string(60, 'x').c_str());
    t.Append("0123456789");
    EXPECT_EQ(t.GetCapacity(), 160u);

    // Past 1024 bytes a long text brings up to 1024 bytes of room with it.
    QmString big;
    big.Append(std::string(3000, 'z').c_str());
    // The request is 64 + 3000 + 1024 + 1 = 4089; 4089 / 32 is 127, so the capacity is 32 * 128 =
    // 4096.
    EXPECT_EQ(big.GetCapacity(), 32u * ((64 + 3000 + 1024 + 1) / 32 + 1));

    // Copy grows only for a text that does not fit, to the next block beyond it.
    QmString copied;
    copied.Copy(std::string(63, 'c').c_str());
    EXPECT_EQ(copied.GetCapacity(), 64u);
    // 64 characters need 65 bytes with the terminator, so the capacity becomes 96. Unlike Append,
    // Copy adds no spare room.
    copied.Copy(std::string(64, 'c').c_str());
    EXPECT_EQ(copied.GetCapacity(), 96u);

    // Never shrinks.
    big.Truncate(0);
    big.Copy("a");
    EXPECT_EQ(big.GetCapacity(), 32u * ((64 + 3000 + 1024 + 1) / 32 + 1));

    // The 64 characters of s would fit in 96 bytes, so 160 shows that both ways of copying take
    // over the source's capacity. The caller owns what Clone returns.
    QmString copy(s);
    QmString* clone = s.Clone();
    EXPECT_EQ(copy.GetCapacity(), 160u);
    EXPECT_EQ(clone->GetCapacity(), 160u);
    EXPECT_EQ(*clone, s);
    delete clone;
}

TEST(QmString, ConstructionAndAssignment)
{
    EXPECT_STREQ(QmString("abc"), "abc");
    // A null pointer and a zero character both give an empty string instead of an error; assigning
    // null below does the same.
    EXPECT_STREQ(QmString(nullptr), "");
    EXPECT_STREQ(QmString('q'), "q");
    EXPECT_TRUE(QmString('\0').IsEmpty());
    QmString s;
    s = "hello";
    EXPECT_EQ(s, "hello");
    s = 'c';
    EXPECT_EQ(s, "c");
    s = -42L;
    EXPECT_EQ(s, "-42");
    s = static_cast<const char*>(nullptr);
    EXPECT_TRUE(s.IsEmpty());
    s.Copy(std::string(100, 'k').c_str());
    EXPECT_EQ(s.GetLength(), 100u);
    // Source and destination share one buffer here: the last 10 of 100 characters must reach the
    // front undamaged.
    s.Copy(s.GetCString() + 90);  // a text from its own buffer
    EXPECT_EQ(s, "kkkkkkkkkk");
}

TEST(QmString, Appends)
{
    QmString s("ab");
    // Appending the string object to itself does nothing, whereas appending its own text through a
    // pointer doubles it.
    s.Append(s);
    EXPECT_EQ(s, "ab");
    s.Append('\0');
    EXPECT_EQ(s, "ab");
    s.Append(s.GetCString());  // own text through the growth path's pointer form
    EXPECT_EQ(s, "abab");

    QmString grow(std::string(63, 'g').c_str());
    // Three characters are taken from offset 60, and 63 + 3 no longer fits in 64 bytes. The source
    // text must survive the buffer being replaced, or the result would not be 66 times 'g'.
    grow.Append(grow.GetCString() + 60);  // forces growth while pointing into the old buffer
    EXPECT_EQ(std::string(grow.GetCString()), std::string(66, 'g'));

    struct Case {
        std::function<void(QmString&)> append;
        const char* text;
    };
    // Covers the numeric overloads at their limits, six decimals for a double, and the
    // manipulators: newline adds "\r\n", clear drops what came before it, and an unknown value
    // such as 7 adds nothing. The lowest 32-bit value is written as a subtraction because
    // 2147483648 itself does not fit a 32-bit long.
    const Case cases[] = {
        {[](QmString& t) { t.Append(static_cast<short>(-7)); }, "-7"},
        {[](QmString& t) { t.Append(12); }, "12"},
        {[](QmString& t) { t.Append(-2147483647L - 1); }, "-2147483648"},
        {[](QmString& t) { t.Append(static_cast<unsigned short>(65535)); }, "65535"},
        {[](QmString& t) { t.Append(4000000000u); }, "4000000000"},
        {[](QmString& t) { t.Append(4294967295ul); }, "4294967295"},
        {[](QmString& t) { t.Append(1.5); }, "1.500000"},
        {[](QmString& t) { t << true << ' ' << false; }, "true false"},
        {[](QmString& t) { t << "x" << QM_STRING_NEWLINE << 3; }, "x\r\n3"},
        {[](QmString& t) { t << "gone" << QM_STRING_CLEAR << "y"; }, "y"},
        {[](QmString& t) { t << "a" << static_cast<QmStringManipulator>(7); }, "a"},
        {[](QmString& t) {
             t += QmString("q");
             t += 'r';
             t += static_cast<short>(5);
         },
         "qr5"},
    };
    for (const Case& c : cases) {
        QmString t;
        c.append(t);
        EXPECT_EQ(std::string(t.GetCString()), c.text);
    }

    QmString huge;
    // The 68 characters of this number exceed the 63 that a new string has room for, so formatting
    // a double must cope with growth as well.
    huge.Append(1e61);
    const std::string text = huge.GetCString();
    EXPECT_EQ(text.size(), 61u + 7u);  // the double nearest 1e61 has 61 digits
    EXPECT_EQ(text.substr(text.size() - 7), ".000000");

    // Append refuses a null pointer, unlike construction and assignment, which take it as empty
    // text.
    Failure f = FailureOf([] { QmString().Append(static_cast<const char*>(nullptr)); });
    EXPECT_EQ(f.message, "null pointer: pString");
    EXPECT_EQ(f.callpath, "Append(char *) of QmString");
}

TEST(QmString, Printf)
{
    QmString s("abc");
    s.printf("%s-%d", "x", 5);
    EXPECT_EQ(s, "x-5");
    // Both arguments point at the text being replaced, so the result has to be complete before the
    // old text is overwritten.
    s.printf("%s|%s", s.GetCString(), s.GetCString());  // arguments from its own text
    EXPECT_EQ(s, "x-5|x-5");
    const std::string longText(500, 'L');
    s.printf("<%s>", longText.c_str());
    EXPECT_EQ(std::string(s.GetCString()), "<" + longText + ">");
    // 503 / 32 is 15, so the capacity is 32 * 16 = 512.
    EXPECT_EQ(s.GetCapacity(), 512u);  // grown for the 502 characters and their terminator
    // A percent sign in an argument is text, not format.
    s.printf("%s", "100%d");
    EXPECT_EQ(s, "100%d");

    // A text the formatter cannot produce (a wide character without a narrow form in the C
    // locale) raises and leaves the string as it was.
    const wchar_t wide[] = {0x100, 0};
    Failure f = FailureOf([&] { s.printf("%ls", wide); });
    // The message quotes the format string, not the argument that could not be converted.
    EXPECT_EQ(f.message, "error encountered in call to 'vsnprintf' with format string, \"%ls\".");
    EXPECT_EQ(f.callpath, "vprintf() of QmString\r\nprintf() of QmString");
    EXPECT_EQ(s, "100%d");
}

TEST(QmString, RefusedBlockSizeLeavesTheStringUsable)
{
    QmString s("abc");
    // The size check in ResizeStringBuffer raises and Init adds its own name to the call path. The
    // append afterwards must still find "abc": 3 + 100 = 103.
    Failure f = FailureOf([&] { s.Init(0); });
    EXPECT_EQ(f.message, "lNewLength, value=0, must be greater than 0.");
    EXPECT_EQ(f.callpath, "ResizeStringBuffer() of QmString\r\nInit() of QmString");
    s.Append(std::string(100, 'd').c_str());
    EXPECT_EQ(s.GetLength(), 103u);
}

TEST(QmString, CharacterAccess)
{
    QmString s("abc");
    EXPECT_EQ(s.GetCharAt(2), 'c');
    // The subscript operator accepts the index of the terminator, so its range is [0, 3], while
    // GetCharAt stops at the last character, [0, 2]. It also returns a reference that can be
    // written through.
    EXPECT_EQ(s[3], '\0');
    s[0] = 'A';
    EXPECT_EQ(s, "Abc");

    Failure at = FailureOf([&] { s.GetCharAt(3); });
    EXPECT_EQ(at.message, "index (value=3) is out of range, [0, 2]");
    EXPECT_EQ(at.callpath, "GetCharAt of QmString");
    Failure sub = FailureOf([&] { s[4]; });
    EXPECT_EQ(sub.message, "index (value=4) is out of range, [0, 3]");
    EXPECT_EQ(sub.callpath, "operator[] of QmString");
}

TEST(QmString, Substrings)
{
    const QmString s("abcdef");
    // A length of -1 means up to the end of the string.
    EXPECT_EQ(s.GetSubstring(3, -1), "def");
    EXPECT_EQ(s.GetSubstring(1, 2), "bc");
    // A start equal to the length is valid as long as nothing is taken from there.
    EXPECT_TRUE(s.GetSubstring(6, 0).IsEmpty());
    EXPECT_EQ(s.GetSubstring(0, 6), "abcdef");
    // Even a one-character substring gets the capacity of its source.
    EXPECT_EQ(s.GetSubstring(2, 1).GetCapacity(), s.GetCapacity());

    Failure start = FailureOf([&] { s.GetSubstring(7, 0); });
    EXPECT_EQ(start.message, "lStart (value=7) must not be greater than GetLength (value=6)");
    EXPECT_EQ(start.callpath, "GetSubstring() of QmString");
    // From position 2 only 6 - 2 = 4 characters remain, so 5 is refused instead of being cut
    // short.
    Failure length = FailureOf([&] { s.GetSubstring(2, 5); });
    EXPECT_EQ(length.message, "Substring length (value=5) must be less than or equal to GetLength "
                              "(value=6) minus lStart (value=2).");
    EXPECT_EQ(length.callpath, "GetSubstring() of QmString");
}

TEST(QmString, Find)
{
    const QmString s("banana");
    struct Case {
        const char* sought;
        QmULong start;
        bool last;
        QmLong expected;
    };
    // In "banana", "ana" occurs at 1 and, overlapping, at 3; the search for the last one must find
    // 3. A start equal to the length is allowed and finds nothing for "x". Empty text matches at
    // the start position, or at the length when the last match is wanted.
    const Case cases[] = {
        {"a", 0, false, 1},   {"a", 0, true, 5},   {"ana", 0, true, 3},
        {"ana", 2, false, 3}, {"x", 6, false, -1}, {"nab", 0, true, -1},
        {"", 2, false, 2},    {"", 0, true, 6},    {"banana", 0, true, 0},
    };
    // The inputs are streamed so that a failing row can be identified.
    for (const Case& c : cases)
        EXPECT_EQ(s.Find(c.sought, c.start, c.last), c.expected)
            << c.sought << " " << c.start << " " << c.last;
    EXPECT_EQ(s.Find('n', 0, true), 4);
    EXPECT_EQ(s.Find(QmString("nan")), 2);

    Failure past = FailureOf([&] { s.Find("x", 7, false); });
    EXPECT_EQ(past.message, "lStart (value=7) is past end of string (length=6)");
    EXPECT_EQ(past.callpath, "Find() of QmString");
    Failure null = FailureOf([&] { s.Find(static_cast<const char*>(nullptr)); });
    EXPECT_EQ(null.message, "null pointer: sString");
}

TEST(QmString, BeginsAndEndsWith)
{
    const QmString s("report.txt");
    EXPECT_TRUE(s.BeginsWith(""));
    EXPECT_TRUE(s.BeginsWith("rep"));
    // Text longer than the string must give false. For EndsWith, comparing from length 10 minus 12
    // would begin before the buffer.
    EXPECT_FALSE(s.BeginsWith("report.txt!"));
    EXPECT_TRUE(s.EndsWith(".txt"));
    EXPECT_FALSE(s.EndsWith("a report.txt"));
    EXPECT_TRUE(s.EndsWith('t'));
    EXPECT_FALSE(s.EndsWith('x'));
    EXPECT_EQ(FailureOf([&] { s.BeginsWith(nullptr); }).callpath, "BeginsWith() of QmString");
    EXPECT_EQ(FailureOf([&] { s.EndsWith(nullptr); }).message, "null pointer: sString");
}

TEST(QmString, Editing)
{
    struct Case {
        std::function<void(QmString&)> edit;
        const char* text;
    };
    // The last argument of Replace chooses between every match and the first one. Inserted text is
    // not searched again, otherwise "a" to "aa" would never finish; an empty original changes
    // nothing. The Insert from offset 4 passes "na" out of the string's own buffer, which the edit
    // itself shifts. MakeUpper leaves the byte E9 alone.
    const Case cases[] = {
        {[](QmString& t) { t.Replace("a", "aa", true); }, "baanaanaa"},
        {[](QmString& t) { t.Replace("an", "", false); }, "bana"},
        {[](QmString& t) { t.Replace("x", "y", true); }, "banana"},
        {[](QmString& t) { t.Replace("", "y", true); }, "banana"},
        {[](QmString& t) { t.Replace("banana", "b", true); }, "b"},
        {[](QmString& t) { t.Remove(2, 0); }, "banana"},
        {[](QmString& t) { t.Remove(1, 5); }, "b"},
        {[](QmString& t) { t.Insert("XY", 0); }, "XYbanana"},
        {[](QmString& t) { t.Insert("XY", 6); }, "bananaXY"},
        {[](QmString& t) { t.Insert(t.GetCString() + 4, 2); }, "bananana"},
        {[](QmString& t) { t.Truncate(6); }, "banana"},
        {[](QmString& t) { t.Truncate(3); }, "ban"},
        {[](QmString& t) {
             t.Append(" \t");
             t.Deblank();
         },
         "banana"},
        {[](QmString& t) {
             t.Append("\xE9");
             t.MakeUpper();
         },
         "BANANA\xE9"},
    };
    for (const Case& c : cases) {
        QmString t("banana");
        c.edit(t);
        EXPECT_EQ(std::string(t.GetCString()), c.text);
    }

    QmString grow(std::string(60, 'i').c_str());
    grow.Insert("0123456789", 30);
    EXPECT_EQ(std::string(grow.GetCString()),
              std::string(30, 'i') + "0123456789" + std::string(30, 'i'));
    // 74 / 32 is 2, so the capacity is 32 * 3 = 96. Append reaches 160 for the same lengths
    // because it adds its 64 to the old capacity.
    EXPECT_EQ(grow.GetCapacity(), 96u);  // grown for 10 + 64

    QmString s("banana");
    struct Bad {
        std::function<void()> edit;
        const char* message;
        const char* callpath;
    };
    // Each row goes just beyond a limit or passes null. Remove(4, 3), for example, would need 7
    // characters of 6. All rows work on the same s, so the check after the loop shows that none of
    // them changed it.
    const Bad bad[] = {
        {[&] { s.Remove(4, 3); },
         "Cannot remove 3 characters starting at position 4 from string of length 6.",
         "Remove() of QmString"},
        {[&] { s.Truncate(7); },
         "ulLength (value=7) must not be greater than string length (value=6).",
         "Truncate() of QmString"},
        {[&] { s.Insert("x", 7); }, "lPosition (value=7) is invalid for string of length=6.",
         "Insert() of QmString"},
        {[&] { s.Insert(nullptr, 0); }, "null pointer: pString", "Insert() of QmString"},
        {[&] { s.Replace(nullptr, "x", true); }, "null pointer: sOriginal",
         "Replace() of QmString"},
        {[&] { s.Replace("a", nullptr, true); }, "null pointer: sReplace", "Replace() of QmString"},
    };
    for (const Bad& b : bad) {
        Failure f = FailureOf(b.edit);
        EXPECT_EQ(f.message, b.message);
        EXPECT_EQ(f.callpath, b.callpath);
    }
    EXPECT_EQ(s, "banana");
}

#if !defined(__SANITIZE_ADDRESS__)
// An address-space limit makes the growth fail for real; a sanitizer's allocator would abort
// instead of failing, so this runs only in plain builds.
TEST(QmString, FailedGrowthKeepsTheTextAndNamesEachHandler)
{
    // The 64 MiB text is allocated before the fork, so the child already has it when the limit
    // takes effect.
    const std::string text(64u << 20, 't');
    // The limit applies to a whole process and is not lifted again, so it is set in a child to
    // spare the other tests.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        QmString s("keep");
        long pages = 0;
        // The first field of statm is the total size of the process in pages. If it cannot be
        // read, no sensible limit can be computed and the child exits with 3.
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        if (pages <= 0)
            _exit(3);
        rlimit limit{};
        // Leaves 16 MiB above the current size: enough for the small strings of the checks below,
        // too little for a buffer of 64 MiB.
        limit.rlim_cur = limit.rlim_max =
            static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (16u << 20);
        setrlimit(RLIMIT_AS, &limit);
        // 67108864 + 64 + 1 rounds up to 67108960 bytes, the figure the message must name.
        const unsigned long target = 32 * ((text.size() + 64 + 1) / 32 + 1);
        char expected[128];
        std::snprintf(expected, sizeof expected,
                      "Could not reallocate chunk - tried to allocate %lu bytes.", target);
        // Exit codes: 1 if the insert raised nothing, 2 if the error or the string differs from
        // what is expected, 0 if both are right.
        int code = 1;
        try {
            s.Insert(text.c_str(), 2);
        } catch (QmMemoryException& e) {
            // The chunk, the resize and the insert each add their name, innermost first. Text and
            // capacity must be as they were before the attempt.
            const bool ok = std::string(e.GetErrorMessage()) == expected &&
                            std::string(e.GetCallpath()) ==
                                "Resize() of QmResizableChunk\r\nResizeStringBuffer() of "
                                "QmString\r\nInsert() of QmString" &&
                            s == "keep" && s.GetCapacity() == 64u;
            code = ok ? 0 : 2;
        }
        // _exit ends the child without running exit handlers or flushing output buffers inherited
        // from the parent.
        _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // The exit status has meaning only if the child ended normally and not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

TEST(QmString, Comparison)
{
    EXPECT_TRUE(QmString("abc") == QmString("abc"));
    EXPECT_FALSE(QmString("abc") == "ABC");
    // A null pointer does not equal the empty string, although a string built from null is empty.
    EXPECT_FALSE(QmString("") == static_cast<const char*>(nullptr));
    // Ordering treats bytes as unsigned: E9 is 233 and sorts after 'z' at 122. As a signed char it
    // would be negative and sort first.
    EXPECT_TRUE(QmString("z") < QmString("\xE9"));
    EXPECT_FALSE(QmString("\xE9") < QmString("z"));
    // A proper prefix sorts before the longer text, and equal texts are not less than each other.
    EXPECT_TRUE(QmString("ab") < QmString("abc"));
    EXPECT_FALSE(QmString("abc") < QmString("abc"));
}

TEST(QmDeblank, RemovesControlAndBlankBytesOnly)
{
    struct Case {
        const char* text;
        bool leading;
        bool trailing;
        const char* expected;
    };
    // The flags select which end is trimmed; the blank between x and y stays in every case. Bytes
    // such as A0 and FF are not blanks, even though they are negative where char is signed.
    const Case cases[] = {
        {" \tx y\r\n", true, true, "x y"},
        {" \tx y\r\n", true, false, "x y\r\n"},
        {" \tx y\r\n", false, true, " \tx y"},
        {"   ", true, true, ""},
        {"", true, true, ""},
        {"\xE9 a \xE9", true, true, "\xE9 a \xE9"},
        {" \xA0\xFF ", true, true, "\xA0\xFF"},
    };
    for (const Case& c : cases) {
        // The function edits its argument, so each literal is copied into a writable buffer first.
        char buffer[32];
        std::strcpy(buffer, c.text);
        // The returned pointer is the buffer itself, even when leading blanks go: the text moves
        // to the front.
        EXPECT_EQ(QmDeblank(buffer, c.leading, c.trailing), buffer);
        EXPECT_STREQ(buffer, c.expected);
    }
    try {
        QmDeblank(nullptr, true, true);
        FAIL();
    } catch (QmException& e) {
        EXPECT_STREQ(e.GetErrorMessage(), "null pointer: sString");
        EXPECT_STREQ(e.GetSourceClass(), "QmDeblank");
    }
}

TEST(QmPadLeft, AndPrependTextShiftTheBuffer)
{
    char buffer[16] = "42";
    // The last argument is the number of characters to add, not the final width: 3 turns "42" into
    // "00042", and 0 adds none.
    EXPECT_STREQ(QmPadLeft(buffer, '0', 3), "00042");
    EXPECT_STREQ(QmPadLeft(buffer, '0', 0), "00042");
    // Each call continues from the previous result. The longest, "n=00042", takes 8 bytes with its
    // terminator, within the 16 of the buffer.
    EXPECT_STREQ(QmPrependText(buffer, "n="), "n=00042");
    EXPECT_STREQ(QmPrependText(buffer, ""), "n=00042");
}
