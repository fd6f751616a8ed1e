/*
 * Reports a QmException to the user: a plain message box for alarm level 3, otherwise a modal
 * dialog that can unfold the call path, print the report or mail it to technical support. The
 * constructor makes the controls, then SetupContents fills them and sets icon, buttons and wording
 * by alarm level. Printing and mailing read their text back from the two rich edits, so these hold
 * the report itself. The flag amplified must agree with the dialog's height, as Abridge and
 * Amplify raise when asked for the state they are already in.
 */
#include "app/kvDlgException.h"

#include "CorvaneSettings.h"
#include "foundation/QmException.h"
#include "platform/qt/UiApplication.h"
#include "platform/qt/UiDialogs.h"
#include "platform/qt/UiMail.h"
#include "platform/qt/UiPrinter.h"

namespace {
const char* const kFont = "MS Sans Serif";
const int kFontHeight = -11;

const char* const kNoMailClient = "You must open Outlook or Outlook Express\n before continuing "
                                  "with this email. Please try again.";

std::string ApplicationTitle()
{
    return UiApplication::Ensure().Title();
}

// The hourglass for as long as it lives, unless restored earlier.
class Hourglass {
public:
    Hourglass() { UiApplication::Ensure().SetHourglass(true); }
    ~Hourglass() { Restore(); }
    void Restore()
    {
        // Restoring twice is harmless: EmailException restores early, and the destructor then
        // finds nothing to do.
        if (m_on)
            UiApplication::Ensure().SetHourglass(false);
        m_on = false;
    }

private:
    bool m_on = true;
};
}  // namespace

// Returns a reference, so a caller can replace the address for the rest of the run. An empty
// address disables the Email button at error levels; a dialog already open notices a change only
// through RefreshButtons.
std::string& TechnicalSupportAddress()
{
    static std::string address = CORVANE_SUPPORT_EMAIL;
    return address;
}

void ShowExceptionDialog(UiForm* owner, QmException& e, const char* leadText)
{
    try {
        // For a level 3 notice the lead text and the call path are dropped; only the message is
        // shown.
        if (e.GetAlarmLevel() == 3) {
            UiMessageBox(e.GetErrorMessage(), "Notify", UI_MB_OK);
            return;
        }
        TBdlgException dialog(owner, leadText, e);
        // Returns only when the user closes the dialog, so the caller's exception outlives it.
        dialog.ShowModal();
    } catch (QmException&) {
        // A failure while reporting a failure is not reported.
    } catch (std::exception&) {
    }
}

TBdlgException::TBdlgException(UiForm* Owner, const char* leadText, QmException& e) : UiForm(Owner)
{
    SetCaption("Exception!!");
    SetClientSize(475, 365);
    SetDialogBorder();
    SetFont(kFont, kFontHeight);
    SetPosition(MAIN_FORM_CENTER);

    imgAlarmLevelImage = AddImage("imgAlarmLevelImage", 8, 8, 49, 49);
    rteAlarmLevelInfo = AddRichEdit("rteAlarmLevelInfo", 72, 8, 393, 41);
    rteUserInfo = AddRichEdit("rteUserInfo", 8, 56, 369, 145);
    rteExtendedInfo = AddRichEdit("rteExtendedInfo", 8, 216, 369, 145);
    btnOK = AddButton("btnOK", 392, 56, 75, 25, "OK");
    btnPrint = AddButton("btnPrint", 392, 96, 75, 25, "Print");
    btnEmail = AddButton("btnEmail", 392, 136, 75, 25, "Email");
    btnMoreLess = AddButton("btnMoreLess", 392, 176, 75, 25, "More-->>");
    Bevel1 = AddBevel("Bevel1", 0, 206, 483, 5);
    // Even while hidden, the bevel marks where Abridge cuts the dialog off.
    Bevel1->SetVisible(false);

    for (UiRichEdit* edit : {rteAlarmLevelInfo, rteUserInfo, rteExtendedInfo}) {
        edit->SetReadOnly(true);
        edit->SetTabStop(false);
    }
    rteUserInfo->SetVerticalScrollBar(true);
    rteExtendedInfo->SetVerticalScrollBar(true);
    rteAlarmLevelInfo->SetBorder(false);
    rteAlarmLevelInfo->SetEnabled(false);

    // Escape and Enter both act as OK.
    btnOK->SetCancel(true);
    btnOK->SetDefault(true);
    btnOK->SetModalResult(UI_ID_OK);
    btnPrint->SetHint("Press here to print out this exception.");
    btnEmail->SetHint("Press here to email this exception to technical support.");
    btnMoreLess->SetHint("Press here to see more or les about the exception.");
    btnPrint->SetOnClick([this] { btnPrintClick(btnPrint); });
    btnEmail->SetOnClick([this] { btnEmailClick(btnEmail); });
    btnMoreLess->SetOnClick([this] { btnMoreLessClick(btnMoreLess); });

    moreCaption = "More-->>";
    lessCaption = "<<--Less";
    // Has to come last, since it writes to the controls made above.
    SetupContents(e, leadText);
}

TBdlgException::~TBdlgException() = default;

