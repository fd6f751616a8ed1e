/*
 * Presents Qt widgets as the named controls of a form. Each control's constructor makes its widget
 * as a child of the form's widget and hands it to UiControl, which deletes it; a typed pointer
 * kept beside it refers to the same widget. Text crosses to and from Qt in the local 8-bit
 * encoding. Button presses from the user and from code meet in one method that runs the handler
 * and then tells the form. The rich edit keeps its own list of lines, from which its display, text
 * and printout are made.
 */
#include "platform/qt/UiControls.h"

#include "platform/qt/UiApplication.h"
#include "platform/qt/UiForm.h"
#include "platform/qt/UiPrinter.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QTextEdit>
#include <QToolTip>

namespace {
// Text ends at the first NUL byte, since only the C string is passed on.
QString ToQt(const std::string& text)
{
    return QString::fromLocal8Bit(text.c_str());
}
// Characters that the local encoding cannot hold do not survive the conversion.
std::string FromQt(const QString& text)
{
    return text.toLocal8Bit().toStdString();
}
}  // namespace

UiControl::UiControl(UiForm& form, const std::string& name, QWidget* widget)
    : m_form(form), m_name(name), m_widget(widget)
{}

UiControl::~UiControl()
{
    // Deleting the widget also takes it off its parent's list of children, so the form's widget
    // does not delete it again.
    delete m_widget;
}

void UiControl::SetBounds(int left, int top, int width, int height)
{
    m_widget->move(left, top);
    // The size changes only when both values are positive: a width of 0 with a height of 30 moves
    // the control and keeps its old size.
    if (width > 0 && height > 0)
        m_widget->resize(width, height);
}

int UiControl::Left() const
{
    return m_widget->x();
}
int UiControl::Top() const
{
    return m_widget->y();
}
int UiControl::Width() const
{
    return m_widget->width();
}
int UiControl::Height() const
{
    return m_widget->height();
}
void UiControl::SetVisible(bool visible)
{
    m_widget->setVisible(visible);
}
bool UiControl::IsVisible() const
{
    // Reads the control's own hidden flag, so a control that is not hidden counts as visible even
    // while its form is off the screen, when QWidget::isVisible would return false.
    return !m_widget->isHidden();
}
void UiControl::SetEnabled(bool enabled)
{
    m_widget->setEnabled(enabled);
}
bool UiControl::IsEnabled() const
{
    // Also false while the form's widget is disabled, as Qt passes that state down to children.
    return m_widget->isEnabled();
}
void UiControl::SetHint(const std::string& hint)
{
    m_widget->setToolTip(ToQt(hint));
}
std::string UiControl::Hint() const
{
    return FromQt(m_widget->toolTip());
}
void UiControl::SetTabStop(bool tabStop)
{
    // Without a tab stop the control can still take the focus by a mouse click.
    m_widget->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
}
void UiControl::Repaint()
{
    // Paints at once instead of queueing an update, so the change shows even if the message loop
    // does not run soon.
    m_widget->repaint();
}

UiLabel::UiLabel(UiForm& form, const std::string& name)
    : UiControl(form, name, new QLabel(form.Widget()))
{
    m_label = static_cast<QLabel*>(Widget());
}

void UiLabel::SetCaption(const std::string& caption)
{
    m_label->setText(ToQt(caption));
    // Replaces any size set earlier by SetBounds with the one the caption needs.
    m_label->adjustSize();
}

std::string UiLabel::Caption() const
{
    return FromQt(m_label->text());
}

UiEdit::UiEdit(UiForm& form, const std::string& name)
    : UiControl(form, name, new QLineEdit(form.Widget()))
{
    m_edit = static_cast<QLineEdit*>(Widget());
}

void UiEdit::SetText(const std::string& text)
{
    m_edit->setText(ToQt(text));
}
std::string UiEdit::Text() const
{
    return FromQt(m_edit->text());
}
void UiEdit::SetReadOnly(bool readOnly)
{
    m_edit->setReadOnly(readOnly);
}
bool UiEdit::IsReadOnly() const
{
    return m_edit->isReadOnly();
}

UiButton::UiButton(UiForm& form, const std::string& name)
    : UiControl(form, name, new QPushButton(form.Widget()))
{
    m_button = static_cast<QPushButton*>(Widget());
    // In a dialog, an auto-default button becomes the default when it gets the focus; turned off,
    // the Enter key stays with the button chosen through SetDefault.
    m_button->setAutoDefault(false);
    // With the button as context object, the connection ends when the widget is deleted. UiGuard
    // keeps exceptions of the handler out of Qt's event loop.
    QObject::connect(m_button, &QPushButton::clicked, m_button,
                     [this] { UiGuard([this] { Pressed(); }); });
}

void UiButton::SetCaption(const std::string& caption)
{
    m_button->setText(ToQt(caption));
}
std::string UiButton::Caption() const
{
    return FromQt(m_button->text());
}
void UiButton::SetDefault(bool isDefault)
{
    m_button->setDefault(isDefault);
}
void UiButton::SetCancel(bool isCancel)
{
    // QPushButton has no cancel role, so the flag is kept here.
    m_cancel = isCancel;
}

void UiButton::Click()
{
    // This path bypasses the widget, which would ignore clicks while disabled, so the state is
    // checked here.
    if (IsEnabled())
        UiGuard([this] { Pressed(); });
}

void UiButton::Pressed()
{
    // The handler runs before the form is told, and if it throws, the form is not told. It must
    // not destroy this button, which is used again afterwards.
    if (m_onClick)
        m_onClick();
    Form().ButtonPressed(*this);
}

