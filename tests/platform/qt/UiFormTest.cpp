#include "platform/qt/UiForm.h"
#include "platform/qt/UiApplication.h"
#include "platform/qt/UiDialogs.h"
#include "platform/qt/UiTestLeaks.h"

#include <gtest/gtest.h>
#include <stdexcept>

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

namespace {

// Installs a hook for one test and removes it afterwards.
struct HookScope {
    explicit HookScope(UiModalHook hook) { UiSetModalHook(std::move(hook)); }
    ~HookScope() { UiSetModalHook(nullptr); }
};

TEST(UiForm, DesignedControlsKeepPlaceSizeAndTexts)
{
    UiForm form;
    form.SetCaption("Caption");
    form.SetClientSize(545, 140);
    form.SetFont("MS Sans Serif", -11);
    UiLabel* label = form.AddLabel("Label1", 12, 16, "Input File:");
    UiEdit* edit = form.AddEdit("edt", 72, 12, 376, 21);
    edit->SetReadOnly(true);
    UiButton* button = form.AddButton("btn", 454, 10, 75, 24, "Browse...");
    UiPanel* panel = form.AddPanel("pnl", 168, 24, 185, 41, "Processing File ...");
    panel->SetVisible(false);

    EXPECT_EQ(form.Caption(), "Caption");
    EXPECT_EQ(form.ClientWidth(), 545);
    EXPECT_EQ(form.ClientHeight(), 140);
    EXPECT_EQ(label->Caption(), "Input File:");
    EXPECT_EQ(label->Left(), 12);
    EXPECT_EQ(label->Top(), 16);
    EXPECT_TRUE(edit->IsReadOnly());
    EXPECT_EQ(button->Left(), 454);
    EXPECT_EQ(button->Top(), 10);
    EXPECT_EQ(button->Width(), 75);
    EXPECT_EQ(button->Height(), 24);
    EXPECT_EQ(button->Caption(), "Browse...");
    EXPECT_FALSE(panel->IsVisible());
    EXPECT_EQ(form.FindControl("pnl"), panel);
    EXPECT_EQ(form.FindControl("none"), nullptr);
}

TEST(UiForm, MissingDesignFontIsReplacedByOneNoWider)
{
    UiApplication::Ensure();  // the font database needs the application
    const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    if (QFontDatabase::families().contains(QStringLiteral("MS Sans Serif"), Qt::CaseInsensitive))
        GTEST_SKIP() << "the design font is installed";
    UiForm form;
    UiLabel* label = form.AddLabel("Label2", 12, 46, "Output File:");  // sized before the font
    form.SetFont("MS Sans Serif", -11);
    const QFont font = form.Widget()->font();
    EXPECT_LE(QFontMetrics(font).horizontalAdvance(alphabet), 290);
    EXPECT_GE(font.pixelSize(), 8);  // still a readable size
    EXPECT_LE(font.pixelSize(), 11);
    EXPECT_EQ(label->Width(), label->Widget()->sizeHint().width());
    // Other families, and sizes in points, are taken as given.
    const QString installed = QFontDatabase::families().value(0);
    EXPECT_EQ(UiForm::DesignedFont(installed.toStdString(), -11).pixelSize(), 11);
    EXPECT_EQ(UiForm::DesignedFont("MS Sans Serif", 8).pointSize(), 8);
}

TEST(UiForm, ButtonsRunHandlersOnlyWhenEnabledAndNeverLetExceptionsOut)
{
    UiForm form;
    UiButton* button = form.AddButton("b", 0, 0, 10, 10, "B");
    int clicks = 0;
    button->SetOnClick([&] { ++clicks; });
    button->Click();
    button->SetEnabled(false);
    button->Click();
    EXPECT_EQ(clicks, 1);

    // A throwing handler is stopped in the layer and shown as a plain message.
    std::string shown;
    HookScope hook([&](UiModalRequest& r) {
        shown = r.text;
        r.result = UI_ID_OK;
        return true;
    });
    button->SetEnabled(true);
    button->SetOnClick([] { throw std::runtime_error("handler failed"); });
    EXPECT_NO_THROW(button->Click());
    EXPECT_EQ(shown, "handler failed");
}

TEST(UiForm, ModalFormEndsWithTheButtonsResult)
{
    UiForm form;
    UiButton* ok = form.AddButton("ok", 0, 0, 10, 10, "OK");
    ok->SetModalResult(UI_ID_OK);
    ok->SetCancel(true);

    // The hook sees the form as it would be shown and answers by pressing its button.
    UiForm* seen = nullptr;
    {
        HookScope hook([&](UiModalRequest& r) {
            seen = r.form;
            EXPECT_EQ(r.kind, UiModalRequest::FORM);
            ok->Click();
            return true;
        });
        EXPECT_EQ(form.ShowModal(), UI_ID_OK);
    }
    EXPECT_EQ(seen, &form);

    // Shown for real (offscreen): pressing the button ends the modal loop with its result,
    // and Escape presses the cancel button.
    QTimer::singleShot(0, [ok] { ok->Click(); });
    EXPECT_EQ(form.ShowModal(), UI_ID_OK);
    EXPECT_FALSE(form.IsShowing());
    QTimer::singleShot(0, [&form] {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(form.Widget(), &escape);
    });
    EXPECT_EQ(form.ShowModal(), UI_ID_OK);
}

TEST(UiApplication, ClosingTheMainFormEndsTheLoop)
{
    UiApplication& app = UiApplication::Ensure();
    UiForm form;
    app.SetMainForm(&form);
    ASSERT_EQ(app.MainForm(), &form);
    int closed = 0;
    form.SetOnClose([&] { ++closed; });
    QTimer::singleShot(0, [&form] {
        // Escape does not close a main window; its close does.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(form.Widget(), &escape);
        EXPECT_TRUE(form.IsShowing());
        form.Close();
    });
    app.Run();
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(form.IsShowing());

    // Windows and boxes without a caption of their own are titled with the program's name.
    app.SetTitle("Corvane");
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Corvane"));
    EXPECT_EQ(app.Title(), "Corvane");
    // No display name of its own, which the system would add to every caption as well.
    QCoreApplication::setApplicationName(QStringLiteral("other"));
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("other"));
    app.SetTitle("Corvane");

