/*
 * Drives the program's main window by clicking its buttons and checks the dialogs it raises, the
 * texts in its boxes and the bytes of the output file. The fixture enters a test directory,
 * installs a script that answers modal requests and only then builds the window, because
 * construction already reads the recode table and may show a failure. Browse clicks take file
 * names from the script's queue into the edit boxes, and Run then copies the records with six
 * recode digits appended. The script gathers its messages from all requests recorded so far, so
 * tests with several steps clear that list between them.
 */
#include "app/CorvaneForm.h"

#include "AppTestSupport.h"
#include "LibraryEnvironment.h"
#include "support/TestDir.h"

#include <gtest/gtest.h>
#include <memory>

#include <QFontMetrics>
#include <QWidget>

namespace {

// Expected both for an input whose first line has the wrong length and for an empty input box.
const char* const kBadLayout = "Input File not in NAACCR 11 Record Layout";

// A window made in a directory of its own, with a recode table unless told otherwise.
struct FormFixture : ::testing::Test {
    // Members are destroyed in reverse order, so the window goes before the script that answers
    // it, and the previous current directory returns before dir ends.
    TestDir dir;
    std::unique_ptr<CurrentDirectory> cwd;
    ModalScript script;
    std::unique_ptr<TForm1> form;

    // The order matters: the window looks for MasterCorvane.ini in the current directory while it
    // is constructed, so the directory must be current and the table written before the window is
    // made. The script is a member and therefore already answers a dialog raised by the
    // constructor.
    void Make(bool withTable = true)
    {
        cwd = std::make_unique<CurrentDirectory>(dir.Path());
        if (withTable)
            dir.Write("MasterCorvane.ini", kRecodeTable);
        form = std::make_unique<TForm1>(nullptr);
    }
    // Ends the window while its directory is still current and the modal hook is still installed.
    void TearDown() override
    {
        form.reset();
        cwd.reset();
    }
    // Browses for both files through the dialogs and presses Run.
    void Run(const std::string& input, const std::string& output)
    {
        // Assignment drops answers left over from an earlier step. The queue is served from the
        // front, so the input name must come first, matching the order of the two Browse clicks.
        script.fileAnswers = {input, output};
        form->btnBrowseInputFile->Click();
        form->btnBrowseOutputFile->Click();
        form->btnRun->Click();
    }
};

TEST_F(FormFixture, DesignedWindow)
{
    Make();
    EXPECT_EQ(form->Caption(), "ICCC Site Recode ICD-O-3");
    EXPECT_EQ(form->ClientWidth(), 545);
    EXPECT_EQ(form->ClientHeight(), 140);
    struct Case {
        UiControl* control;
        int left, top, width, height;
    };
    // Left, top, width and height of each control, relative to a client area of 545 by 140.
    const Case cases[] = {
        {form->edtInputFileName, 72, 12, 376, 21},
        {form->btnBrowseInputFile, 454, 10, 75, 24},
        {form->edtOutputFileName, 72, 42, 376, 21},
        {form->btnBrowseOutputFile, 454, 40, 75, 24},
        {form->btnInfo, 12, 80, 75, 24},
        {form->btnClose, 97, 80, 75, 24},
        {form->btnRun, 352, 80, 121, 24},
        {form->pnlWait, 168, 24, 185, 41},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control->Name());
        EXPECT_EQ(c.control->Left(), c.left);
        EXPECT_EQ(c.control->Top(), c.top);
        EXPECT_EQ(c.control->Width(), c.width);
        EXPECT_EQ(c.control->Height(), c.height);
    }
    EXPECT_EQ(form->Label1->Left(), 12);
    EXPECT_EQ(form->Label1->Top(), 16);
    EXPECT_EQ(form->Label2->Left(), 12);
    EXPECT_EQ(form->Label2->Top(), 46);
    EXPECT_EQ(form->Label1->Caption(), "Input File:");
    EXPECT_EQ(form->Label2->Caption(), "Output File:");
    EXPECT_EQ(form->pnlWait->Caption(), "Processing File ...");
    // The panel spans 168 to 353 across and 24 to 65 down, which overlaps both edit boxes (12 to
    // 33 and 42 to 63 down), so it has to stay hidden until a run.
    EXPECT_FALSE(form->pnlWait->IsVisible());
    EXPECT_TRUE(form->edtInputFileName->IsReadOnly());
    EXPECT_TRUE(form->edtOutputFileName->IsReadOnly());
    // With a usable table, construction asks for no modal dialog at all.
    EXPECT_TRUE(script.requests.empty());
}

