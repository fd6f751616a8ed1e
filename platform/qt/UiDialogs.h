// Modal dialogs of the window layer: file-open and file-save dialogs, plain and captioned message
// boxes, and the hook through which tests (or any embedding program) answer a modal dialog instead
// of showing it. Every modal thing the layer shows — these dialogs and UiForm::ShowModal — asks the
// hook first; when the hook answers, nothing is shown.
#pragma once

#include <functional>
#include <string>

class UiForm;

// Results of a message box and of a modal form (the platform's usual button ids).
enum UiModalResult {
    UI_ID_NONE = 0,
    UI_ID_OK = 1,
    UI_ID_CANCEL = 2,
    UI_ID_YES = 6,
    UI_ID_NO = 7
};

// Buttons and icon of a message box.
enum UiMessageFlags {
    UI_MB_OK = 0x0,
    UI_MB_OKCANCEL = 0x1,
    UI_MB_YESNO = 0x4,
    UI_MB_ICONERROR = 0x10,
    UI_MB_ICONWARNING = 0x30,
    UI_MB_ICONINFORMATION = 0x40
};

// Options of the file dialogs that the program uses (added to the dialogs' defaults).
enum UiFileDialogOptions {
    UI_OF_OVERWRITE_PROMPT = 0x1,
    UI_OF_PATH_MUST_EXIST = 0x2,
    UI_OF_FILE_MUST_EXIST = 0x4
};

// What is about to be shown modally. A hook that answers fills the answer fields.
struct UiModalRequest {
    enum Kind {
        MESSAGE_BOX,
        OPEN_FILE,
        SAVE_FILE,
        FORM
    };
    Kind kind = MESSAGE_BOX;
    std::string caption;     // box or form caption, dialog title
    std::string text;        // message-box text
    int flags = 0;           // message-box flags or file-dialog options
    std::string fileName;    // file dialogs: preset name in, chosen name out
    std::string initialDir;  // file dialogs
    UiForm* form = nullptr;  // FORM: the form, fully set up, as it would be shown

    int result = UI_ID_NONE;  // message box / form: the button pressed (modal result)
    bool accepted = false;    // file dialogs: the user confirmed
};

// Returns true when it answered the request (the dialog is then not shown).
using UiModalHook = std::function<bool(UiModalRequest&)>;

// Installs the hook (an empty function removes it) and returns the previous one.
UiModalHook UiSetModalHook(UiModalHook hook);
// Asks the installed hook; false when there is none or it did not answer.
bool UiAskModalHook(UiModalRequest& request);

// A file-open or file-save dialog with the platform's defaults plus the given options.
class UiFileDialog {
public:
    enum Kind {
        OPEN,
        SAVE
    };
    UiFileDialog(UiForm* owner, Kind kind);

    void AddOptions(int options) { m_options |= options; }
    int Options() const { return m_options; }
    void SetFileName(const std::string& name) { m_fileName = name; }
    const std::string& FileName() const { return m_fileName; }
    void SetInitialDir(const std::string& dir) { m_initialDir = dir; }
    const std::string& InitialDir() const { return m_initialDir; }
    void SetTitle(const std::string& title) { m_title = title; }

    // Shows the dialog; true when the user confirmed, and FileName() is then the chosen file.
    bool Execute();

private:
    UiForm* m_owner;
    Kind m_kind;
    int m_options = 0;
    std::string m_fileName;
    std::string m_initialDir;
    std::string m_title;
};

// The plain message box: the text, the application's title as caption, an OK button.
void UiShowMessage(const std::string& text);
// A message box with the given caption, buttons and icon; returns the button pressed.
int UiMessageBox(const std::string& text, const std::string& caption, int flags);
