/*
 * Tests sending mail through an external program, with a small shell script in its place.
 * ClientScope points the process-wide client setting at the script, UiMailSend starts it, and the
 * tests then compare the arguments it logged and the result code that came back.
 */
#include "platform/qt/UiMail.h"
#include "platform/qt/UiApplication.h"
#include "platform/qt/UiTestLeaks.h"
#include "support/TestDir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

// A mail client that records each argument on its own line and exits with the given code.
std::string FakeClient(const TestDir& dir, const std::string& name, int exitCode)
{
    const std::string log = dir.File(name + ".args");
    // A "--" line closes each argument, so a text with line breaks can be told from several
    // arguments. The log is written anew on each run.
    const std::string path =
        dir.Write(name, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n--\\n' \"$a\"; done > '" +
                            log + "'\nexit " + std::to_string(exitCode) + "\n");
    // The script can only be started as a program with its execute bit set.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

// Keeps the client that was set before and restores it on leaving, also when a failed ASSERT
// returns early. The old value is read in the initializer, before the body replaces it.
struct ClientScope {
    explicit ClientScope(const std::string& program) : previous(UiMailClient())
    {
        UiMailSetClient(program);
    }
    ~ClientScope() { UiMailSetClient(previous); }
    std::string previous;
};

TEST(UiMail, WithoutAMailClientNothingResolves)
{
    TestDir dir;
    ClientScope client(dir.File("no-such-mail-client"));
    UiMailRecipient resolved;
    EXPECT_EQ(UiMailResolveName("support@example.org", resolved), UI_MAIL_USER_ABORT);
    UiMailMessage message;
    message.recipients.push_back({"x", "support@example.org"});
    EXPECT_NE(UiMailSend(nullptr, message, UI_MAIL_LOGON_UI | UI_MAIL_DIALOG), UI_MAIL_SUCCESS);
}

TEST(UiMail, TextsReachTheClientAsPlainArguments)
{
    UiApplication::Ensure();
    TestDir dir;
    ClientScope client(FakeClient(dir, "mailer", 0));
    UiMailRecipient resolved;
    ASSERT_EQ(UiMailResolveName("support@example.org", resolved), UI_MAIL_SUCCESS);
    EXPECT_EQ(resolved.address, "support@example.org");

    UiMailMessage message;
    message.subject = "Corvane -- Automated Error Message";
    // Shell syntax in the texts must arrive untouched and run nothing.
    message.text = "--User Info--\n$(touch " + dir.File("ran") + ") `id` ; 'quoted' \"x\"\n--End";
    message.recipients.push_back(resolved);
    EXPECT_EQ(UiMailSend(nullptr, message, UI_MAIL_LOGON_UI | UI_MAIL_DIALOG), UI_MAIL_SUCCESS);
    // The expected order is --subject, the subject, --body, the text, then the address. The text
    // has line breaks but is still one argument.
    EXPECT_EQ(TestDir::Read(dir.File("mailer.args")), "--subject\n--\n" + message.subject +
                                                          "\n--\n--body\n--\n" + message.text +
                                                          "\n--\nsupport@example.org\n--\n");
    EXPECT_FALSE(std::filesystem::exists(dir.File("ran")));
}

TEST(UiMail, ResultCodes)
{
    UiApplication::Ensure();
    TestDir dir;
    UiMailRecipient resolved;
    {
        ClientScope client(FakeClient(dir, "ok", 0));
        // Refused before any client is involved: an empty name, one that would read as an option,
        // and two addresses in one.
        for (const char* bad : {"", "-option@example.org", "a@b.org c@d.org", "a@b.org,c@d.org"})
            EXPECT_EQ(UiMailResolveName(bad, resolved), UI_MAIL_UNKNOWN_RECIPIENT) << bad;
        UiMailMessage message;
        message.recipients.push_back({"s", "s@example.org"});
        message.attachments.push_back(dir.File("missing-attachment"));
        // The client here would exit with 0, so this code comes from the check of the attachment
        // itself.
        EXPECT_EQ(UiMailSend(nullptr, message, 0), UI_MAIL_ATTACHMENT_NOT_FOUND);
        message.attachments.clear();
        message.recipients.clear();
        EXPECT_EQ(UiMailSend(nullptr, message, 0), UI_MAIL_UNKNOWN_RECIPIENT);
    }
    ClientScope failing(FakeClient(dir, "failing", 4));
    UiMailMessage message;
    message.recipients.push_back({"s", "s@example.org"});
    // The exit code 4 is not handed on; it turns into the general failure code.
    EXPECT_EQ(UiMailSend(nullptr, message, 0), UI_MAIL_FAILURE);
}

}  // namespace
