#include "platform/qt/UiDialogs.h"

#include "platform/qt/UiApplication.h"
#include "platform/qt/UiForm.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {
UiModalHook& Hook()
{
    static UiModalHook hook;
    return hook;
}
QString ToQt(const std::string& text)
{
    return QString::fromLocal8Bit(text.c_str());
}
std::string FromQt(const QString& text)
{
    return text.toLocal8Bit().toStdString();
}
}  // namespace

UiModalHook UiSetModalHook(UiModalHook hook)
{
    UiModalHook previous = std::move(Hook());
    Hook() = std::move(hook);
    return previous;
}

bool UiAskModalHook(UiModalRequest& request)
{
    UiModalHook& hook = Hook();
    return hook && hook(request);
}

UiFileDialog::UiFileDialog(UiForm* owner, Kind kind) : m_owner(owner), m_kind(kind) {}

bool UiFileDialog::Execute()
{
    UiModalRequest request;
    request.kind = m_kind == OPEN ? UiModalRequest::OPEN_FILE : UiModalRequest::SAVE_FILE;
    request.caption = m_title;
    request.flags = m_options;
    request.fileName = m_fileName;
    request.initialDir = m_initialDir;
    if (UiAskModalHook(request)) {
        if (request.accepted)
            m_fileName = request.fileName;
        return request.accepted;
    }

    UiApplication::Ensure();
    QFileDialog dialog(m_owner ? m_owner->Widget() : nullptr, ToQt(m_title));
    dialog.setAcceptMode(m_kind == OPEN ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // An open dialog that must find its file takes only existing files; a save dialog any name.
    dialog.setFileMode(m_kind == OPEN && (m_options & UI_OF_FILE_MUST_EXIST)
                           ? QFileDialog::ExistingFile
                           : QFileDialog::AnyFile);
    if (!(m_options & UI_OF_OVERWRITE_PROMPT))
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (!m_initialDir.empty())
        dialog.setDirectory(ToQt(m_initialDir));
    if (!m_fileName.empty())
        dialog.selectFile(ToQt(m_fileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    m_fileName = FromQt(dialog.selectedFiles().first());
    return true;
}

void UiShowMessage(const std::string& text)
{
    UiApplication& app = UiApplication::Ensure();
    UiMessageBox(text, app.Title(), UI_MB_OK);
}

int UiMessageBox(const std::string& text, const std::string& caption, int flags)
{
    UiModalRequest request;
    request.kind = UiModalRequest::MESSAGE_BOX;
    request.caption = caption;
    request.text = text;
    request.flags = flags;
    if (UiAskModalHook(request))
        return request.result;

    UiApplication& app = UiApplication::Ensure();
    UiForm* main = app.MainForm();
    QMessageBox box(main && main->IsShowing() ? main->Widget() : nullptr);
    box.setWindowTitle(ToQt(caption));
    box.setText(ToQt(text));
    switch (flags & 0xF0) {
    case UI_MB_ICONERROR:
        box.setIcon(QMessageBox::Critical);
        break;
    case UI_MB_ICONWARNING:
        box.setIcon(QMessageBox::Warning);
        break;
    case UI_MB_ICONINFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    struct Choice {
        QMessageBox::StandardButton button;
        int id;
    };
    std::vector<Choice> choices;
    switch (flags & 0x0F) {
    case UI_MB_OKCANCEL:
        choices = {{QMessageBox::Ok, UI_ID_OK}, {QMessageBox::Cancel, UI_ID_CANCEL}};
        break;
    case UI_MB_YESNO:
        choices = {{QMessageBox::Yes, UI_ID_YES}, {QMessageBox::No, UI_ID_NO}};
        break;
    default:
        choices = {{QMessageBox::Ok, UI_ID_OK}};
        break;
    }
    QMessageBox::StandardButtons buttons;
    for (const Choice& c : choices)
        buttons |= c.button;
    box.setStandardButtons(buttons);
    const int pressed = box.exec();
    for (const Choice& c : choices)
        if (pressed == c.button)
            return c.id;
    return choices.size() == 1 ? UI_ID_OK : UI_ID_CANCEL;
}
