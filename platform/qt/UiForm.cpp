#include "platform/qt/UiForm.h"

#include "platform/qt/UiApplication.h"
#include "platform/qt/UiDialogs.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QWidget>
#include <cstdlib>

// The platform window behind a form; it reports closing and Escape back to the form.
class UiFormWindow : public QDialog {
public:
    UiFormWindow(UiForm& form, QWidget* parent) : QDialog(parent), m_form(form) {}

    void done(int result) override
    {
        QDialog::done(result);
        UiGuard([this] { m_form.WindowClosed(); });
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // Escape closes only a modal form; the main window stays.
        if (event->key() == Qt::Key_Escape && !m_form.IsModal()) {
            event->ignore();
            return;
        }
        QDialog::keyPressEvent(event);
    }
    void reject() override
    {
        if (!m_form.IsModal()) {
            QDialog::reject();
            return;
        }
        // Escape or the close box of a modal form presses its cancel button.
        bool pressed = false;
        UiGuard([this, &pressed] { pressed = m_form.PressCancelButton(); });
        if (!pressed || isVisible())
            m_form.SetModalResult(m_form.ModalResult() ? m_form.ModalResult() : UI_ID_CANCEL);
    }

private:
    UiForm& m_form;
};

UiForm::UiForm(UiForm* owner) : m_owner(owner)
{
    UiApplication::Ensure();
    m_window = new UiFormWindow(*this, owner ? owner->Widget() : nullptr);
    // Forms are ordinary windows with a title bar; the dialog kind only adds the modal loop.
    m_window->setWindowFlags(owner ? Qt::Dialog : Qt::Window);
    m_window->setSizeGripEnabled(false);
}

UiForm::~UiForm()
{
    if (UiApplication* app = UiApplication::Instance())
        app->FormDestroyed(this);
    m_controls.clear();
    delete m_window;
}

QWidget* UiForm::Widget() const
{
    return m_window;
}

void UiForm::SetCaption(const std::string& caption)
{
    m_window->setWindowTitle(QString::fromLocal8Bit(caption.c_str()));
}

std::string UiForm::Caption() const
{
    return m_window->windowTitle().toLocal8Bit().toStdString();
}

void UiForm::SetClientSize(int width, int height)
{
    if (m_window->minimumSize() == m_window->maximumSize() && m_window->minimumWidth() > 0)
        m_window->setFixedSize(width, height);
    else
        m_window->resize(width, height);
}

void UiForm::SetMinimumClientSize(int width, int height)
{
    m_window->setMinimumSize(width, height);
}

void UiForm::SetClientHeight(int height)
{
    SetClientSize(ClientWidth(), height);
}

int UiForm::ClientWidth() const
{
    return m_window->width();
}
int UiForm::ClientHeight() const
{
    return m_window->height();
}