// Smaller than designed, the window would cut off its buttons; larger is allowed.
TEST_F(FormFixture, WindowCannotBeMadeSmallerThanDesigned)
{
    Make();
    form->Show();
    QWidget* window = form->Widget();
    window->resize(200, 60);
    EXPECT_EQ(form->ClientWidth(), 545);
    EXPECT_EQ(form->ClientHeight(), 140);
    // The width is already the minimum here, so this shows that the height is held on its own: 100
    // becomes 140.
    window->resize(545, 100);
    EXPECT_EQ(form->ClientHeight(), 140);
    window->resize(700, 200);
    EXPECT_EQ(form->ClientWidth(), 700);
    EXPECT_EQ(form->ClientHeight(), 200);
    // The Browse buttons end at 454 + 75 = 529 and Run at 352 + 121 = 473, both inside the minimum
    // width of 545.
    for (UiControl* button : {form->btnBrowseInputFile, form->btnBrowseOutputFile, form->btnRun})
        EXPECT_LE(button->Left() + button->Width(), window->minimumWidth()) << button->Name();
}

// The window's font may be a stand-in for the design font: every text still fits its place.
TEST_F(FormFixture, EveryTextFitsItsDesignedPlace)
{
    Make();
    // Widths are measured in the font the window really has, so the result depends on the fonts of
    // the machine running the test.
    const QFontMetrics metrics(form->Widget()->font());
    auto textWidth = [&](const std::string& text) {
        return metrics.horizontalAdvance(QString::fromStdString(text));
    };
    // A label ends before the edit box it names.
    EXPECT_LE(form->Label1->Left() + textWidth(form->Label1->Caption()),
              form->edtInputFileName->Left());
    EXPECT_LE(form->Label2->Left() + textWidth(form->Label2->Caption()),
              form->edtOutputFileName->Left());
    // The label control itself must also end before the box, not just its text, or it would
    // overlap the box's left edge.
    EXPECT_LE(form->Label2->Left() + form->Label2->Width(), form->edtOutputFileName->Left());
    // Keeps 8 pixels free beside the caption: a button 75 wide takes a text of less than 67, Run
    // with its 121 less than 113.
    for (UiButton* button : {form->btnBrowseInputFile, form->btnBrowseOutputFile, form->btnInfo,
                             form->btnClose, form->btnRun})
        EXPECT_LT(textWidth(button->Caption()), button->Width() - 8) << button->Name();
    EXPECT_LT(textWidth(form->pnlWait->Caption()), form->pnlWait->Width() - 8);
}

TEST_F(FormFixture, MissingConfigurationShowsTheFailureThenTheWindowOpens)
{
    Make(false);
    ASSERT_EQ(script.dialogs.size(), 1u);
    const DialogSeen& shown = script.dialogs[0];
    EXPECT_EQ(shown.caption, "Exception!!");
    EXPECT_NE(shown.userInfo.find("no RangeTypes described in DescriptionSection"),
              std::string::npos);
    // The trace lists the innermost method first and ends with the constructor. Only its end is
    // compared, so whatever precedes CreateTable may change freely.
    const std::string tail = "CreateTable(ICCC ICD-O-3 Recode Table of " +
                             dir.File("MasterCorvane.ini") +
                             ") of TForm1\r\nSetup() of TForm1\r\nTForm1() of TForm1";
    // Without this check a shorter text would make the unsigned subtraction below wrap around and
    // substr throw.
    ASSERT_GE(shown.extendedInfo.size(), tail.size());
    EXPECT_EQ(shown.extendedInfo.substr(shown.extendedInfo.size() - tail.size()), tail);
    EXPECT_EQ(TestDir::Read(dir.File("MasterCorvane.ini")), "");
    EXPECT_FALSE(form->Recoder().HasTable());

    // Run without a table is refused before the output file is touched.
    const std::string in = dir.Write("in.txt", Record("C10", "9591", '3') + "\n");
    // Existing content makes an early opening for writing visible, since that would empty the
    // file.
    const std::string out = dir.Write("out.txt", "untouched");
    Run(in, out);
    EXPECT_EQ(TestDir::Read(out), "untouched");
    ASSERT_EQ(script.Messages().size(), 1u);
    EXPECT_NE(script.Messages()[0].find("No recode table"), std::string::npos);
}

