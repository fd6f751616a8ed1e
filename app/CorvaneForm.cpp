/*
 * Lets the user choose an input and an output file, then runs the recoder over them and reports
 * how the run ended. Button lambdas call the btn...Click handlers, and the ones that do file work
 * pass it to an On...Click method and show any QmException that comes back. The two edit boxes are
 * the only state the Browse and Run steps share: Browse fills them and Run reads them. The recode
 * table is built once, in the constructor, and Run refuses to start without it.
 */
#include "app/CorvaneForm.h"

#include "app/kvDlgException.h"
#include "foundation/QmException.h"
#include "foundation/QmFileName.h"
#include "platform/PlatformTextStream.h"
#include "platform/qt/UiApplication.h"
#include "platform/qt/UiDialogs.h"

TForm1* Form1 = nullptr;

namespace {
const char* const kClass = "TForm1";

// Starts the dialog on the file a box names, in that file's folder.
void StartAt(UiFileDialog& dialog, const std::string& current)
{
    // The name is set even when the box is empty; only the folder depends on there being a name to
    // take it from.
    dialog.SetFileName(current);
    if (!current.empty()) {
        QmFileName name(current.c_str());
        dialog.SetInitialDir(name.GetLocation());
    }
}

// What a Run that left part of its input unread tells the user instead of its completion.
QmString IncompleteRunText(const char* inputFile, const CorvaneRecoder::RunEnd& end)
{
    // The two early stops count differently. With four good records, an empty fifth line gives
    // "record 5" and "4 records were written."; an overlong fifth line also gives "record 5" but
    // "5 records were written.", since its beginning was written too.
    QmString text("The input file \"");
    text << inputFile << "\" was not read to its end: reading stopped at record " << end.stopRecord;
    if (end.reason == CorvaneRecoder::RunEnd::LONG_LINE)
        text << ", which is longer than " << CorvaneRecoder::NaaccrRecordLength
             << " characters. Its first " << CorvaneRecoder::NaaccrRecordLength
             << " characters were written as a record; the rest of it and whatever follows it "
                "were not read. ";
    else
        text << ", an empty line. The lines after it were not read. ";
    text << end.written << (end.written == 1 ? " record was written." : " records were written.");
    return text;
}
}  // namespace

TForm1::TForm1(UiForm* Owner) : UiForm(Owner)
{
    SetCaption("ICCC Site Recode ICD-O-3");
    SetClientSize(545, 140);
    // Smaller, the window would cut off its buttons.
    SetMinimumClientSize(545, 140);
    SetFont("MS Sans Serif", -11);
    SetPosition(SCREEN_CENTER);

    btnBrowseInputFile = AddButton("btnBrowseInputFile", 454, 10, 75, 24, "Browse...");
    btnBrowseOutputFile = AddButton("btnBrowseOutputFile", 454, 40, 75, 24, "Browse...");
    btnClose = AddButton("btnClose", 97, 80, 75, 24, "Close");
    btnRun = AddButton("btnRun", 352, 80, 121, 24, "Run");
    edtInputFileName = AddEdit("edtInputFileName", 72, 12, 376, 21);
    edtOutputFileName = AddEdit("edtOutputFileName", 72, 42, 376, 21);
    Label1 = AddLabel("Label1", 12, 16, "Input File:");
    Label2 = AddLabel("Label2", 12, 46, "Output File:");
    btnInfo = AddButton("btnInfo", 12, 80, 75, 24, "Info");
    pnlWait = AddPanel("pnlWait", 168, 24, 185, 41, "Processing File ...");
    pnlWait->SetVisible(false);
    // Read-only boxes keep typed names out, so an input name gets here through Browse and its
    // record length check.
    edtInputFileName->SetReadOnly(true);
    edtOutputFileName->SetReadOnly(true);

    btnBrowseInputFile->SetOnClick([this] { btnBrowseInputFileClick(btnBrowseInputFile); });
    btnBrowseOutputFile->SetOnClick([this] { btnBrowseOutputFileClick(btnBrowseOutputFile); });
    btnRun->SetOnClick([this] { btnRunClick(btnRun); });
    btnClose->SetOnClick([this] { btnCloseClick(btnClose); });
    btnInfo->SetOnClick([this] { btnInfoClick(btnInfo); });

    // Setup comes last so that the controls exist if a failure has to be shown over this window.
    // The exception stops here and the window stays open; if the table was not built, Run answers
    // with its own message.
    try {
        Setup();
    } catch (QmException& e) {
        ShowFailure(e, "TForm1()");
    } catch (std::exception& e) {
        // ShowFailure takes only a QmException, so a standard exception is wrapped first.
        QmException made(e, nullptr, kClass);
        ShowFailure(made, "TForm1()");
    }
}

