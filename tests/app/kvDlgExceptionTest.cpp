/*
 * Builds exceptions of a chosen level, hands them to the exception dialog and checks what the user
 * would see, print or mail. Raised supplies the same error and callpath to nearly all tests, so
 * the expected texts differ mainly by level and by support address. The address, the mail client
 * and the default printer are state shared by the whole process: a test sets them before it builds
 * the dialog or clicks, and puts them back afterwards. Message boxes and dialogs that the code
 * opens are read back from a ModalScript, declared first in each test.
 */
#include "app/kvDlgException.h"

#include "AppTestSupport.h"
#include "LibraryEnvironment.h"
#include "foundation/QmException.h"
#include "platform/qt/UiMail.h"
#include "platform/qt/UiPrinter.h"
#include "support/TestDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <vector>

#include <QApplication>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>

namespace {

// The level picks the dialog's layout, while the text and callpath stay the same, so one set of
// expected strings serves all levels.
QmException Raised(int level)
{
    // The %d takes the last argument, 7, not the level before it, which gives "index (value=7) is
    // out of range".
    QmException e("index (value=%d) is out of range", "QmString", level, 7);
    // Calls are added from the innermost outwards, and the dialog lists them in that order, one
    // "routine of class" line for each.
    e.AddCallpath("GetSubstring()", "QmString");
    e.AddCallpath("FillFieldValues()", "TForm1");
    e.AddCallpath("RecodeRecord()", "TForm1");
    return e;
}

// Sets the support address for one test and restores it when the scope ends. Declare it before the
// dialog: the banner is already expected in the text right after construction, and locals are
// destroyed in reverse order, so the dialog is gone before the address changes back.
struct AddressScope {
    explicit AddressScope(const std::string& address) : previous(TechnicalSupportAddress())
    {
        // The initializer has already copied the old address into previous, so this assignment
        // through the returned reference cannot lose it.
        TechnicalSupportAddress() = address;
    }
    ~AddressScope() { TechnicalSupportAddress() = previous; }
    std::string previous;
};

// Expected text in front of the message when a support address is set. Its five lines all end in
// CRLF, so the message starts on a sixth line of its own.
const char* const kBanner =
    ".........\r\n"
    "Please contact technical support with the following information. You can\r\n"
    "email the information directly to technical support by clicking the email\r\n"
    "button .\r\n"
    ".........\r\n";

// Levels 0 and 2 share one layout with all buttons, level 1 keeps Print but drops Email and More,
// and level 3 leaves just OK. The second constructor argument is null in the loop, so the lead
// text comes from the level.
TEST(TBdlgException, LayoutByAlarmLevel)
{
    ModalScript script;
    AddressScope address("support@example.org");
    struct Case {
        int level;
        const char* caption;
        UiStockIcon icon;
        bool print, email, more;
        const char* lead;
    };
    const Case cases[] = {
        {0, "Exception!!", UI_ICON_ERROR, true, true, true,
         "An unexpected exception occurred in the program.\r\nPlease contact technical support "
         "with the following information: "},
        {1, "Warning!", UI_ICON_WARNING, true, false, false,
         "A potential problem has developed : "},
        {2, "Exception!!", UI_ICON_ERROR, true, true, true,
         "An unexpected exception occurred in the program.\r\nPlease contact technical support "
         "with the following information: "},
        {3, "Notification", UI_ICON_INFORMATION, false, false, false, "For your information :"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        QmException e = Raised(c.level);
        TBdlgException dialog(nullptr, nullptr, e);
        EXPECT_EQ(dialog.Caption(), c.caption);
        EXPECT_EQ(dialog.imgAlarmLevelImage->StockIcon(), c.icon);
        EXPECT_EQ(dialog.btnPrint->IsVisible(), c.print);
        EXPECT_EQ(dialog.btnEmail->IsVisible(), c.email);
        EXPECT_EQ(dialog.btnMoreLess->IsVisible(), c.more);
        EXPECT_TRUE(dialog.btnOK->IsVisible());
        EXPECT_EQ(dialog.rteAlarmLevelInfo->Text(), c.lead);
        // Hidden is not disabled: levels 1 and 3 keep the banner.
        EXPECT_EQ(dialog.rteUserInfo->Text(),
                  std::string(kBanner) + "index (value=7) is out of range");
        EXPECT_EQ(dialog.rteExtendedInfo->Text(),
                  "Callpath:\r\nGetSubstring() of QmString\r\nFillFieldValues() of "
                  "TForm1\r\nRecodeRecord() of TForm1");
    }
    QmException e = Raised(0);
    // A lead text passed by the caller replaces the one chosen by level, here the long text of
    // level 0.
    TBdlgException lead(nullptr, "Given lead", e);
    EXPECT_EQ(lead.rteAlarmLevelInfo->Text(), "Given lead");
}

// Pins positions and sizes in pixels. The numbers depend on one another: the buttons end at 392 +
// 75 = 467, 8 short of the client width of 475, and the extended box ends at 216 + 145 = 361, 8
// short of the amplified height of 369.
TEST(TBdlgException, DesignedDialog)
{
    ModalScript script;
    QmException e = Raised(0);
    TBdlgException dialog(nullptr, nullptr, e);
    struct Case {
        UiControl* control;
        int left, top, width, height;
        const char* hint;
    };
    const Case cases[] = {
        {dialog.imgAlarmLevelImage, 8, 8, 49, 49, ""},
        {dialog.rteAlarmLevelInfo, 72, 8, 393, 41, ""},
        {dialog.rteUserInfo, 8, 56, 369, 145, ""},
        {dialog.rteExtendedInfo, 8, 216, 369, 145, ""},
        {dialog.btnOK, 392, 56, 75, 25, ""},
        {dialog.btnPrint, 392, 96, 75, 25, "Press here to print out this exception."},
        {dialog.btnEmail, 392, 136, 75, 25,
         "Press here to email this exception to technical support."},
        {dialog.btnMoreLess, 392, 176, 75, 25,
         "Press here to see more or les about the exception."},
        {dialog.Bevel1, 0, 206, 483, 5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control->Name());
        EXPECT_EQ(c.control->Left(), c.left);
        EXPECT_EQ(c.control->Top(), c.top);
        EXPECT_EQ(c.control->Width(), c.width);
        EXPECT_EQ(c.control->Height(), c.height);
        EXPECT_EQ(c.control->Hint(), c.hint);
    }
    EXPECT_EQ(dialog.btnOK->Caption(), "OK");
    EXPECT_EQ(dialog.btnPrint->Caption(), "Print");
    EXPECT_EQ(dialog.btnEmail->Caption(), "Email");
    EXPECT_TRUE(dialog.btnOK->IsCancel());
    EXPECT_EQ(dialog.btnOK->ModalResult(), UI_ID_OK);
    for (UiRichEdit* edit : {dialog.rteAlarmLevelInfo, dialog.rteUserInfo, dialog.rteExtendedInfo})
        EXPECT_TRUE(edit->IsReadOnly()) << edit->Name();
    EXPECT_FALSE(dialog.rteAlarmLevelInfo->IsEnabled());
}

// Each line of the support banner, and the lead text, is set on one line of its box.
TEST(TBdlgException, BannerLinesDoNotWrap)
{
    ModalScript script;
    AddressScope address("support@example.org");
    QmException e = Raised(0);
    TBdlgException dialog(nullptr, nullptr, e);
    // Line counts exist once Qt has laid the text out, so the dialog is shown and pending events
    // are processed before anything is measured. Show does not block, unlike a modal run.
    dialog.Show();
    QApplication::processEvents();
    // A text block is one paragraph, and its layout counts the visual lines it takes up, so a
    // count above 1 means the paragraph wrapped.
    auto lineCounts = [](UiRichEdit* edit) {
        QTextDocument* document = static_cast<QTextEdit*>(edit->Widget())->document();
        std::vector<int> counts;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            counts.push_back(block.layout()->lineCount());
        return counts;
    };
    const std::vector<int> user = lineCounts(dialog.rteUserInfo);
    // Five banner lines plus the message. The loop below stops at five because the message itself
    // may be of any length and is free to wrap.
    ASSERT_EQ(user.size(), 6u);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(user[i], 1) << dialog.rteUserInfo->Lines()[i];
    for (int count : lineCounts(dialog.rteAlarmLevelInfo))
        EXPECT_EQ(count, 1);
    dialog.Close();
}

// With no address the Email button stays in place but cannot be pressed, and the user text is the
// bare message.
TEST(TBdlgException, WithoutASupportAddressEmailIsDisabledAndNoBanner)
{
    ModalScript script;
    AddressScope address("");
    QmException e = Raised(0);
    TBdlgException dialog(nullptr, nullptr, e);
    EXPECT_TRUE(dialog.btnEmail->IsVisible());
    EXPECT_FALSE(dialog.btnEmail->IsEnabled());
    EXPECT_EQ(dialog.rteUserInfo->Text(), "index (value=7) is out of range");
}

// The dialog starts abridged at a client height of 208. The extended box begins at 216 and so lies
// below the edge, but Bevel1 begins at 206 and would show two rows of pixels, so it has to be
// hidden as well.
TEST(TBdlgException, MoreAndLess)
{
    ModalScript script;
    QmException e = Raised(0);
    TBdlgException dialog(nullptr, nullptr, e);
    EXPECT_FALSE(dialog.IsAmplified());
    EXPECT_EQ(dialog.ClientHeight(), 208);
    EXPECT_EQ(dialog.ClientWidth(), 475);
    EXPECT_FALSE(dialog.rteExtendedInfo->IsEnabled());
    EXPECT_FALSE(dialog.Bevel1->IsVisible());
    EXPECT_EQ(dialog.btnMoreLess->Caption(), "More-->>");

    dialog.btnMoreLess->Click();
    EXPECT_TRUE(dialog.IsAmplified());
    EXPECT_EQ(dialog.ClientHeight(), 369);
    EXPECT_TRUE(dialog.rteExtendedInfo->IsEnabled());
    EXPECT_TRUE(dialog.Bevel1->IsVisible());
    EXPECT_EQ(dialog.btnMoreLess->Caption(), "<<--Less");
    // The second click brings the dialog back to its abridged state, which the Abridge case below
    // relies on to be refused.
    dialog.btnMoreLess->Click();
    EXPECT_EQ(dialog.ClientHeight(), 208);
    EXPECT_EQ(dialog.btnMoreLess->Caption(), "More-->>");

    struct Case {
        void (TBdlgException::*call)();
        const char* message;
        const char* callpath;
    };
    const Case cases[] = {
        {&TBdlgException::Abridge, "dialog is already abridged",
         "Abridge of TBdlgExceptionExpandable"},
    };
    for (const Case& c : cases) {
        try {
            (dialog.*c.call)();
            FAIL() << "no exception";
        } catch (QmException& raised) {
            EXPECT_STREQ(raised.GetErrorMessage(), c.message);
            EXPECT_STREQ(raised.GetCallpath(), c.callpath);
        }
    }
    // This first call must succeed, so it stands outside the try block; the repeated call is the
    // one expected to throw.
    dialog.Amplify();
    try {
        dialog.Amplify();
        FAIL() << "no exception";
    } catch (QmException& raised) {
        EXPECT_STREQ(raised.GetErrorMessage(), "dialog is already amplified");
        EXPECT_STREQ(raised.GetCallpath(), "Amplify of TBdlgExceptionExpandable");
    }
}

// A level 3 exception goes to a simple message box, recorded in requests, and leaves dialogs
// empty. A level 0 exception opens the full dialog, recorded in dialogs.
TEST(ShowExceptionDialog, NotificationIsAPlainBoxAndFailuresTheDialog)
{
    ModalScript script;
    QmException note("just so you know", "QmFile", 3);
    ShowExceptionDialog(nullptr, note, nullptr);
    ASSERT_EQ(script.requests.size(), 1u);
    EXPECT_EQ(script.requests[0].kind, UiModalRequest::MESSAGE_BOX);
    EXPECT_EQ(script.requests[0].caption, "Notify");
    EXPECT_EQ(script.requests[0].text, "just so you know");
    EXPECT_EQ(script.requests[0].flags, UI_MB_OK);
    EXPECT_TRUE(script.dialogs.empty());

    QmException failure = Raised(0);
    ShowExceptionDialog(nullptr, failure, nullptr);
    ASSERT_EQ(script.dialogs.size(), 1u);
    EXPECT_EQ(script.dialogs[0].caption, "Exception!!");
}

TEST(TBdlgException, PrintsTheReportAsOneJob)
{
    ModalScript script;
    TestDir dir;
    // The default printer is shared, so the path into this test's directory is set just for the
    // click and cleared right after it.
    UiPrinter::Default().SetOutputFile(dir.File("report.pdf"));
    QmException e = Raised(0);
    TBdlgException dialog(nullptr, nullptr, e);
    dialog.btnPrint->Click();
    UiPrinter::Default().SetOutputFile("");
    UiPrinter& printer = UiPrinter::Default();
    EXPECT_EQ(printer.LastJobName(), "Corvane -- Automated Error Message");
    // The CRLF texts of both boxes arrive split into separate job lines. No banner is expected, as
    // this test sets no address; it therefore depends on other tests restoring theirs.
    EXPECT_EQ(printer.LastJobLines(),
              (std::vector<std::string>{
                  "--User Info--", "index (value=7) is out of range", "", "", "--Extended Info--",
                  "Callpath:", "GetSubstring() of QmString", "FillFieldValues() of TForm1",
                  "RecodeRecord() of TForm1", "", "--End Of Error Message--"}));
    // Half an inch of margin on every side.
    const int left = printer.PixelsPerInchX() / 2, top = printer.PixelsPerInchY() / 2;
    // Left, top, right and bottom in printer pixels. At 600 pixels per inch, for example, the
    // margin would be 300 and the right edge the page width less 300.
    EXPECT_EQ(printer.LastJobRect(), (std::vector<int>{left, top, printer.PageWidth() - left,
                                                       printer.PageHeight() - top}));
    EXPECT_EQ(TestDir::Read(dir.File("report.pdf")).substr(0, 4), "%PDF");
    EXPECT_TRUE(script.Messages().empty());
}

// A mail client that records its arguments and exits with the code given.
std::string FakeMailer(const TestDir& dir, int exitCode)
{
    // The script writes "--" on its own line after each argument, so a body of many lines can
    // still be told from the next argument. It appends to mail.args, and the exit code in the
    // script's name keeps the two mailers apart.
    const std::string path =
        dir.Write("mailer" + std::to_string(exitCode),
                  "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n--\\n' \"$a\"; done >> '" +
                      dir.File("mail.args") + "'\nexit " + std::to_string(exitCode) + "\n");
    // The file needs the execute permission before it can be started as a program.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

TEST(TBdlgException, EmailHandsTheReportToTheMailClient)
{
    ModalScript script;
    TestDir dir;
    AddressScope address("support@example.org");
    const std::string previous = UiMailClient();
    QmException e = Raised(0);
    TBdlgException dialog(nullptr, nullptr, e);

    UiMailSetClient(FakeMailer(dir, 0));
    dialog.btnEmail->Click();
    EXPECT_TRUE(script.Messages().empty());
    EXPECT_FALSE(UiApplication::Ensure().IsHourglass());
    // Five arguments are expected: --subject, its text, --body, the report and the address. This
    // read must come before the next click, because the second mailer appends to the same file.
    EXPECT_EQ(TestDir::Read(dir.File("mail.args")),
              "--subject\n--\nCorvane -- Automated Error Message\n--\n--body\n--\n--User Info--\n" +
                  dialog.rteUserInfo->Text() + "\n\n--Extended Info--\n" +
                  dialog.rteExtendedInfo->Text() +
                  "\n--End Of Error Message--\n--\nsupport@example.org\n--\n");

    // A client that starts but exits with 4 gives the "not able to be sent" error; a client path
    // that does not exist gives the warning to open a mail program.
    UiMailSetClient(FakeMailer(dir, 4));
    dialog.btnEmail->Click();
    UiMailSetClient(dir.File("no-mail-client-here"));
    dialog.btnEmail->Click();
    // Restored before the ASSERT below, which leaves the test on failure and would otherwise keep
    // the false client set for later tests.
    UiMailSetClient(previous);
    ASSERT_EQ(script.requests.size(), 2u);
    EXPECT_EQ(script.requests[0].text, "E-mail was not able to be sent.");
    EXPECT_EQ(script.requests[0].caption, "Error!");
    EXPECT_EQ(script.requests[1].text, "You must open Outlook or Outlook Express\n before "
                                       "continuing with this email. Please try again.");
    EXPECT_EQ(script.requests[1].caption, "Warning");
    // The wait cursor must be off again after failed attempts too, not just after the successful
    // one checked earlier.
    EXPECT_FALSE(UiApplication::Ensure().IsHourglass());
}

}  // namespace
