/*
 * Raises library and standard exceptions on purpose and compares the texts, levels and fields that
 * arrive at the catching side. Nested helper functions let the catch macros add one call path
 * entry per level, and Caught turns a raising callable into a QmException that the assertions can
 * read. Further tests edit messages, mix in the platform's error text, and catch derived kinds
 * through their bases. The system error test sets the last system error itself and resets it to
 * zero, since the raising helper picks it up at the time of the call.
 */
#include "foundation/QmException.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "platform/PlatformSystem.h"
#include "support/QmCaught.h"

namespace {

// Runs f, which must raise a QmException, and returns the caught object's copy.

void Inner()
{
    // The format argument comes after the class name, so 7 fills %d and the message reads "failed
    // at 7".
    QM_TRY
    {
        GenerateException("failed at %d", "QmResizableChunk", 7);
    }
    // The macro records this level and rethrows, which is what lets the callers add their own
    // entries.
    QM_CATCH("Resize()", "QmResizableChunk")
}

// Adds the second entry to the object that Inner lets through. The message and source class stay
// those of the first raise.
void Middle()
{
    QM_TRY
    {
        Inner();
    }
    QM_CATCH("ResizeStringBuffer()", "QmString")
}

void Outer()
{
    QM_TRY
    {
        Middle();
    }
    QM_CATCH("Insert()", "QmString")
}

// Starts from an exception that is not a library one, so the handler itself has to build the
// QmException: the message comes from the standard text, the source class and first entry from the
// macro's arguments.
void ThrowsStandard()
{
    QM_TRY
    {
        throw std::runtime_error("bad thing");
    }
    QM_CATCH("Load()", "QmIniFile")
}

}  // namespace

TEST(QmException, NewExceptionHoldsEmptyTextsAndGivenLevel)
{
    // Null texts are held as empty strings, so the getters can be read without a null check.
    QmException e(nullptr, nullptr, 1);
    EXPECT_STREQ(e.GetErrorMessage(), "");
    EXPECT_STREQ(e.GetSourceClass(), "");
    EXPECT_STREQ(e.GetCallpath(), "");
    EXPECT_EQ(e.GetAlarmLevel(), 1);
}

TEST(QmException, AddCallpathJoinsEntries)
{
    QmException e;
    e.AddCallpath("Read()", "QmString");
    EXPECT_STREQ(e.GetCallpath(), "Read() of QmString");
    // The line break goes between entries, not after them, so a single entry has no trailing
    // "\r\n".
    e.AddCallpath("Init()", "QmString");
    EXPECT_STREQ(e.GetCallpath(), "Read() of QmString\r\nInit() of QmString");

    struct Case {
        const char* method;
        const char* className;
        const char* extra;
        const char* path;
    };
    // A null class name drops the " of " part, but a null method keeps it, which leaves " of
    // QmString" with its leading space. The extra text is put in parentheses at the end.
    const Case cases[] = {
        {"Read()", nullptr, nullptr, "Read()"},
        {nullptr, "QmString", nullptr, " of QmString"},
        {"Open()", "QmIO", "a.txt", "Open() of QmIO (a.txt)"},
    };
    for (const Case& c : cases) {
        // AddCallpath appends, so each case needs a fresh object to be compared on its own.
        QmException one;
        one.AddCallpath(c.method, c.className, c.extra);
        EXPECT_STREQ(one.GetCallpath(), c.path);
    }
}

TEST(QmException, HandlersAddEntriesInnermostFirstAndRethrowTheSameKind)
{
    // The innermost handler runs first: Resize() is entered by Inner, then ResizeStringBuffer() by
    // Middle, then Insert() by Outer.
    QmException e = Caught(Outer);
    EXPECT_STREQ(e.GetErrorMessage(), "failed at 7");
    EXPECT_STREQ(e.GetSourceClass(), "QmResizableChunk");
    EXPECT_STREQ(
        e.GetCallpath(),
        "Resize() of QmResizableChunk\r\nResizeStringBuffer() of QmString\r\nInsert() of QmString");
    EXPECT_EQ(e.GetAlarmLevel(), 0);

    // The kind survives the handlers: they rethrow the object, not a sliced copy.
    try {
        // The nested block sends its exception to the handler around it, which rethrows again to
        // the plain catch below, so two entries are expected.
        QM_TRY
        {
            QM_TRY
            {
                throw QmMemoryException("Out of memory");
            }
            QM_CATCH("A()", "X")
        }
        QM_CATCH("B()", "Y")
        FAIL();
    } catch (std::bad_alloc& e2) {
        // This casts from one base of the thrown object across to the other. It gives null if the
        // object lost its real type on the way.
        const QmException* qe = dynamic_cast<const QmException*>(&e2);
        ASSERT_NE(qe, nullptr);
        EXPECT_STREQ(qe->GetCallpath(), "A() of X\r\nB() of Y");
    }
}

