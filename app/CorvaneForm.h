// The main window of Corvane: the user picks an input file of NAACCR Version 11 records and an
// output file and presses Run; every record is written with its ICCC site recode appended.
// The window owns the recode road (CorvaneRecoder) and with it the recode table; it catches every
// library exception in its constructor and its button handlers and shows it in the exception dialog.
#pragma once

#include "app/CorvaneRecoder.h"
#include "platform/qt/UiForm.h"

class QmException;

class TForm1 : public UiForm {
public:
    explicit TForm1(UiForm* Owner);
    ~TForm1() override;

    void btnBrowseInputFileClick(UiControl* Sender);
    void btnBrowseOutputFileClick(UiControl* Sender);
    void btnRunClick(UiControl* Sender);
    void btnCloseClick(UiControl* Sender);
    void btnInfoClick(UiControl* Sender);

    void Setup();
    void OnBrowseInputFileClick();
    void OnBrowseOutputFileClick();
    void OnRunClick();

    CorvaneRecoder& Recoder() { return recoder; }

    UiButton* btnBrowseInputFile;
    UiButton* btnBrowseOutputFile;
    UiButton* btnClose;
    UiButton* btnRun;
    UiEdit* edtInputFileName;
    UiEdit* edtOutputFileName;
    UiLabel* Label1;
    UiLabel* Label2;
    UiButton* btnInfo;
    UiPanel* pnlWait;

private:
    void ShowFailure(QmException& e, const char* entry);

    CorvaneRecoder recoder;
};

// The main window; set when the application makes it.
extern TForm1* Form1;