namespace {

// A font the forms were designed with that this system may lack: the families to take instead, in
// order of preference, and how wide the design font sets the 52 letters A-Z a-z at a character
// height of 11 pixels (an average of about 5.6 pixels a letter).
struct DesignFont {
    const char* family;
    std::vector<const char*> substitutes;
    int alphabetWidthAt11;
};

const DesignFont* FindDesignFont(const QString& family)
{
    static const DesignFont fonts[] = {
        {"MS Sans Serif",
         {"Microsoft Sans Serif", "Liberation Sans", "Arimo", "Nimbus Sans", "FreeSans",
          "DejaVu Sans Condensed"},
         290},
    };
    for (const DesignFont& f : fonts)
        if (family.compare(QLatin1String(f.family), Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

bool IsInstalled(const QString& family)
{
    return QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

const QString& Alphabet()
{
    static const QString text =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    return text;
}

}  // namespace

QFont UiForm::DesignedFont(const std::string& family, int height)
{
    UiApplication::Ensure();  // fonts need the platform's application
    QFont font(QString::fromLocal8Bit(family.c_str()));
    font.setStyleHint(QFont::SansSerif);
    if (height > 0)
        font.setPointSize(height);
    if (height >= 0)
        return font;
    const int pixels = std::abs(height);
    font.setPixelSize(pixels);
    const DesignFont* design = FindDesignFont(font.family());
    if (!design || IsInstalled(font.family()))
        return font;
    // A stand-in sets text wider or narrower than the design font: take the largest size at
    // which it is no wider, so every text still fits the place it was designed for.
    for (const char* substitute : design->substitutes)
        if (IsInstalled(QLatin1String(substitute))) {
            font.setFamily(QLatin1String(substitute));
            break;
        }
    const int limit = design->alphabetWidthAt11 * pixels / 11;
    for (int size = pixels; size > 1; --size) {
        font.setPixelSize(size);
        if (QFontMetrics(font).horizontalAdvance(Alphabet()) <= limit)
            break;
    }
    return font;
}

void UiForm::SetFont(const std::string& family, int height)
{
    m_window->setFont(DesignedFont(family, height));
    // Labels size themselves to their text, in the font they had when it was set.
    for (const auto& control : m_controls)
        if (auto* label = dynamic_cast<UiLabel*>(control.get()))
            label->Widget()->adjustSize();
}

void UiForm::SetDialogBorder()
{
    m_window->setFixedSize(m_window->size());
    Qt::WindowFlags flags = m_window->windowFlags();
    flags &= ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
               Qt::WindowContextHelpButtonHint);
    m_window->setWindowFlags(flags | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
}

template <class T>
T* UiForm::Adopt(std::unique_ptr<T> control)
{
    T* raw = control.get();
    m_controls.push_back(std::move(control));
    return raw;
}

UiLabel* UiForm::AddLabel(const std::string& name, int left, int top, const std::string& caption)
{
    auto* label = Adopt(std::make_unique<UiLabel>(*this, name));
    label->SetBounds(left, top, 0, 0);
    label->SetCaption(caption);
    return label;
}

UiEdit* UiForm::AddEdit(const std::string& name, int left, int top, int width, int height)
{
    auto* edit = Adopt(std::make_unique<UiEdit>(*this, name));
    edit->SetBounds(left, top, width, height);
    return edit;
}

UiButton* UiForm::AddButton(const std::string& name, int left, int top, int width, int height,
                            const std::string& caption)
{
    auto* button = Adopt(std::make_unique<UiButton>(*this, name));
    button->SetBounds(left, top, width, height);
    button->SetCaption(caption);
    return button;
}

UiPanel* UiForm::AddPanel(const std::string& name, int left, int top, int width, int height,
                          const std::string& caption)
{
    auto* panel = Adopt(std::make_unique<UiPanel>(*this, name));
    panel->SetBounds(left, top, width, height);
    panel->SetCaption(caption);
    return panel;
}

UiRichEdit* UiForm::AddRichEdit(const std::string& name, int left, int top, int width, int height)
{
    auto* edit = Adopt(std::make_unique<UiRichEdit>(*this, name));
    edit->SetBounds(left, top, width, height);
    return edit;
}

UiImage* UiForm::AddImage(const std::string& name, int left, int top, int width, int height)
{
    auto* image = Adopt(std::make_unique<UiImage>(*this, name));
    image->SetBounds(left, top, width, height);
    return image;
}

UiBevel* UiForm::AddBevel(const std::string& name, int left, int top, int width, int height)
{
    auto* bevel = Adopt(std::make_unique<UiBevel>(*this, name));
    bevel->SetBounds(left, top, width, height);
    return bevel;
}

UiControl* UiForm::FindControl(const std::string& name) const
{
    for (const auto& control : m_controls)
        if (control->Name() == name)
            return control.get();
    return nullptr;
}

void UiForm::PlaceOnScreen()
{
    QRect area;
    if (m_position == MAIN_FORM_CENTER) {
        UiApplication* app = UiApplication::Instance();
        UiForm* main = app ? app->MainForm() : nullptr;
        if (main && main != this && main->IsShowing())
            area = main->Widget()->frameGeometry();
    }
    if (m_position != DESIGNED && area.isNull())
        if (QScreen* screen = QGuiApplication::primaryScreen())
            area = screen->availableGeometry();
    if (!area.isNull()) {
        QRect frame = m_window->frameGeometry();
        m_window->move(area.center() - QPoint(frame.width() / 2, frame.height() / 2));
    }
}

void UiForm::Show()
{
    PlaceOnScreen();
    m_window->show();
}

bool UiForm::IsShowing() const
{
    return m_window->isVisible();
}

void UiForm::Close()
{
    if (m_modal)
        SetModalResult(m_modalResult ? m_modalResult : UI_ID_CANCEL);
    else
        m_window->close();
}

int UiForm::ShowModal()
{
    m_modalResult = 0;
    UiModalRequest request;
    request.kind = UiModalRequest::FORM;
    request.caption = Caption();
    request.form = this;
    if (UiAskModalHook(request)) {
        if (!m_modalResult)
            m_modalResult = request.result;
        return m_modalResult;
    }
    PlaceOnScreen();
    m_modal = true;
    m_window->exec();
    m_modal = false;
    return m_modalResult;
}

void UiForm::SetModalResult(int result)
{
    m_modalResult = result;
    if (m_modal && result != 0 && m_window->isVisible())
        m_window->done(result);
}

void UiForm::Repaint()
{
    m_window->repaint();
    // The window system sees the painting only once its pending requests go out, which the
    // event loop would do; long work that follows would otherwise keep the old picture on screen.
    // User input waits, so no handler runs in between.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void UiForm::WindowClosed()
{
    if (m_onClose)
        m_onClose();
    UiApplication* app = UiApplication::Instance();
    if (app && app->MainForm() == this)
        app->Terminate();
}

bool UiForm::PressCancelButton()
{
    for (const auto& control : m_controls)
        if (auto* button = dynamic_cast<UiButton*>(control.get()))
            if (button->IsCancel() && button->IsEnabled()) {
                button->Click();
                return true;
            }
    return false;
}

void UiForm::ButtonPressed(UiButton& button)
{
    if (button.ModalResult() != 0)
        SetModalResult(button.ModalResult());
}
