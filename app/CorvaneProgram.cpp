#include "app/CorvaneProgram.h"

#include "app/CorvaneForm.h"
#include "app/kvDlgException.h"
#include "foundation/QmException.h"
#include "kinds/QmLibrary.h"
#include "platform/qt/UiApplication.h"
#include "platform/qt/UiDialogs.h"

namespace {
const char* const kTitle = "Corvane";
const char* const kNoDisplay = "Corvane needs a display to show its window, and none could be "
                               "reached: start it where DISPLAY names one.";
}  // namespace

int CorvaneMain(int argc, char** argv)
{
    // Without a display the window system cannot start: say so instead of failing inside it.
    UiApplication::SetNoDisplayLine(kNoDisplay);
    // Made first and kept to the end, so every box, also one that reports a failure below, is
    // titled with the program's name.
    UiApplication app(argc, argv);
    app.SetTitle(kTitle);
    try {
        InitializeLibrary();
    } catch (QmException& e) {
        // Nothing of the library may be used: report and end without the window.
        ShowExceptionDialog(nullptr, e, nullptr);
        return 1;
    }
    try {
        app.CreateForm(Form1);
        app.Run();
        FinalizeLibrary();
        // The application destroys the main window (and with it the table) as it goes.
    } catch (QmException& e) {
        ShowExceptionDialog(nullptr, e, nullptr);
        return 1;
    } catch (std::exception& e) {
        UiMessageBox(e.what(), kTitle, UI_MB_OK | UI_MB_ICONERROR);
        return 1;
    }
    return 0;
}
