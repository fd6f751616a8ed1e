// The controls of the window layer's forms: labels, read-only edit boxes, buttons, panels,
// rich-edit controls, images with the stock icons, and bevels. A control is made by and owned by
// its form (UiForm::Add...), placed at pixel positions in the form's client area.
// A control made on its own (not through Add...) is still shown on the form and is owned by its
// maker. A rich-edit control keeps its text as a list of lines (the form the program adds and reads).
#pragma once

#include <functional>
#include <string>
#include <vector>

class QWidget;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;
class UiForm;

class UiControl {
public:
    virtual ~UiControl();
    UiControl(const UiControl&) = delete;
    UiControl& operator=(const UiControl&) = delete;

    const std::string& Name() const { return m_name; }
    void SetBounds(int left, int top, int width, int height);
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    // The control's own visible setting (a control on a hidden form is still "visible").
    void SetVisible(bool visible);
    bool IsVisible() const;
    void SetEnabled(bool enabled);
    bool IsEnabled() const;
    void SetHint(const std::string& hint);  // tool tip shown on the control
    std::string Hint() const;
    void SetTabStop(bool tabStop);
    void Repaint();
    UiForm& Form() const { return m_form; }
    QWidget* Widget() const { return m_widget; }

public:
    // Made by the Add... calls of UiForm, or on their own by a caller that owns them.
protected:
    UiControl(UiForm& form, const std::string& name, QWidget* widget);

private:
    UiForm& m_form;
    std::string m_name;
    QWidget* m_widget;  // a child of the form's window, deleted with the control
};

class UiLabel : public UiControl {
public:
    UiLabel(UiForm& form, const std::string& name);
    void SetCaption(const std::string& caption);  // the label sizes itself to its text
    std::string Caption() const;

private:
    QLabel* m_label;
};

class UiEdit : public UiControl {
public:
    UiEdit(UiForm& form, const std::string& name);
    void SetText(const std::string& text);
    std::string Text() const;
    void SetReadOnly(bool readOnly);
    bool IsReadOnly() const;

private:
    QLineEdit* m_edit;
};

class UiButton : public UiControl {
public:
    UiButton(UiForm& form, const std::string& name);
    void SetCaption(const std::string& caption);
    std::string Caption() const;
    void SetOnClick(std::function<void()> handler) { m_onClick = std::move(handler); }
    // A modal result other than 0 ends a modal form with that result when the button is pressed.
    void SetModalResult(int result) { m_modalResult = result; }
    int ModalResult() const { return m_modalResult; }
    void SetDefault(bool isDefault);  // pressed by Enter
    void SetCancel(bool isCancel);    // pressed by Escape
    bool IsCancel() const { return m_cancel; }
    // Presses the button as the user would (nothing happens when it is disabled).
    void Click();

private:
    void Pressed();
    QPushButton* m_button;
    std::function<void()> m_onClick;
    int m_modalResult = 0;
    bool m_cancel = false;
};

class UiPanel : public UiControl {
public:
    UiPanel(UiForm& form, const std::string& name);
    void SetCaption(const std::string& caption);
    std::string Caption() const;

private:
    QLabel* m_label;
};

class UiRichEdit : public UiControl {
public:
    UiRichEdit(UiForm& form, const std::string& name);
    // Adds one line; a text with line breaks ("\r\n", "\n" or "\r") adds one line per piece.
    void AddLine(const std::string& text);
    void Clear();
    // Replaces the whole text, split into lines as AddLine does.
    void SetText(const std::string& text);
    // The lines joined by "\r\n".
    std::string Text() const;
    const std::vector<std::string>& Lines() const { return m_lines; }
    void SetReadOnly(bool readOnly);
    bool IsReadOnly() const;
    void SetVerticalScrollBar(bool shown);
    void SetBorder(bool shown);

    // Page rectangle for printing, in printer pixels from the paper's corner.
    void SetPageRect(int left, int top, int right, int bottom);
    // Prints the text as one print job of the given name to the system's printer (UiPrinter).
    // Returns an empty text on success, else what went wrong.
    std::string Print(const std::string& jobName) const;

private:
    void Render();
    QTextEdit* m_edit;
    std::vector<std::string> m_lines;
    int m_pageLeft = 0, m_pageTop = 0, m_pageRight = 0, m_pageBottom = 0;
};

// The system's stock icons.
enum UiStockIcon {
    UI_ICON_NONE,
    UI_ICON_WARNING,
    UI_ICON_INFORMATION,
    UI_ICON_ERROR
};

class UiImage : public UiControl {
public:
    UiImage(UiForm& form, const std::string& name);
    // Shows a stock icon; false (and nothing changes) when the system has no such icon.
    bool SetStockIcon(UiStockIcon icon);
    UiStockIcon StockIcon() const { return m_icon; }

private:
    QLabel* m_label;
    UiStockIcon m_icon = UI_ICON_NONE;
};

class UiBevel : public UiControl {
public:
    UiBevel(UiForm& form, const std::string& name);
};