TForm1::~TForm1()
{
    // The global is cleared only if it names this window, so destroying another instance leaves it
    // alone.
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::ShowFailure(QmException& e, const char* entry)
{
    // The entry point is added before the dialog opens, so the call path shown includes it.
    e.AddCallpath(entry, kClass);
    ShowExceptionDialog(this, e, nullptr);
}

void TForm1::Setup()
{
    recoder.Setup();
}

void TForm1::OnBrowseInputFileClick()
{
    QM_TRY
    {
        UiFileDialog dialog(this, UiFileDialog::OPEN);
        dialog.AddOptions(UI_OF_PATH_MUST_EXIST | UI_OF_FILE_MUST_EXIST);
        StartAt(dialog, edtInputFileName->Text());
        if (dialog.Execute())
            edtInputFileName->SetText(dialog.FileName());
        // Checked whether confirmed or not: the box may still name an earlier file.
        if (!CorvaneRecoder::HasNaaccrRecordLength(edtInputFileName->Text().c_str())) {
            // Only the first line is measured: 1945 or 1947 characters are refused, 1946 pass. A
            // file that cannot be opened counts as 0 characters and gets this same message.
            UiShowMessage("Input File not in NAACCR 11 Record Layout");
            // An emptied box makes Run ask for a file instead of using the refused one.
            edtInputFileName->SetText("");
        }
    }
    QM_CATCH("OnBrowseInputFileClick()", kClass)
}

void TForm1::OnBrowseOutputFileClick()
{
    // Choosing the input file as output is not caught here but in OnRunClick.
    QM_TRY
    {
        UiFileDialog dialog(this, UiFileDialog::SAVE);
        dialog.AddOptions(UI_OF_PATH_MUST_EXIST | UI_OF_OVERWRITE_PROMPT);
        StartAt(dialog, edtOutputFileName->Text());
        if (dialog.Execute())
            edtOutputFileName->SetText(dialog.FileName());
    }
    QM_CATCH("OnBrowseOutputFileClick()", kClass)
}

void TForm1::OnRunClick()
{
    const std::string input = edtInputFileName->Text();
    const std::string output = edtOutputFileName->Text();
    if (input.empty() || output.empty()) {
        UiMessageBox("Please fill in all edit boxes.", "Error", UI_MB_OK);
        return;
    }
    // Refused before any file is touched: without a table there is nothing to recode with, and
    // the input named as output would be emptied before it is read.
    if (!recoder.HasTable()) {
        UiMessageBox("No recode table could be built from \"MasterCorvane.ini\"; the file cannot "
                     "be processed.",
                     "Error", UI_MB_OK);
        return;
    }
    if (PlatformIsSameFile(input.c_str(), output.c_str())) {
        UiMessageBox("The output file must not be the input file.", "Error", UI_MB_OK);
        return;
    }
    QM_TRY
    {
        CorvaneRecoder::RunEnd end;
        recoder.RecodeFile(
            input.c_str(), output.c_str(),
            [this] {
                // RecodeFile calls this once both files are open, so a failed open never shows the
                // panel. The copy then runs inside this same click, hence the explicit repaint
                // before it starts.
                pnlWait->SetVisible(true);
                Repaint();
            },
            &end);
        // Shown only once the output file is written out and closed.
        pnlWait->SetVisible(false);
        Repaint();
        if (end.IsComplete())
            UiMessageBox("Process is complete.", "", UI_MB_OK);
        else
            UiShowMessage(IncompleteRunText(input.c_str(), end).GetCString());
    }
    catch (QmException& e)
    {
        // The failure may come after the panel was shown, and the normal hiding step above is then
        // skipped.
        pnlWait->SetVisible(false);
        e.AddCallpath("OnRunClick()", kClass);
        throw;
    }
    catch (std::exception& e)
    {
        pnlWait->SetVisible(false);
        // btnRunClick catches only QmException, so any other standard exception must be converted
        // before it leaves.
        throw QmException(e, "OnRunClick()", kClass);
    }
}

void TForm1::btnBrowseInputFileClick(UiControl* /*Sender*/)
{
    try {
        OnBrowseInputFileClick();
    } catch (QmException& e) {
        ShowFailure(e, "btnBrowseInputFileClick()");
    }
}

void TForm1::btnBrowseOutputFileClick(UiControl* /*Sender*/)
{
    try {
        OnBrowseOutputFileClick();
    } catch (QmException& e) {
        ShowFailure(e, "btnBrowseOutputFileClick()");
    }
}

void TForm1::btnRunClick(UiControl* /*Sender*/)
{
    try {
        OnRunClick();
    } catch (QmException& e) {
        ShowFailure(e, "btnRunClick()");
    }
}

void TForm1::btnCloseClick(UiControl* /*Sender*/)
{
    Close();
}

void TForm1::btnInfoClick(UiControl* /*Sender*/)
{
    UiShowMessage(
        "This program takes an input file with records in NAACCR Version 11 Record Layout, "
        "computes "
        "ICCC ICD-O-3 Site Recode, and outputs each record to a new file with the recode appended "
        "to the end of each record.");
}