TEST_F(FormFixture, BrowseForTheInputChecksTheRecordLength)
{
    Make();
    // The good line has the full 1946 characters, the bad one only 300.
    const std::string good = dir.Write("good.txt", Record("C10", "9591", '3') + "\r\n");
    const std::string bad = dir.Write("bad.txt", std::string(300, 'x') + "\n");

    script.fileAnswers = {""};  // cancelled on a new window: the empty box fails the check
    form->btnBrowseInputFile->Click();
    EXPECT_EQ(script.Messages(), std::vector<std::string>{kBadLayout});
    // A box without a caption of its own carries the application title, which ModalScript sets.
    EXPECT_EQ(script.requests.back().caption, "Corvane");

    script.requests.clear();
    script.fileAnswers = {good};
    form->btnBrowseInputFile->Click();
    EXPECT_EQ(form->edtInputFileName->Text(), good);
    EXPECT_TRUE(script.Messages().empty());
    ASSERT_EQ(script.requests.size(), 1u);
    EXPECT_EQ(script.requests[0].kind, UiModalRequest::OPEN_FILE);
    EXPECT_EQ(script.requests[0].flags, UI_OF_PATH_MUST_EXIST | UI_OF_FILE_MUST_EXIST);

    // The next dialog starts in the chosen file's folder with its name.
    script.requests.clear();
    script.fileAnswers = {bad};
    form->btnBrowseInputFile->Click();
    // The script records a request before it fills in the answer, so this is the name the dialog
    // started with, not the one chosen in it.
    EXPECT_EQ(script.requests[0].fileName, good);
    EXPECT_EQ(script.requests[0].initialDir, dir.Path().string() + "/");
    EXPECT_EQ(script.Messages(), std::vector<std::string>{kBadLayout});
    // A refused file clears the box, so the good name chosen before it does not survive.
    EXPECT_EQ(form->edtInputFileName->Text(), "");

    script.requests.clear();
    // This file does not exist yet: the save dialog demands only an existing folder, and no record
    // check follows.
    script.fileAnswers = {dir.File("out.txt")};
    form->btnBrowseOutputFile->Click();
    EXPECT_EQ(script.requests[0].kind, UiModalRequest::SAVE_FILE);
    EXPECT_EQ(script.requests[0].flags, UI_OF_PATH_MUST_EXIST | UI_OF_OVERWRITE_PROMPT);
    EXPECT_EQ(form->edtOutputFileName->Text(), dir.File("out.txt"));
    EXPECT_TRUE(script.Messages().empty());
}