void TBdlgException::SetupContents(QmException& e, const char* leadText)
{
    // Levels 1 and 3 have their own treatment; all others are handled as errors.
    alarmLevel = static_cast<signed char>(e.GetAlarmLevel());
    amplified = true;  // so that Abridge may collapse the dialog
    // Abridge puts moreCaption on the button, so the captions must be set before it runs.
    moreCaption = "More-->>";
    lessCaption = "<<--Less";
    Abridge();
    ShowAlarmIcon(alarmLevel);
    // Must precede the banner test below, which reads the enabled state set here.
    UpdateButtonsForAlarmLevel(alarmLevel);
    // Hiding a button does not disable it: level 1 shows the banner too.
    if (btnEmail->IsEnabled()) {
        // An error with no support address leaves the button disabled, so the user is not told to
        // click it.
        rteUserInfo->AddLine(".........");
        rteUserInfo->AddLine(
            "Please contact technical support with the following information. You can");
        rteUserInfo->AddLine(
            "email the information directly to technical support by clicking the email");
        rteUserInfo->AddLine("button .");
        rteUserInfo->AddLine(".........");
    }
    rteUserInfo->AddLine(e.GetErrorMessage());
    // The call path goes to the lower edit, out of sight while the dialog is abridged but still
    // part of the printed and mailed report.
    rteExtendedInfo->AddLine("Callpath:");
    rteExtendedInfo->AddLine(e.GetCallpath());
    if (alarmLevel == 1) {
        SetCaption("Warning!");
        rteAlarmLevelInfo->SetText(leadText ? leadText : "A potential problem has developed : ");
    } else if (alarmLevel == 3) {
        // ShowExceptionDialog answers level 3 before making a dialog, so this serves a dialog
        // constructed directly.
        SetCaption("Notification");
        rteAlarmLevelInfo->SetText(leadText ? leadText : "For your information :");
    } else {
        // The caption set in the constructor stays for these levels; a caller's lead text replaces
        // only this sentence.
        rteAlarmLevelInfo->SetText(
            leadText ? leadText
                     : "An unexpected exception occurred in the program.\n"
                       "Please contact technical support with the following information: ");
    }
}

void TBdlgException::UpdateButtonsForAlarmLevel(char level)
{
    switch (level) {
    case 1:
        btnPrint->SetVisible(true);
        btnPrint->SetEnabled(true);
        btnEmail->SetVisible(false);
        // A warning offers no way to unfold the call path, but its printout contains it.
        btnMoreLess->SetVisible(false);
        break;
    case 3:
        btnPrint->SetVisible(false);
        btnEmail->SetVisible(false);
        btnMoreLess->SetVisible(false);
        break;
    default:
        btnPrint->SetVisible(true);
        btnPrint->SetEnabled(true);
        btnEmail->SetVisible(true);
        // Without an address the button stays visible but greyed.
        btnEmail->SetEnabled(HasSupportAddress());
        btnMoreLess->SetVisible(true);
        btnMoreLess->SetEnabled(true);
        break;
    }
}

bool TBdlgException::HasSupportAddress()
{
    return !TechnicalSupportAddress().empty();
}

// Sets the buttons again, for example after the support address changed. The text is left alone,
// so a banner already written stays.
void TBdlgException::RefreshButtons(char level)
{
    UpdateButtonsForAlarmLevel(level);
}

// Testing the flag first picks the call whose guard will not raise.
void TBdlgException::ToggleMoreLess()
{
    if (amplified)
        Abridge();
    else
        Amplify();
}

bool TBdlgException::IsAmplified()
{
    return amplified;
}

void TBdlgException::ShowAlarmIcon(char level)
{
    UiStockIcon icon = level == 1   ? UI_ICON_WARNING
                       : level == 3 ? UI_ICON_INFORMATION
                                    : UI_ICON_ERROR;
    imgAlarmLevelImage->SetStockIcon(icon);
}

// Folds the dialog at the middle of the bevel: with the constructor's layout 206 + 5 / 2 = 208,
// just above the extended text at 216. That edit is also disabled while it is out of view.
void TBdlgException::Abridge()
{
    QM_TRY
    {
        if (!amplified)
            GenerateException("dialog is already abridged", "Abridge");
        Bevel1->SetVisible(false);
        SetClientHeight(Bevel1->Top() + Bevel1->Height() / 2);
        btnMoreLess->SetCaption(moreCaption.GetCString());
        rteExtendedInfo->SetEnabled(false);
        amplified = false;
    }
    // Call paths name the class TBdlgExceptionExpandable here, not TBdlgException; look for that
    // name when tracing a report.
    QM_CATCH("Abridge", "TBdlgExceptionExpandable")
}

// Unfolds down to 8 pixels below the extended text: 216 + 145 + 8 = 369 with the constructor's
// layout.
void TBdlgException::Amplify()
{
    QM_TRY
    {
        if (amplified)
            GenerateException("dialog is already amplified", "Amplify");
        Bevel1->SetVisible(true);
        SetClientHeight(rteExtendedInfo->Top() + rteExtendedInfo->Height() + 8);
        btnMoreLess->SetCaption(lessCaption.GetCString());
        rteExtendedInfo->SetEnabled(true);
        amplified = true;
    }
    QM_CATCH("Amplify", "TBdlgExceptionExpandable")
}

