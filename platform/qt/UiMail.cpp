/*
 * Sends mail by running an external command-line client and turning its outcome into the layer's
 * mail result codes. The client is looked up afresh on each call, so a change of client takes
 * effect at once. Sending checks the client, attachments and recipients before anything is
 * started, then blocks the caller until the client ends or its time runs out.
 */
#include "platform/qt/UiMail.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace {
std::string& Client()
{
    static std::string program = "xdg-email";
    return program;
}
QString ToQt(const std::string& text)
{
    return QString::fromLocal8Bit(text.c_str());
}

// The client's full path, or empty when it is not installed.
QString FindClient()
{
    const QString program = ToQt(Client());
    // A name with a slash is taken as a path and must be an executable file; a bare name is
    // searched for in PATH.
    if (program.contains(QLatin1Char('/'))) {
        QFileInfo info(program);
        return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(program);
}

// An address the client cannot take as an option or split into several.
bool IsPlainAddress(const std::string& address)
{
    if (address.empty() || address[0] == '-')
        return false;
    // Unsigned, so that bytes from 0x80 up pass: 0xE9 compares as 233, where a signed char would
    // give -23 and fall under the 0x20 limit.
    for (unsigned char c : address)
        if (c <= 0x20 || c == ',' || c == ';' || c == 0x7F)
            return false;
    return true;
}
}  // namespace

void UiMailSetClient(const std::string& program)
{
    Client() = program;
}
const std::string& UiMailClient()
{
    return Client();
}

// No address book is consulted: the name must itself be the address and is copied into both
// fields. On failure the output is left untouched.
int UiMailResolveName(const std::string& name, UiMailRecipient& resolved)
{
    if (FindClient().isEmpty())
        return UI_MAIL_USER_ABORT;
    if (!IsPlainAddress(name))
        return UI_MAIL_UNKNOWN_RECIPIENT;
    resolved.name = name;
    resolved.address = name;
    return UI_MAIL_SUCCESS;
}

int UiMailSend(UiForm* /*parent*/, const UiMailMessage& message, unsigned /*flags*/)
{
    // The desktop's client always opens its composer, which is what the dialog flag asks for.
    const QString program = FindClient();
    if (program.isEmpty())
        return UI_MAIL_LOGIN_FAILURE;
    if (message.recipients.empty())
        return UI_MAIL_UNKNOWN_RECIPIENT;
    // Each list entry reaches the client as one argument without a shell, so spaces and quotes in
    // the text need no escaping.
    QStringList arguments;
    arguments << QStringLiteral("--subject") << ToQt(message.subject) << QStringLiteral("--body")
              << ToQt(message.text);
    for (const std::string& path : message.attachments) {
        if (!QFileInfo(ToQt(path)).isFile())
            return UI_MAIL_ATTACHMENT_NOT_FOUND;
        arguments << QStringLiteral("--attach") << ToQt(path);
    }
    for (const UiMailRecipient& recipient : message.recipients) {
        // Checked again because the caller may have filled in recipients without
        // UiMailResolveName.
        if (!IsPlainAddress(recipient.address))
            return UI_MAIL_UNKNOWN_RECIPIENT;
        arguments << ToQt(recipient.address);
    }

    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // A client that reads its input meets the end at once instead of waiting.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(10000))
        return UI_MAIL_FAILURE;
    if (!process.waitForFinished(120000)) {
        process.kill();
        // Gives the killed process up to five seconds to end before the QProcess object goes away.
        process.waitForFinished(5000);
        return UI_MAIL_FAILURE;
    }
    // After a crash the exit code means nothing, so this test comes first.
    if (process.exitStatus() != QProcess::NormalExit)
        return UI_MAIL_FAILURE;
    switch (process.exitCode()) {
    // Zero tells that the client ended well, not that the user sent the mail.
    case 0:
        return UI_MAIL_SUCCESS;
    case 2:
        return message.attachments.empty() ? UI_MAIL_FAILURE : UI_MAIL_ATTACHMENT_OPEN_FAILURE;
    default:
        return UI_MAIL_FAILURE;
    }
}
