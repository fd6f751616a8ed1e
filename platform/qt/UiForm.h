// A form of the window layer: a top-level window with a caption, a client area of a designed size,
// a font for all its controls, and controls placed in pixels. It owns its controls. A form shown
// with ShowModal is a modal dialog that ends with a modal result; the main form of the application
// ends the message loop when it closes.
#pragma once

#include "platform/qt/UiControls.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QDialog;
class QFont;
class UiFormWindow;

class UiForm {
public:
    enum Position {
        DESIGNED,
        SCREEN_CENTER,
        MAIN_FORM_CENTER
    };

    // owner: the form over which this one is shown (null for none).
    explicit UiForm(UiForm* owner = nullptr);
    virtual ~UiForm();
    UiForm(const UiForm&) = delete;
    UiForm& operator=(const UiForm&) = delete;

    void SetCaption(const std::string& caption);
    std::string Caption() const;
    void SetClientSize(int width, int height);
    void SetClientHeight(int height);
    // The form cannot be made smaller than this by the user.
    void SetMinimumClientSize(int width, int height);
    int ClientWidth() const;
    int ClientHeight() const;
    // Font of every control; height as the platform gives it (negative: character height in pixels).
    // A design font the system lacks is replaced by a stand-in sized to set text no wider.
    void SetFont(const std::string& family, int height);
    static QFont DesignedFont(const std::string& family, int height);
    void SetPosition(Position position) { m_position = position; }
    // A dialog border: fixed size, no minimize or maximize boxes.
    void SetDialogBorder();

    UiLabel* AddLabel(const std::string& name, int left, int top, const std::string& caption);
    UiEdit* AddEdit(const std::string& name, int left, int top, int width, int height);
    UiButton* AddButton(const std::string& name, int left, int top, int width, int height,
                        const std::string& caption);
    UiPanel* AddPanel(const std::string& name, int left, int top, int width, int height,
                      const std::string& caption);
    UiRichEdit* AddRichEdit(const std::string& name, int left, int top, int width, int height);
    UiImage* AddImage(const std::string& name, int left, int top, int width, int height);
    UiBevel* AddBevel(const std::string& name, int left, int top, int width, int height);
    // The control of that name, or null.
    UiControl* FindControl(const std::string& name) const;

    // Shows the form without waiting.
    void Show();
    bool IsShowing() const;
    // Closes the form (a modal form ends with the cancel result unless one was set).
    void Close();
    // Shows the form modally and returns its modal result. The modal hook may answer instead.
    int ShowModal();
    bool IsModal() const { return m_modal; }
    // Ends a modal form with this result.
    void SetModalResult(int result);
    int ModalResult() const { return m_modalResult; }
    void Repaint();

    // Called as the form closes (by Close, the window's close box or the end of a modal run).
    void SetOnClose(std::function<void()> handler) { m_onClose = std::move(handler); }

    UiForm* Owner() const { return m_owner; }
    QWidget* Widget() const;

    // Used by the layer itself.
    void WindowClosed();
    bool PressCancelButton();
    void ButtonPressed(UiButton& button);

private:
    template <class T>
    T* Adopt(std::unique_ptr<T> control);
    void PlaceOnScreen();

    UiForm* m_owner;
    UiFormWindow* m_window;
    std::vector<std::unique_ptr<UiControl>> m_controls;
    Position m_position = DESIGNED;
    std::function<void()> m_onClose;
    bool m_modal = false;
    int m_modalResult = 0;
};
