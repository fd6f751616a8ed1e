/*
 * Exercises the file dialogs and message boxes of the Qt layer in two ways. The first two tests
 * answer or decline requests in a modal hook, so no window has to open. The RealDialog tests
 * decline the file dialogs, so the Qt dialog really runs, and a zero-delay timer queued before
 * Execute works on it from inside its modal loop. The hook is shared by the whole process and its
 * lambdas refer to locals of the test, so whoever installs one sets it back to nullptr before
 * those locals go.
 */
#include "platform/qt/UiDialogs.h"
#include "platform/qt/UiApplication.h"
#include "platform/qt/UiForm.h"
#include "platform/qt/UiTestLeaks.h"

#include "support/TestDir.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QTimer>
#include <QTreeView>

namespace {

TEST(UiDialogs, HookAnswersFileDialogsAndMessageBoxes)
{
    std::vector<UiModalRequest> seen;
    UiSetModalHook([&](UiModalRequest& r) {
        // Copied before it is answered, so seen keeps what the caller asked for: "/data/old.txt",
        // not the "/data/chosen.txt" written below.
        seen.push_back(r);
        if (r.kind == UiModalRequest::OPEN_FILE) {
            r.fileName = "/data/chosen.txt";
            r.accepted = true;
        } else if (r.kind == UiModalRequest::MESSAGE_BOX) {
            r.result = UI_ID_CANCEL;
        }
        // True means handled, even for the save dialog, which no branch above touches: its
        // accepted flag stays as it came, and Execute reports a cancel.
        return true;
    });

    UiFileDialog open(nullptr, UiFileDialog::OPEN);
    open.AddOptions(UI_OF_PATH_MUST_EXIST | UI_OF_FILE_MUST_EXIST);
    open.SetFileName("/data/old.txt");
    open.SetInitialDir("/data/");
    EXPECT_TRUE(open.Execute());
    EXPECT_EQ(open.FileName(), "/data/chosen.txt");

    UiFileDialog save(nullptr, UiFileDialog::SAVE);
    save.AddOptions(UI_OF_OVERWRITE_PROMPT);
    save.SetFileName("keep.txt");
    EXPECT_FALSE(save.Execute());  // cancelled: the name stays
    EXPECT_EQ(save.FileName(), "keep.txt");

    UiApplication::Ensure().SetTitle("Corvane");
    UiShowMessage("plain");
    EXPECT_EQ(UiMessageBox("asked", "Error", UI_MB_OKCANCEL), UI_ID_CANCEL);
    UiSetModalHook(nullptr);

    // Requests arrive in call order: open, save, UiShowMessage, UiMessageBox. A wrong count must
    // stop the test here, as the lines below index up to seen[3].
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].kind, UiModalRequest::OPEN_FILE);
    EXPECT_EQ(seen[0].flags, UI_OF_PATH_MUST_EXIST | UI_OF_FILE_MUST_EXIST);
    EXPECT_EQ(seen[0].fileName, "/data/old.txt");
    EXPECT_EQ(seen[0].initialDir, "/data/");
    EXPECT_EQ(seen[1].kind, UiModalRequest::SAVE_FILE);
    EXPECT_EQ(seen[1].flags, UI_OF_OVERWRITE_PROMPT);
    EXPECT_EQ(seen[2].text, "plain");
    // UiShowMessage takes no caption, so the request carries the application title set just before
    // the call.
    EXPECT_EQ(seen[2].caption, "Corvane");
    EXPECT_EQ(seen[2].flags, UI_MB_OK);
    EXPECT_EQ(seen[3].caption, "Error");
}

TEST(UiDialogs, HookThatDeclinesPassesTheRequestOn)
{
    int asked = 0;
    UiModalHook previous = UiSetModalHook([&](UiModalRequest&) {
        ++asked;
        return false;
    });
    EXPECT_FALSE(previous);
    UiModalRequest request;
    // A hook that declines and no hook at all give the caller the same false; the counter shows
    // that this time the hook was really asked.
    EXPECT_FALSE(UiAskModalHook(request));
    EXPECT_EQ(asked, 1);
    UiSetModalHook(nullptr);
    EXPECT_FALSE(UiAskModalHook(request));
}

// Presses the dialog's own Save or Open button, as the user does.
void Confirm(QFileDialog* dialog)
{
    QDialogButtonBox* box = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    // The button is picked by role, not by text, so the same helper serves Save and Open.
    for (QAbstractButton* button : box->buttons())
        if (box->buttonRole(button) == QDialogButtonBox::AcceptRole) {
            ASSERT_TRUE(button->isEnabled());
            // The click is handled before it returns, so a caller can check at once whether the
            // dialog stayed open.
            button->click();
            return;
        }
    ADD_FAILURE() << "no accept button";
}

// The dialog being shown modally, once the loop runs.
QFileDialog* ShownFileDialog()
{
    // Gives null when no modal widget is active or when it is something other than a file dialog.
    return qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
}