void TBdlgException::PrintException()
{
    const std::string title = ApplicationTitle() + " -- Automated Error Message";
    // A temporary edit on this dialog, hidden so that composing the report does not show on
    // screen.
    UiRichEdit report(*this, "rtePrint");
    report.SetVisible(false);
    report.AddLine("--User Info--");
    report.AddLine(rteUserInfo->Text());
    report.AddLine("");
    report.AddLine("");
    report.AddLine("--Extended Info--");
    report.AddLine(rteExtendedInfo->Text());
    report.AddLine("");
    report.AddLine("--End Of Error Message--");
    UiPrinter& printer = UiPrinter::Default();
    // Half an inch of margin on each side, in printer pixels: at 600 per inch left is 300, and a
    // page 5100 wide is printed from 300 to 4800.
    const int left = printer.PixelsPerInchX() / 2;
    const int top = printer.PixelsPerInchY() / 2;
    report.SetPageRect(left, top, printer.PageWidth() - left, printer.PageHeight() - top);
    const std::string failure = report.Print(title);
    // Print returns an empty text on success, otherwise the reason to show.
    if (!failure.empty())
        UiMessageBox(failure, "Error!", UI_MB_OK);
}

// Joins both edits whether or not the dialog is unfolded, so a mail sent from the abridged dialog
// still carries the call path.
std::string TBdlgException::ReportText() const
{
    return "--User Info--\n" + rteUserInfo->Text() + "\n\n" + "--Extended Info--\n" +
           rteExtendedInfo->Text() + "\n--End Of Error Message--";
}

// Works in two steps: the support address is resolved to a recipient, then the message is sent to
// it. If the first fails, no message is made.
void TBdlgException::EmailException()
{
    Hourglass hourglass;
    UiMailRecipient recipient;
    int result = UiMailResolveName(TechnicalSupportAddress(), recipient);
    if (result != UI_MAIL_SUCCESS) {
        // The box waits for the user, so the normal pointer must be back before it opens.
        hourglass.Restore();
        if (result == UI_MAIL_NOT_SUPPORTED)
            UiMessageBox("This feature is not supported by your message service.\n"
                         "Please contact technical support for any further problems.",
                         "Warning", UI_MB_OK);
        else
            UiMessageBox(kNoMailClient, "Warning", UI_MB_OK);
        return;
    }

    QmString subject;
    subject.printf("%s -- Automated Error Message", ApplicationTitle().c_str());
    UiMailMessage message;
    message.subject = subject.GetCString();
    message.text = ReportText();
    message.recipients.push_back(recipient);
    const unsigned flags = UI_MAIL_LOGON_UI | UI_MAIL_DIALOG;
    // Sending may open windows of its own, for login or for the message, so the hourglass ends
    // here.
    hourglass.Restore();
    result = UiMailSend(this, message, flags);
    switch (result) {
    case UI_MAIL_SUCCESS:
    // Giving up the message is the user's choice, not a failure, and is passed over silently.
    case UI_MAIL_USER_ABORT:
        break;
    case UI_MAIL_LOGIN_FAILURE:
        UiMessageBox("Email login failure", "Error!", UI_MB_OK);
        break;
    case UI_MAIL_INSUFFICIENT_MEMORY:
        UiMessageBox("Insuficient memory", "Error!", UI_MB_OK);
        break;
    case UI_MAIL_ATTACHMENT_NOT_FOUND:
    case UI_MAIL_ATTACHMENT_OPEN_FAILURE:
        // Tries once more without attachments; the report is in the message text, so it is still
        // complete.
        message.attachments.clear();
        if (UiMailSend(this, message, flags) != UI_MAIL_SUCCESS)
            UiMessageBox("E-mail was not able to be sent on second attempt. \n"
                         "If this problem persists please contact your system administrator.",
                         "Error!", UI_MB_OK);
        break;
    case UI_MAIL_UNKNOWN_RECIPIENT:
        UiMessageBox("E-mail unknown recipient", "Error!", UI_MB_OK);
        break;
    case UI_MAIL_AMBIGUOUS_RECIPIENT:
        UiMessageBox("Ambiguous recipient", "Error!", UI_MB_OK);
        break;
    default:
        UiMessageBox("E-mail was not able to be sent.", "Error!", UI_MB_OK);
        break;
    }
}

void TBdlgException::btnPrintClick(UiControl* /*Sender*/)
{
    PrintException();
}

void TBdlgException::btnEmailClick(UiControl* /*Sender*/)
{
    try {
        EmailException();
    } catch (QmException& e) {
        // A failure while mailing gets its own dialog on top of this one, which stays open with
        // the first report.
        ShowExceptionDialog(this, e, nullptr);
    }
}

void TBdlgException::btnMoreLessClick(UiControl* /*Sender*/)
{
    try {
        ToggleMoreLess();
    } catch (QmException& e) {
        ShowExceptionDialog(this, e, nullptr);
    }
}