TEST_F(FormFixture, RunWritesEveryRecordThenReportsCompletion)
{
    Make();
    const std::string a = Record("C10", "9591", '3'), b = Record("C71", "9382", '2');
    // The empty line after the second record counts as the end of the input, not as a third
    // record.
    const std::string in = dir.Write("in.txt", a + "\r\n" + b + "\r\n\r\n");
    const std::string out = dir.File("out.txt");
    bool panelHidden = false;
    std::string outputAtMessage;
    script.fileAnswers = {in, out};
    form->btnBrowseInputFile->Click();
    form->btnBrowseOutputFile->Click();
    // Replaces the hook only after both Browse clicks, so it sees just the requests of Run. It
    // captures the state at the moment the box appears and then passes the request on, which keeps
    // it in the script's list.
    UiSetModalHook([&](UiModalRequest& r) {
        panelHidden = !form->pnlWait->IsVisible();
        outputAtMessage = TestDir::Read(out);
        return script.Answer(r);
    });
    form->btnRun->Click();
    ASSERT_EQ(script.Messages(), std::vector<std::string>{"Process is complete."});
    EXPECT_EQ(script.requests.back().caption, "");
    EXPECT_EQ(script.requests.back().flags, UI_MB_OK);
    // The message comes after the file is complete and the panel gone.
    EXPECT_TRUE(panelHidden);
    // Record a matches the row C00-C80~9590-9599=12~5 and gets the group before the site, each as
    // three digits: 005 and 012. Record b fits the C71 row by site and histology but has behavior
    // 2, and gets 999999.
    EXPECT_EQ(outputAtMessage, a + "005012\r\n" + b + "999999\r\n");
    EXPECT_EQ(TestDir::Read(out), outputAtMessage);
}

