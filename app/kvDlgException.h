// The exception dialog: shows a library exception by its alarm level (icon, caption, lead text),
// its message and its call path, and lets the user print the report or hand it to the mail client
// addressed to technical support. A notification (level 3) is a plain "Notify" message box instead.
// The dialog lives for one ShowExceptionDialog: made, shown modally, freed.
#pragma once

#include "foundation/QmString.h"
#include "platform/qt/UiForm.h"

#include <string>

class QmException;

// Shows e; owner is the form it is shown over, leadText replaces the level's lead text when given.
// A failure while showing is dropped.
void ShowExceptionDialog(UiForm* owner, QmException& e, const char* leadText);

// The technical-support address; the build setting unless changed. Empty: e-mail is not offered.
std::string& TechnicalSupportAddress();

class TBdlgException : public UiForm {
public:
    TBdlgException(UiForm* Owner, const char* leadText, QmException& e);
    ~TBdlgException() override;

    virtual void UpdateButtonsForAlarmLevel(char level);
    virtual bool HasSupportAddress();
    virtual void RefreshButtons(char level);
    virtual void EmailException();
    virtual void ToggleMoreLess();
    virtual void PrintException();
    virtual void ShowAlarmIcon(char level);
    virtual void Abridge();
    virtual void Amplify();
    virtual bool IsAmplified();

    void btnPrintClick(UiControl* Sender);
    void btnEmailClick(UiControl* Sender);
    void btnMoreLessClick(UiControl* Sender);

    UiImage* imgAlarmLevelImage;
    UiRichEdit* rteAlarmLevelInfo;
    UiRichEdit* rteUserInfo;
    UiRichEdit* rteExtendedInfo;
    UiButton* btnOK;
    UiButton* btnPrint;
    UiButton* btnEmail;
    UiButton* btnMoreLess;
    UiBevel* Bevel1;

private:
    void SetupContents(QmException& e, const char* leadText);
    // The report's text as mailed: the two parts between their headings.
    std::string ReportText() const;

    bool amplified = false;
    QmString moreCaption;
    QmString lessCaption;
    signed char alarmLevel = 0;
};
