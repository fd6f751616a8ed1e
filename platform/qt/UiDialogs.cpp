/*
 * Puts the layer's modal questions either to an installed hook or to Qt's own widgets. A file
 * dialog or message box first packs its settings into a UiModalRequest and offers it to the hook;
 * if the hook takes it, the answer is read back from that same request and no Qt dialog is built.
 * Otherwise a Qt dialog runs, and its outcome is turned back into the layer's strings and ids. The
 * hook outlives the calls, so code that installs one for a while has to put the previous one back.
 */
#include "platform/qt/UiDialogs.h"

#include "platform/qt/UiApplication.h"
#include "platform/qt/UiForm.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTreeView>
#include <algorithm>

namespace {
UiModalHook& Hook()
{
    static UiModalHook hook;
    return hook;
}
// Strings cross in the locale's 8-bit encoding, and the text ends at its first zero byte because
// no length is passed.
QString ToQt(const std::string& text)
{
    return QString::fromLocal8Bit(text.c_str());
}
std::string FromQt(const QString& text)
{
    return text.toLocal8Bit().toStdString();
}

// The layer's own file dialog (never the system's), so that a refused choice keeps it open.
class UiQtFileDialog : public QFileDialog {
public:
    UiQtFileDialog(QWidget* parent, const QString& title, int options)
        : QFileDialog(parent, title), m_options(options)
    {
        // The findChild lookups below need Qt's own widgets, which a native dialog would not
        // offer.
        setOption(QFileDialog::DontUseNativeDialog, true);
    }

    // Opens at a size that shows every column of the detail view, and widens the columns to
    // what each folder lists (and the dialog to the columns) once the folder is read.
    void FitColumns()
    {
        // A hint narrower than 760 is raised to 760, then cut to nine tenths of the usable screen:
        // a width of 800 leaves 720.
        QSize size = sizeHint().expandedTo(QSize(760, 460));
        if (QScreen* screen = QGuiApplication::primaryScreen())
            size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
        resize(size);
        // The model reads folders in the background, so the columns can be measured only after
        // this signal, which comes again for later folders.
        if (auto* model = findChild<QFileSystemModel*>())
            connect(model, &QFileSystemModel::directoryLoaded, this, [this] { FitToContents(); });
    }

    void accept() override
    {
        // Qt's dialog does not check that the folder of a typed name exists.
        const QStringList files = selectedFiles();
        // For a typed "/none/a.txt" the parent "/none" is tested; if it is no folder, the early
        // return skips the base accept() and the dialog stays open. A choice that is itself a
        // folder passes.
        if ((m_options & UI_OF_PATH_MUST_EXIST) && !files.isEmpty()) {
            const QFileInfo chosen(files.first());
            if (!chosen.isDir() && !QFileInfo(chosen.absolutePath()).isDir()) {
                UiMessageBox("The folder \"" +
                                 FromQt(QDir::toNativeSeparators(chosen.absolutePath())) +
                                 "\" does not exist.\nCheck the path and try again.",
                             FromQt(windowTitle()), UI_MB_OK | UI_MB_ICONWARNING);
                return;
            }
        }
        QFileDialog::accept();
    }

private:
    void FitToContents()
    {
        QTreeView* tree = findChild<QTreeView*>();
        if (!tree)
            return;
        QHeaderView* header = tree->header();
        // Names may be of any length; the other columns are read whole.
        for (int i = 1; i < header->count(); ++i) {
            // Columns never shrink here: one of 120 pixels whose contents need 90 is set back to
            // 120.
            const int before = header->sectionSize(i);
            tree->resizeColumnToContents(i);
            if (header->sectionSize(i) < before)
                header->resizeSection(i, before);
        }
        // The dialog's splitter shares added width with the side bar: widen in a few steps.
        const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        const int widest = screen ? screen->availableGeometry().width() * 9 / 10 : width();
        for (int step = 0; step < 5; ++step) {
            // Measured anew on each pass: with columns of 900 in a view of 700 the dialog grows by
            // 200, but the view may gain only part of that.
            const int missing = header->length() - tree->viewport()->width();
            const int wanted = std::min(width() + missing, widest);
            if (missing <= 0 || wanted <= width())
                break;
            resize(wanted, height());
            // Applies the new size at once, so that the next pass measures the widened view and
            // not the old one.
            if (layout())
                layout()->activate();
        }
        // On a small screen the names give up room, down to a third of the view.
        const int missing = header->length() - tree->viewport()->width();
        // With a view of 600 and names at 400, a lack of 100 gives names of 300, while a lack of
        // 300 stops at 200, a third of the view.
        if (missing > 0)
            header->resizeSection(
                0, std::max(tree->viewport()->width() / 3, header->sectionSize(0) - missing));
    }

    int m_options;
};
}  // namespace

UiModalHook UiSetModalHook(UiModalHook hook)
{
    // Moving out leaves the stored function in an unspecified state, so the new hook must be
    // assigned right after.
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

// The stored file name changes only on a confirmed choice; after a cancel it is still the preset,
// so callers must go by the return value.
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

    // Qt widgets need an application object. A request the hook answered has returned before this
    // point.
    UiApplication::Ensure();
    UiQtFileDialog dialog(m_owner ? m_owner->Widget() : nullptr, ToQt(m_title), m_options);
    dialog.setAcceptMode(m_kind == OPEN ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // An open dialog that must find its file takes only existing files; a save dialog any name.
    dialog.setFileMode(m_kind == OPEN && (m_options & UI_OF_FILE_MUST_EXIST)
                           ? QFileDialog::ExistingFile
                           : QFileDialog::AnyFile);
    // Qt asks before overwriting by default, so the prompt has to be switched off when the option
    // is absent.
    if (!(m_options & UI_OF_OVERWRITE_PROMPT))
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (!m_initialDir.empty())
        dialog.setDirectory(ToQt(m_initialDir));
    // Comes after the directory, since a preset name with a full path moves the dialog to its own
    // folder and so wins over the initial one.
    if (!m_fileName.empty())
        dialog.selectFile(ToQt(m_fileName));
    dialog.FitColumns();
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
    // A main form that is not showing cannot serve as the parent; the box then stands alone.
    QMessageBox box(main && main->IsShowing() ? main->Widget() : nullptr);
    box.setWindowTitle(ToQt(caption));
    box.setText(ToQt(text));
    // The icon is compared as a whole value, because the error bit 0x10 is also part of warning,
    // 0x30. Flags of 0x34 give a warning icon here and Yes/No below.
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
    // One table both sets the buttons and maps the pressed one back to its id, so the two cannot
    // drift apart.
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
    // Reached when exec() reports none of the offered buttons: a lone OK counts as pressed, other
    // boxes as cancelled, even Yes/No.
    return choices.size() == 1 ? UI_ID_OK : UI_ID_CANCEL;
}