// A Run that leaves part of its input unread says in the plain message box where and why it
// stopped instead of "Process is complete."; empty lines at the very end are the end.
TEST_F(FormFixture, RunThatLeavesInputUnreadSaysWhereAndWhy)
{
    Make();
    const std::string a = Record("C10", "9591", '3'), b = Record("C71", "9382", '2');
    const std::string in = dir.File("in.txt"), out = dir.File("out.txt");
    const std::string unread = "The input file \"" + in + "\" was not read to its end: ";
    const std::string longStop =
        unread +
        "reading stopped at record 2, which is longer than 1946 characters. Its first 1946 "
        "characters were written as a record; the rest of it and whatever follows it were not "
        "read. 2 records were written.";
    // Output lines end in CR LF even where the input has a bare LF.
    const std::string firstTwo = a + "005012\r\n" + b + "999999\r\n";
    struct Case {
        const char* name;
        std::string input, output, message;
    };
    const Case cases[] = {
        {"1947 characters", a + "\n" + b + "x\n" + a + "\n", firstTwo, longStop},
        {"a line of 3 MB", a + "\n" + b + std::string(3 << 20, 'y') + "\n" + a + "\n", firstTwo,
         longStop},
        {"longer last line", a + "\r\n" + b + "x", firstTwo, longStop},
        {"empty line, then a record", a + "\n\n" + b + "\n", a + "005012\r\n",
         unread + "reading stopped at record 2, an empty line. The lines after it were not read. "
                  "1 record was written."},
        {"empty lines, then blanks", a + "\n" + b + "\r\n\r\n\n   ", firstTwo,
         unread + "reading stopped at record 3, an empty line. The lines after it were not read. "
                  "2 records were written."},
        {"empty lines at the end", a + "\n" + b + "\r\n\r\n\n\r\n", firstTwo,
         "Process is complete."},
        {"one empty line at the end", a + "\n" + b + "\n\n", firstTwo, "Process is complete."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.Write("in.txt", c.input);
        script.requests.clear();
        // Each input begins with a proper record, so Browse accepts it although a later line is
        // bad; the single message expected below therefore comes from Run.
        Run(in, out);
        EXPECT_TRUE(script.dialogs.empty());
        ASSERT_EQ(script.Messages(), std::vector<std::string>{c.message});
        // The stop is told in the window's plain box, titled with the program's name.
        if (c.message != "Process is complete.") {
            EXPECT_EQ(script.requests.back().caption, "Corvane");
        }
        EXPECT_FALSE(form->pnlWait->IsVisible());
        EXPECT_EQ(TestDir::Read(out), c.output);
    }
}

TEST_F(FormFixture, RunRefusals)
{
    Make();
    const std::string in = dir.Write("in.txt", Record("C10", "9591", '3') + "\n");
    // Pressed before any Browse, while both boxes are still empty.
    form->btnRun->Click();
    EXPECT_EQ(script.Messages(), std::vector<std::string>{"Please fill in all edit boxes."});
    EXPECT_EQ(script.requests.back().caption, "Error");

    // The input chosen as output is refused before it is emptied.
    script.requests.clear();
    // The same file under another spelling of its path.
    for (const std::string& output : {in, (dir.Path() / "." / "in.txt").string()}) {
        // Joining paths does not remove the "." part, so the second name differs as text and a
        // plain string comparison would miss that it is the same file.
        SCOPED_TRACE(output);
        script.requests.clear();
        Run(in, output);
        ASSERT_EQ(script.Messages().size(), 1u);
        EXPECT_EQ(script.Messages()[0], "The output file must not be the input file.");
        // Opening the input for writing would have emptied it, so its content proves that the
        // refusal came first.
        EXPECT_EQ(TestDir::Read(in), Record("C10", "9591", '3') + "\n");
    }
}

TEST_F(FormFixture, FailuresDuringARunShowTheDialogAndNoCompletion)
{
    Make();
    const std::string a = Record("C10", "9591", '3');
    // The first line has the proper length, so Browse accepts the file. Record 2 has 300
    // characters, but the four of the histology start at 300, where 300 - 300 = 0 are left.
    const std::string in = dir.Write("in.txt", a + "\n" + std::string(300, 's') + "\n" + a + "\n");
    const std::string out = dir.File("out.txt");
    Run(in, out);
    ASSERT_EQ(script.dialogs.size(), 1u);
    const std::string tail =
        "FillFieldValues() of TForm1\r\nRecodeRecord() of TForm1\r\nOnRunClick() of TForm1\r\n"
        "btnRunClick() of TForm1";
    const std::string& path = script.dialogs[0].extendedInfo;
    ASSERT_GE(path.size(), tail.size());
    EXPECT_EQ(path.substr(path.size() - tail.size()), tail);
    // The message's first line names the record and the file.
    EXPECT_NE(script.dialogs[0].userInfo.find(
                  "Record 2 of the input file \"" + in +
                  "\" is too short for its fields\r\nSubstring length (value=4) must be less "
                  "than or equal to GetLength (value=300) minus lStart (value=300)."),
              std::string::npos)
        << script.dialogs[0].userInfo;
    EXPECT_TRUE(script.Messages().empty());
    EXPECT_FALSE(form->pnlWait->IsVisible());
    // Records written before the failure stay in the output; nothing of record 2 or the good
    // record after it is added.
    EXPECT_EQ(TestDir::Read(out), a + "005012\r\n");

    // An output file that cannot be made is reported, never followed by completion.
    script.requests.clear();
    // Dialogs are kept in a list of their own, so clearing the requests alone would leave the
    // first failure counted.
    script.dialogs.clear();
    // The folder "missing" does not exist. The script returns the name anyway, and it is Run that
    // finds the file cannot be opened.
    script.fileAnswers = {in, dir.File("missing/out.txt")};
    form->btnBrowseInputFile->Click();
    form->btnBrowseOutputFile->Click();
    form->btnRun->Click();
    ASSERT_EQ(script.dialogs.size(), 1u);
    EXPECT_NE(script.dialogs[0].userInfo.find("Could not open the output file"), std::string::npos);
    EXPECT_TRUE(script.Messages().empty());
}

TEST_F(FormFixture, InfoAndClose)
{
    Make();
    form->btnInfo->Click();
    ASSERT_EQ(script.Messages().size(), 1u);
    EXPECT_EQ(script.Messages()[0], "This program takes an input file with records in NAACCR "
                                    "Version 11 Record Layout, computes ICCC "
                                    "ICD-O-3 Site Recode, and outputs each record to a new file "
                                    "with the recode appended to the end "
                                    "of each record.");
    // Shown first, so that the later check observes a change made by Close and not a window that
    // was never visible.
    form->Show();
    EXPECT_TRUE(form->IsShowing());
    form->btnClose->Click();
    EXPECT_FALSE(form->IsShowing());
}

}  // namespace