TEST(QmException, StandardExceptionBecomesLibraryException)
{
    QmException e = Caught(ThrowsStandard);
    EXPECT_STREQ(e.GetErrorMessage(), "bad thing");
    EXPECT_STREQ(e.GetSourceClass(), "QmIniFile");
    EXPECT_STREQ(e.GetCallpath(), "Load() of QmIniFile");
    EXPECT_EQ(e.GetAlarmLevel(), 0);

    // With a null method the constructor makes no call path entry at all, even though a class name
    // is given. AddCallpath differs here, as it still writes the class part.
    QmException noMethod(std::runtime_error("x"), nullptr, "C");
    EXPECT_STREQ(noMethod.GetCallpath(), "");
    EXPECT_EQ(noMethod.GetAlarmLevel(), 0);

    // The variant with a third text places it in parentheses behind the entry, here "(key)".
    QmException extra = Caught([] {
        QM_TRY
        {
            throw std::logic_error("oops");
        }
        QM_CATCH_EX("Get()", "QmThing", "key")
    });
    EXPECT_STREQ(extra.GetErrorMessage(), "oops");
    EXPECT_STREQ(extra.GetCallpath(), "Get() of QmThing (key)");
}

TEST(QmException, MessageEditing)
{
    QmException e("Disk full", nullptr, 0);
    // The flag chooses the side: true puts the text before the message, false behind it.
    e.AddTextToMessage("Error: ", true);
    EXPECT_STREQ(e.GetMessageText(), "Error: Disk full");
    e.AddTextToMessage(" now", false);
    // A null text leaves the message as it is.
    e.AddTextToMessage(nullptr, false);
    EXPECT_STREQ(e.GetMessageText(), "Error: Disk full now");

    // Formatting may use the exception's own texts as arguments.
    e.SetErrorMessage("[%s] %d", e.GetMessageText(), 5);
    // The old message must stay readable until the new one is complete: it fills %s, and 5 fills
    // %d.
    EXPECT_STREQ(e.GetMessageText(), "[Error: Disk full now] 5");
    e.SetErrorMessage("short");
    EXPECT_STREQ(e.GetMessageText(), "short");
    e.SetErrorMessage(nullptr);
    EXPECT_STREQ(e.GetMessageText(), "");

    e.SetCallpath("a");
    e.SetCallpath(e.GetCallpath());
    EXPECT_STREQ(e.GetCallpath(), "");
    e.SetSourceClass("QmX");
    // Null clears the stored class name, and the getter then returns an empty string.
    e.SetSourceClass(nullptr);
    EXPECT_STREQ(e.GetSourceClass(), "");
}

TEST(QmException, SystemErrorTextFollowsOrPrecedesMessage)
{
    const int err = 2;
    // The expected wording is taken from the platform, so the test doesn't depend on the language
    // or text of the system message.
    const std::string text = PlatformErrorText(err);
    PlatformSetLastError(err);
    // With false the system text follows the formatted message, so the message brings its own
    // separator " -- ".
    QmException behind = Caught(
        [] { GenerateExceptionWithSystemError("Could not open %s -- ", false, "QmIO", "f"); });
    EXPECT_EQ(std::string(behind.GetErrorMessage()), "Could not open f -- " + text);
    // The last error isn't set again here, so this check also relies on its surviving the first
    // raise and catch.
    QmException before = Caught([] { GenerateExceptionWithSystemError("; oops", true, "QmIO"); });
    EXPECT_EQ(std::string(before.GetErrorMessage()), text + "; oops");
    // With a last error of zero no system text is added, and the message stays "x -- ".
    PlatformSetLastError(0);
    QmException none = Caught([] { GenerateExceptionWithSystemError("x -- ", false, "QmIO"); });
    EXPECT_STREQ(none.GetErrorMessage(), "x -- ");
}