UiPanel::UiPanel(UiForm& form, const std::string& name)
    : UiControl(form, name, new QLabel(form.Widget()))
{
    m_label = static_cast<QLabel*>(Widget());
    m_label->setFrameStyle(QFrame::Panel | QFrame::Raised);
    m_label->setAlignment(Qt::AlignCenter);
    // A label is transparent by default; filling it hides whatever lies beneath the panel.
    m_label->setAutoFillBackground(true);
}

void UiPanel::SetCaption(const std::string& caption)
{
    m_label->setText(ToQt(caption));
}
std::string UiPanel::Caption() const
{
    return FromQt(m_label->text());
}

UiRichEdit::UiRichEdit(UiForm& form, const std::string& name)
    : UiControl(form, name, new QTextEdit(form.Widget()))
{
    m_edit = static_cast<QTextEdit*>(Widget());
    // Pasted text loses its formatting, in keeping with the plain lines stored here.
    m_edit->setAcceptRichText(false);
    m_edit->setLineWrapMode(QTextEdit::WidgetWidth);
    // A disabled rich edit still shows its text plainly (it serves as a label).
    QPalette palette = m_edit->palette();
    palette.setColor(QPalette::Disabled, QPalette::Text,
                     palette.color(QPalette::Active, QPalette::Text));
    // The disabled background takes the window colour, so the text blends into the form.
    palette.setColor(QPalette::Disabled, QPalette::Base,
                     palette.color(QPalette::Active, QPalette::Window));
    m_edit->setPalette(palette);
}

// Splits the text at "\r\n", "\r" or "\n" and appends the pieces as lines. The loop runs one step
// past the last character to store the final piece: "a\r\nb" adds "a" and "b", "a\n" adds "a" and
// an empty line, and an empty text adds one empty line.
void UiRichEdit::AddLine(const std::string& text)
{
    std::string piece;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size()) {
            m_lines.push_back(piece);
        } else if (text[i] == '\r' || text[i] == '\n') {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            m_lines.push_back(piece);
            piece.clear();
        } else {
            piece += text[i];
        }
    }
    Render();
}

void UiRichEdit::Clear()
{
    m_lines.clear();
    Render();
}

void UiRichEdit::SetText(const std::string& text)
{
    m_lines.clear();
    // AddLine would store one empty line for an empty text; this way the list stays empty and the
    // next added line is the first.
    if (!text.empty())
        AddLine(text);
    else
        Render();
}

// Breaks come back as "\r\n" whatever they were on input, with none after the last line.
std::string UiRichEdit::Text() const
{
    std::string text;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        if (i)
            text += "\r\n";
        text += m_lines[i];
    }
    return text;
}

// Replaces the widget's whole content on every change, so adding many lines one by one costs more
// as the list grows.
void UiRichEdit::Render()
{
    QString text;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        if (i)
            text += QLatin1Char('\n');
        text += ToQt(m_lines[i]);
    }
    m_edit->setPlainText(text);
}

void UiRichEdit::SetReadOnly(bool readOnly)
{
    m_edit->setReadOnly(readOnly);
}
bool UiRichEdit::IsReadOnly() const
{
    return m_edit->isReadOnly();
}

void UiRichEdit::SetVerticalScrollBar(bool shown)
{
    // Off means shown when needed, not hidden for good.
    m_edit->setVerticalScrollBarPolicy(shown ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
}

void UiRichEdit::SetBorder(bool shown)
{
    m_edit->setFrameStyle(shown ? (QFrame::StyledPanel | QFrame::Sunken) : QFrame::NoFrame);
}

// Only stores the values; they take effect at the next Print.
void UiRichEdit::SetPageRect(int left, int top, int right, int bottom)
{
    m_pageLeft = left;
    m_pageTop = top;
    m_pageRight = right;
    m_pageBottom = bottom;
}

std::string UiRichEdit::Print(const std::string& jobName) const
{
    // Passes the stored lines, not the rows as wrapped on the screen, and hands the printer's
    // result back unchanged.
    return UiPrinter::Default().PrintLines(m_lines, jobName, m_pageLeft, m_pageTop, m_pageRight,
                                           m_pageBottom);
}

UiImage::UiImage(UiForm& form, const std::string& name)
    : UiControl(form, name, new QLabel(form.Widget()))
{
    m_label = static_cast<QLabel*>(Widget());
    m_label->setAlignment(Qt::AlignCenter);
}

// On false, the earlier picture and the stored icon both stay as they were.
bool UiImage::SetStockIcon(UiStockIcon icon)
{
    QStyle::StandardPixmap which;
    switch (icon) {
    case UI_ICON_WARNING:
        which = QStyle::SP_MessageBoxWarning;
        break;
    case UI_ICON_INFORMATION:
        which = QStyle::SP_MessageBoxInformation;
        break;
    case UI_ICON_ERROR:
        which = QStyle::SP_MessageBoxCritical;
        break;
    default:
        return false;
    }
    QIcon loaded = QApplication::style()->standardIcon(which);
    if (loaded.isNull())
        return false;
    const int side = QApplication::style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
    // Falls back to 32 pixels when the style gives no positive size.
    m_label->setPixmap(loaded.pixmap(side > 0 ? side : 32));
    m_icon = icon;
    return true;
}

UiBevel::UiBevel(UiForm& form, const std::string& name)
    : UiControl(form, name, new QFrame(form.Widget()))
{
    static_cast<QFrame*>(Widget())->setFrameStyle(QFrame::HLine | QFrame::Raised);
}
