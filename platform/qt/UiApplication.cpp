#include "platform/qt/UiApplication.h"

#include "platform/qt/UiDialogs.h"
#include "platform/qt/UiForm.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

namespace {
UiApplication* g_instance = nullptr;
char g_programName[] = "corvane";

std::string& NoDisplayLine()
{
    static std::string line = "A display is needed to show windows, and none could be reached.";
    return line;
}

// What the platform says while its application is made: held back until it is made, so that a
// failure to find a display is told in one line alone.
struct HeldMessage {
    QtMsgType type;
    std::string file, function, category;
    int line;
    QString text;
};
std::mutex g_heldLock;
std::vector<HeldMessage> g_held;

// The fatal message means the window system could not be started: the process ends with a line
// and an error code instead of the platform's abort.
void StartUpMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", NoDisplayLine().c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }
    std::lock_guard<std::mutex> hold(g_heldLock);
    g_held.push_back({type, context.file ? context.file : "",
                      context.function ? context.function : "",
                      context.category ? context.category : "", context.line, text});
}

// Passes the held messages on, in their order, to the handler in place again.
void PassHeldMessages()
{
    std::vector<HeldMessage> held;
    {
        std::lock_guard<std::mutex> hold(g_heldLock);
        held.swap(g_held);
    }
    for (const HeldMessage& m : held) {
        QMessageLogContext context(m.file.empty() ? nullptr : m.file.c_str(), m.line,
                                   m.function.empty() ? nullptr : m.function.c_str(),
                                   m.category.empty() ? nullptr : m.category.c_str());
        qt_message_output(m.type, context, m.text);
    }
}
}  // namespace

void UiApplication::SetNoDisplayLine(const std::string& line)
{
    NoDisplayLine() = line;
}

UiApplication::UiApplication(int& argc, char** argv)
{
    if (QApplication* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        m_app = existing;
    } else {
        // Whether a display can be reached (named by the environment or the arguments) only the
        // platform knows: it is left to try.
        QtMessageHandler previous = qInstallMessageHandler(StartUpMessage);
        m_app = new QApplication(argc, argv);
        qInstallMessageHandler(previous);
        PassHeldMessages();
        m_ownsApp = true;
    }
    // The main form decides when the loop ends, not the last visible window: the exception dialog
    // may be the only window while the main form is still being built.
    m_app->setQuitOnLastWindowClosed(false);
    m_previous = g_instance;
    g_instance = this;
}

UiApplication::~UiApplication()
{
    // Forms go first, the newest first, while the platform's application still exists.
    while (!m_forms.empty())
        m_forms.pop_back();
    while (m_hourglass > 0)
        SetHourglass(false);
    if (g_instance == this)
        g_instance = m_previous;
    if (m_ownsApp)
        delete m_app;
}

void UiApplication::SetTitle(const std::string& title)
{
    m_title = title;
    // The system titles a window without a caption of its own with the application's name. A
    // display name would be added to every other caption too, which then reads other than
    // designed.
    QCoreApplication::setApplicationName(QString::fromLocal8Bit(title.c_str()));
}

UiApplication* UiApplication::Instance()
{
    return g_instance;
}

UiApplication& UiApplication::Ensure()
{
    if (!g_instance) {
        // Kept for the rest of the process (it becomes the instance as it is made).
        static int argc = 1;
        static char* argv[] = {g_programName, nullptr};
        new UiApplication(argc, argv);
    }
    return *g_instance;
}

void UiApplication::Adopt(UiForm* form)
{
    m_forms.emplace_back(form);
    SetMainForm(form);
}

void UiApplication::SetMainForm(UiForm* form)
{
    if (!m_mainForm)
        m_mainForm = form;
}

void UiApplication::FormDestroyed(UiForm* form)
{
    if (m_mainForm == form)
        m_mainForm = nullptr;
}

int UiApplication::Run()
{
    if (!m_mainForm)
        return 0;
    m_mainForm->Show();
    if (!m_mainForm->IsShowing())
        return 0;
    return m_app->exec();
}

void UiApplication::Terminate()
{
    m_app->quit();
}

void UiApplication::PostCall(std::function<void()> call)
{
    QTimer::singleShot(0, m_app, [call = std::move(call)] { UiGuard(call); });
}

void UiApplication::ProcessMessages()
{
    QCoreApplication::processEvents();
}

void UiApplication::SetHourglass(bool on)
{
    if (on) {
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        ++m_hourglass;
    } else if (m_hourglass > 0) {
        QApplication::restoreOverrideCursor();
        --m_hourglass;
    }
}

void UiGuard(const std::function<void()>& handler) noexcept
{
    try {
        handler();
        return;
    } catch (const std::exception& e) {
        try {
            UiShowMessage(e.what());
        } catch (...) {
        }
    } catch (...) {
        try {
            UiShowMessage("An unexpected error occurred.");
        } catch (...) {
        }
    }
}