    app.SetHourglass(true);
    EXPECT_TRUE(app.IsHourglass());
    app.SetHourglass(false);
    EXPECT_FALSE(app.IsHourglass());
}

TEST(UiRichEdit, LinesSplitAtEveryLineBreakAndJoinWithCrLf)
{
    UiForm form;
    UiRichEdit* edit = form.AddRichEdit("r", 0, 0, 100, 100);
    edit->AddLine("Callpath:");
    edit->AddLine("a() of A\r\nb() of B\nc() of C");
    edit->AddLine("");
    EXPECT_EQ(edit->Lines(),
              (std::vector<std::string>{"Callpath:", "a() of A", "b() of B", "c() of C", ""}));
    EXPECT_EQ(edit->Text(), "Callpath:\r\na() of A\r\nb() of B\r\nc() of C\r\n");
    edit->SetText("x\r\ny");
    EXPECT_EQ(edit->Lines().size(), 2u);
    edit->Clear();
    EXPECT_EQ(edit->Text(), "");
}

TEST(UiImage, StockIcons)
{
    UiForm form;
    UiImage* image = form.AddImage("i", 8, 8, 49, 49);
    for (UiStockIcon icon : {UI_ICON_WARNING, UI_ICON_INFORMATION, UI_ICON_ERROR}) {
        EXPECT_TRUE(image->SetStockIcon(icon));
        EXPECT_EQ(image->StockIcon(), icon);
    }
    EXPECT_FALSE(image->SetStockIcon(UI_ICON_NONE));
    EXPECT_EQ(image->StockIcon(), UI_ICON_ERROR);
}

}  // namespace