TEST(QmException, KindsCarryLevelsAndFields)
{
    try {
        // The file name stands before the format arguments, so %s takes "header" and "data.txt"
        // goes to the file name field.
        GenerateFileException("cannot read %s", "QmIO", "data.txt", "header");
    } catch (QmFileException& e) {
        EXPECT_STREQ(e.GetErrorMessage(), "cannot read header");
        EXPECT_STREQ(e.GetFileName(), "data.txt");
        EXPECT_STREQ(e.GetSourceClass(), "QmIO");
        EXPECT_EQ(e.GetAlarmLevel(), 0);
    }
    try {
        // This message is taken literally, so its percent signs stay, and 80 becomes the record
        // length. Catching the base by reference keeps the derived type reachable for the cast
        // below.
        GenerateLRECLException("100% wrong %s%d", "TXDFile", "a.txd", 80);
    } catch (QmFileException& e) {
        auto* lrecl = dynamic_cast<QmLRECLException*>(&e);
        ASSERT_NE(lrecl, nullptr);
        EXPECT_STREQ(e.GetErrorMessage(), "100% wrong %s%d");
        EXPECT_STREQ(e.GetFileName(), "a.txd");
        EXPECT_EQ(lrecl->GetRecordLength(), 80);
    }
    try {
        // The text is again literal, and 7 is the code rather than a format argument.
        GenerateStringException("50% off %s", "QmStringFilter", 7);
    } catch (QmStringException& e) {
        EXPECT_STREQ(e.GetErrorMessage(), "50% off %s");
        EXPECT_EQ(e.GetCode(), 7);
        EXPECT_EQ(e.GetAlarmLevel(), 0);
    }
    try {
        GenerateIOStreamingException("Invalid header found", "QmInputStreamInterface", 0);
    } catch (QmIOStreamingException& e) {
        EXPECT_EQ(e.GetAlarmLevel(), 3);
        EXPECT_EQ(e.GetCode(), 0);
    }

    struct Case {
        void (*raise)();
        int level;
        const char* message;
        const char* sourceClass;
    };
    // Percent signs in the texts show which ways of raising format their message: "no %s" becomes
    // "no Seek", while the directly thrown kinds keep "%s" and "%d". Some kinds supply the source
    // class themselves, such as "QmFileRecord", and the memory exception leaves it empty.
    const Case cases[] = {
        {[] { GenerateNotImplementedError("no %s", "QmFile", "Seek"); }, 3, "no Seek", "QmFile"},
        {[] { GenerateFileCanceledException("stopped %d", "QmFile", 1); }, 3, "stopped 1",
         "QmFile"},
        {[] { GenerateIOCanceledException("copy canceled", "QmIOInterface"); }, 3, "copy canceled",
         "QmIOInterface"},
        {[] { throw QmFileException("cannot %s open", "QmIO", "f"); }, 0, "cannot %s open", "QmIO"},
        {[] { throw QmFieldNotFoundException("Name%s"); }, 0, "Name%s", "QmFileRecord"},
        {[] { throw QmFileOpenFailedException("Error in %s opening"); }, 0, "Error in %s opening",
         "QmIO"},
        {[] { throw QmStringTokenizerException("group %d", "QmStringTokenizer"); }, 0, "group %d",
         "QmStringTokenizer"},
        {[] { throw QmMemoryException("Out of memory %d"); }, 0, "Out of memory %d", ""},
    };
    for (const Case& c : cases) {
        QmException e = Caught(c.raise);
        EXPECT_EQ(e.GetAlarmLevel(), c.level) << c.message;
        EXPECT_STREQ(e.GetErrorMessage(), c.message);
        EXPECT_STREQ(e.GetSourceClass(), c.sourceClass);
    }

    // The cancel kinds are caught through their common base.
    EXPECT_THROW(GenerateFileCanceledException("x", "Y"), QmCanceledException);
    EXPECT_THROW(GenerateIOCanceledException("x", "Y"), QmCanceledException);
}

TEST(QmException, MemoryExceptionIsCaughtAsBadAlloc)
{
    try {
        throw QmMemoryException("Out of memory - tried to allocate 5 bytes.");
    } catch (std::bad_alloc& e) {
        // The standard what() text differs from the library message, so a handler that catches
        // std::bad_alloc has to cast to QmException to read the message.
        EXPECT_STRNE(e.what(), "Out of memory - tried to allocate 5 bytes.");
        const auto& qe = dynamic_cast<const QmException&>(e);
        EXPECT_STREQ(qe.GetErrorMessage(), "Out of memory - tried to allocate 5 bytes.");
    }
}
