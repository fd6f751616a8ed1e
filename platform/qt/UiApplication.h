// The application object of the window layer: owns the platform's application, knows the main form
// and the title, runs the message loop, and switches the screen cursor to the hourglass.
// One exists per process; forms, dialogs and printing need it. A caller that finds one already made
// (tests keep one for the whole program) shares it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QApplication;
class UiForm;

class UiApplication {
public:
    UiApplication(int& argc, char** argv);
    ~UiApplication();
    UiApplication(const UiApplication&) = delete;
    UiApplication& operator=(const UiApplication&) = delete;

    // The line that ends the process, with exit code 1, when the platform's application cannot be
    // made because no display can be reached (none named, or the one named not there), where the
    // platform itself would abort. What the platform says while it is made is held back, so the
    // line is all that is written then; once it is made, that is passed on.
    static void SetNoDisplayLine(const std::string& line);

    // The application object made last (an earlier one is current again when it goes), or null.
    static UiApplication* Instance();
    // The application object; makes one without arguments when none exists.
    static UiApplication& Ensure();

    // The program's name as the user sees it; windows and boxes without a caption of their own
    // are titled with it.
    void SetTitle(const std::string& title);
    const std::string& Title() const { return m_title; }

    // Makes a form owned by the application (destroyed with it) and stores it in ref; the first
    // form made this way is the main form.
    template <class F>
    void CreateForm(F*& ref)
    {
        ref = new F(nullptr);
        Adopt(ref);
    }

    // The form whose closing ends the message loop; the first one set stays main.
    void SetMainForm(UiForm* form);
    UiForm* MainForm() const { return m_mainForm; }
    // Called by a form as it is destroyed.
    void FormDestroyed(UiForm* form);

    // Shows the main form and runs the message loop until the main form closes.
    int Run();
    // Ends the message loop.
    void Terminate();
    // Runs the call from the message loop once the events now waiting are handled.
    void PostCall(std::function<void()> call);
    // Handles the events that are waiting (so that a change is painted before long work).
    void ProcessMessages();

    // Hourglass cursor on or off; calls nest.
    void SetHourglass(bool on);
    bool IsHourglass() const { return m_hourglass > 0; }

private:
    void Adopt(UiForm* form);

    std::vector<std::unique_ptr<UiForm>> m_forms;
    UiApplication* m_previous = nullptr;
    QApplication* m_app = nullptr;
    bool m_ownsApp = false;
    int m_argc = 1;
    char* m_argv[2] = {nullptr, nullptr};
    std::string m_title;
    UiForm* m_mainForm = nullptr;
    int m_hourglass = 0;
};

// Runs a handler of the layer's events so that nothing thrown passes into the platform's event
// loop: anything escaping is shown in a plain message box.
void UiGuard(const std::function<void()>& handler) noexcept;
