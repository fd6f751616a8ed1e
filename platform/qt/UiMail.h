// Mail through the desktop's mail client (xdg-email by default), with the result codes of the
// classic simple mail interface so that callers can keep their tables of messages. The subject,
// text, attachments and addresses reach the client as separate program arguments, never through
// a shell. Without a mail client, resolving a name answers UI_MAIL_USER_ABORT, as that interface
// does when no mail system is installed.
#pragma once

#include <string>
#include <vector>

class UiForm;

enum UiMailResult {
    UI_MAIL_SUCCESS = 0,
    UI_MAIL_USER_ABORT = 1,
    UI_MAIL_FAILURE = 2,
    UI_MAIL_LOGIN_FAILURE = 3,
    UI_MAIL_INSUFFICIENT_MEMORY = 5,
    UI_MAIL_ATTACHMENT_NOT_FOUND = 11,
    UI_MAIL_ATTACHMENT_OPEN_FAILURE = 12,
    UI_MAIL_UNKNOWN_RECIPIENT = 14,
    UI_MAIL_AMBIGUOUS_RECIPIENT = 21,
    UI_MAIL_NOT_SUPPORTED = 26
};

// Send flags: the client may ask for a logon; the message is shown for editing before sending.
enum UiMailFlags {
    UI_MAIL_LOGON_UI = 0x1,
    UI_MAIL_DIALOG = 0x8
};

struct UiMailRecipient {
    std::string name;
    std::string address;
};

struct UiMailMessage {
    std::string subject;
    std::string text;
    std::vector<UiMailRecipient> recipients;
    std::vector<std::string> attachments;  // file paths
};

// The mail client program (a name looked up on the path, or a path); "xdg-email" by default.
void UiMailSetClient(const std::string& program);
const std::string& UiMailClient();

// Resolves an address for sending.
int UiMailResolveName(const std::string& name, UiMailRecipient& resolved);
// Hands the message to the mail client and waits for it to take it.
int UiMailSend(UiForm* parent, const UiMailMessage& message, unsigned flags);