// Handles events until the dialog's detail view lists the folder's entries and done(view)
// holds, for at most five seconds; returns the view.
QTreeView* WaitForView(QFileDialog* dialog, const std::function<bool(QTreeView*)>& done)
{
    QTreeView* tree = dialog->findChild<QTreeView*>();
    QElapsedTimer waited;
    waited.start();
    // The folder is listed in the background and its rows arrive through events, so the loop has
    // to keep handling them. Rows are tested first, so done is not asked about an empty view. A
    // timeout returns the tree too, so callers must check their condition again.
    while (tree && waited.elapsed() < 5000 &&
           (tree->model()->rowCount(tree->rootIndex()) == 0 || !done(tree)))
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return tree;
}

// Whether every column but the names shows its texts whole, and every column lies inside the
// view; notes what does not.
bool ColumnsShown(QTreeView* tree, std::string* failure = nullptr)
{
    QHeaderView* header = tree->header();
    const QFontMetrics metrics(tree->font());
    QAbstractItemModel* model = tree->model();
    const QModelIndex root = tree->rootIndex();
    for (int column = 0; column < header->count(); ++column) {
        if (header->isSectionHidden(column))
            continue;
        const int right = header->sectionPosition(column) + header->sectionSize(column);
        // The section position counts from the start of the header: a column at 200 that is 120
        // wide ends at 320 and fails in a viewport of 300.
        if (right > tree->viewport()->width()) {
            if (failure)
                *failure = "column " + std::to_string(column) + " ends at " +
                           std::to_string(right) + " of " +
                           std::to_string(tree->viewport()->width());
            return false;
        }
        // Column 0 holds the names, which may be shortened, so its texts are not measured.
        for (int row = 0; column > 0 && row < model->rowCount(root); ++row) {
            const QString text = model->data(model->index(row, column, root)).toString();
            // A text exactly as wide as its column counts as cut, since the view needs some margin
            // around it.
            if (metrics.horizontalAdvance(text) >= header->sectionSize(column)) {
                if (failure)
                    *failure =
                        "column " + std::to_string(column) + " cuts \"" + text.toStdString() + "\"";
                return false;
            }
        }
    }
    return true;
}

// The real dialog, shown offscreen: the hook passes file dialogs on and answers message boxes.
struct RealDialog : ::testing::Test {
    TestDir dir;
    std::vector<UiModalRequest> boxes;
    void SetUp() override
    {
        UiApplication::Ensure();
        // The folder needs an entry: WaitForView waits for a first row, and ColumnsShown needs
        // texts to measure.
        dir.Write("records.txt", "x");
        UiSetModalHook([this](UiModalRequest& r) {
            if (r.kind != UiModalRequest::MESSAGE_BOX)
                return false;
            boxes.push_back(r);
            r.result = UI_ID_OK;
            return true;
        });
    }
    void TearDown() override { UiSetModalHook(nullptr); }
};

TEST_F(RealDialog, SaveRefusesAFolderThatDoesNotExistAndStaysOpen)
{
    const std::string missing = dir.File("no such folder");
    const std::string wanted = dir.File("out.txt");
    bool stayedOpen = false;
    QTimer::singleShot(0, [&] {
        QFileDialog* dialog = ShownFileDialog();
        ASSERT_NE(dialog, nullptr);
        dialog->selectFile(QString::fromStdString(missing + "/out.txt"));
        Confirm(dialog);
        // Must be read between the two confirmations, because the second one closes the dialog.
        stayedOpen = dialog->isVisible();
        dialog->selectFile(QString::fromStdString(wanted));
        Confirm(dialog);
    });
    UiFileDialog save(nullptr, UiFileDialog::SAVE);
    save.AddOptions(UI_OF_PATH_MUST_EXIST | UI_OF_OVERWRITE_PROMPT);
    save.SetInitialDir(dir.Path().string());
    EXPECT_TRUE(save.Execute());
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(save.FileName(), wanted);
    // One box only: the refused folder raised it, while out.txt does not exist yet and so brings
    // no overwrite question.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "The folder \"" + missing + "\" does not exist.\nCheck the path and try again.");

    // Without the option the name is taken as it is.
    boxes.clear();
    QTimer::singleShot(0, [&] {
        ShownFileDialog()->selectFile(QString::fromStdString(missing + "/out.txt"));
        Confirm(ShownFileDialog());
    });
    UiFileDialog loose(nullptr, UiFileDialog::SAVE);
    EXPECT_TRUE(loose.Execute());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(RealDialog, OpensAtASizeThatShowsEveryColumn)
{
    for (UiFileDialog::Kind kind : {UiFileDialog::OPEN, UiFileDialog::SAVE}) {
        SCOPED_TRACE(kind);
        QTimer::singleShot(0, [&] {
            QFileDialog* dialog = ShownFileDialog();
            ASSERT_NE(dialog, nullptr);
            QTreeView* tree = WaitForView(dialog, [](QTreeView* t) { return ColumnsShown(t); });
            ASSERT_NE(tree, nullptr);
            std::string failure;
            // Asked again because WaitForView also returns after its five seconds; this call
            // collects the reason for the message.
            EXPECT_TRUE(ColumnsShown(tree, &failure)) << failure;
            // Ends the modal loop; without it Execute below would not return.
            dialog->reject();
        });
        UiFileDialog dialog(nullptr, kind);
        dialog.AddOptions(UI_OF_PATH_MUST_EXIST);
        dialog.SetInitialDir(dir.Path().string());
        EXPECT_FALSE(dialog.Execute());
    }
}

}  // namespace
