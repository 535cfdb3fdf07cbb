/*
 * Checks which text is chosen for a notice: the title and body follow from its code and its text
 * arguments, a button label from the action and the arguments. Account events and sync errors have
 * helpers of their own, tested further down. Most expected values are fetched from the English
 * localizations instead of being written out, so the tests fix the choice of message and not its
 * wording. They also settle the edges: a missing argument becomes an empty text or a general
 * sentence, and an unknown code is passed on into the text.
 */
#include "ui/state/notice_text.h"

#include "l10n/app_locales.h"
#include "ui/kit/sync_format.h"

#include <gtest/gtest.h>

#include <functional>

namespace qm {
namespace {

using Args = QMap<QString, QString>;
using L = AppLocalizations;

// Fills in just the code and the arguments; other fields of the notice keep their defaults.
QmNotice notice(const char* code, Args args = {})
{
    QmNotice n;
    n.code = QString::fromLatin1(code);
    n.args = std::move(args);
    return n;
}

QString s(const char* text)
{
    // The texts have to be read as UTF-8 because some expected bodies contain a middle dot, which
    // Latin-1 would turn into two characters.
    return QString::fromUtf8(text);
}

// The account_event rows show how the body is put together. Device and place are joined as "laptop
// · Oslo", and this_device "true" puts a fixed text where the place would stand. When the title
// already names the device, as for device_revoked, the body has only the place, and with no place
// either it falls back to accountEventBody.
TEST(NoticeText, TitlesBodiesAndActionsFollowTheCodeAndArguments)
{
    const auto en = lookupAppLocalizations(AppLocale(QStringLiteral("en")));
    const L& l = *en;
    struct Case {
        const char* name;
        QmNotice notice;
        QString title;
        // Empty when there is nothing to add, as for editor_save_failed, for an unknown code, or
        // for mcp_command_auto without a command.
        QString body;
    };
    const Args device{{s("device"), s("laptop")}, {s("place"), s("Oslo")}};
    // Update notes are picked by language and trimmed: with notes_fr and notes_en both present,
    // English takes " Fixes " and shows "Fixes". Notes of blanks alone count as none and give
    // updateNotesEmpty. A host_failed reason is translated, those of the relay included, and a
    // missing one becomes reasonUnknown.
    const Case cases[] = {
        {"sync error without code", notice("sync_error"), l.syncError(), l.noticeSyncUnexpectedBody()},
        {"sync error quota", notice("sync_error", {{s("code"), s("quota_exceeded")}}), l.syncError(), l.syncErrorQuota()},
        {"sync error unexpected", notice("sync_error", {{s("code"), s("unexpected")}}), l.syncError(),
         l.syncErrorCode(s("unexpected"))},
        {"sync error other account", notice("sync_error", {{s("code"), s("device_other_account")}}), l.syncError(),
         l.syncErrorCode(s("device_other_account"))},
        {"session expired", notice("session_expired"), l.accountSessionExpiredShort(), l.accountSessionExpired()},
        {"host failed, nothing known", notice("host_failed"), l.noticeHostFailedTitle(QString()),
         l.noticeHostFailedBody(l.reasonUnknown())},
        {"host failed", notice("host_failed", {{s("host"), s("web")}, {s("reason"), s("auth_failed")}}),
         l.noticeHostFailedTitle(s("web")), l.noticeHostFailedBody(l.reasonAuthFailed())},
        {"host failed over the relay", notice("host_failed", {{s("reason"), s("relay_too_many")}}),
         l.noticeHostFailedTitle(QString()), l.noticeHostFailedBody(l.remoteReasonTooMany())},
        {"host key changed", notice("host_key_changed", {{s("host"), s("db")}}), l.noticeHostKeyChangedTitle(s("db")),
         l.noticeHostKeyChangedBody()},
        {"file failed", notice("file_failed", {{s("path"), s("/etc/hosts")}}), l.noticeFileFailedTitle(), s("/etc/hosts")},
        {"editor save failed", notice("editor_save_failed"), l.noticeEditorSaveFailedTitle(), QString()},
        {"link revoked", notice("link_revoked", {{s("target"), s("bastion")}}), l.noticeLinkRevokedTitle(), s("bastion")},
        {"update", notice("update_available", {{s("version"), s("1.4.0")}}), l.updateNoticeTitle(s("1.4.0")),
         l.updateNotesEmpty()},
        {"update in English",
         notice("update_available", {{s("notes_fr"), s("Corrections")}, {s("notes_en"), s(" Fixes ")}}),
         l.updateNoticeTitle(QString()), s("Fixes")},
        {"update with blank notes", notice("update_available", {{s("notes_en"), s("  ")}}), l.updateNoticeTitle(QString()),
         l.updateNotesEmpty()},
        {"mcp command", notice("mcp_command", {{s("host"), s("h")}, {s("command"), s("ls")}}), l.mcpNoticeTitle(s("h")),
         s("ls")},
        {"mcp command auto", notice("mcp_command_auto"), l.mcpNoticeAutoTitle(QString()), QString()},
        {"trusted device", notice("trusted_device_added", {{s("device"), s("phone")}}),
         l.trustedDeviceNoticeTitle(s("phone")), l.trustedDeviceNoticeBody()},
        {"remote terminal", notice("remote_terminal_opened", {{s("device"), s("phone")}}),
         l.remoteTerminalNoticeTitle(s("phone")), l.remoteTerminalNoticeBody()},
        {"account event device revoked", notice("account_event", {{s("event"), s("device_revoked")}, {s("device"), s("laptop")}, {s("place"), s("Oslo")}}),
         l.accountEventDeviceRevoked(s("laptop")), s("Oslo")},
        {"account event password", notice("account_event", {{s("event"), s("password_changed")}, {s("device"), s("laptop")}, {s("place"), s("Oslo")}}),
         l.accountEventPasswordChanged(), s("laptop · Oslo")},
        {"account event here",
         notice("account_event", {{s("event"), s("password_changed")}, {s("device"), s("laptop")}, {s("this_device"), s("true")}}),
         l.accountEventPasswordChanged(), s("laptop · ") + l.accountEventThisDevice()},
        {"account event cli", notice("account_event", {{s("event"), s("cli_machine_revoked")}, {s("device"), s("ci")}}),
         l.accountEventCliRevoked(s("ci")), l.accountEventBody()},
        {"account event unknown", notice("account_event", {{s("event"), s("brand_new")}}), s("brand_new"), l.accountEventBody()},
        {"unknown code", notice("something_else", {{s("host"), s("x")}}), s("something_else"), QString()},
    };
    for (const auto& c : cases) {
        // The rows share one loop, so the row name is added to tell which of them failed.
        EXPECT_EQ(noticeTitle(l, c.notice), c.title) << c.name;
        EXPECT_EQ(noticeBody(l, c.notice), c.body) << c.name;
    }

    // The code "x" is a filler, since the label depends on the action and the arguments. The
    // download label changes with channel, and pending has to be exactly "true": "yes" still gives
    // the details label.
    const std::tuple<QmNoticeAction, QmNotice, QString> actions[] = {
        {QmNoticeAction::openAccount, notice("x"), l.accountTitle()},
        {QmNoticeAction::retrySync, notice("x"), l.actionSyncNow()},
        {QmNoticeAction::openHost, notice("x"), l.noticeActionOpenHost()},
        {QmNoticeAction::downloadUpdate, notice("x"), l.actionDownload()},
        {QmNoticeAction::downloadUpdate, notice("x", {{s("channel"), s("install")}}), l.updateInstallAction()},
        {QmNoticeAction::downloadUpdate, notice("x", {{s("channel"), s("store")}}), l.updateOpenStore()},
        {QmNoticeAction::openSecurityEvent, notice("x", {{s("pending"), s("true")}}), l.securityEventAnswer()},
        {QmNoticeAction::openSecurityEvent, notice("x", {{s("pending"), s("yes")}}), l.securityEventDetails()},
    };
    for (const auto& [action, n, label] : actions) {
        EXPECT_EQ(noticeActionLabel(l, action, n), label) << label.toStdString();
    }
}

TEST(NoticeText, AccountEventTitles)
{
    const auto en = lookupAppLocalizations(AppLocale(QStringLiteral("en")));
    const L& l = *en;
    // One set of arguments serves all rows, and each title takes what it needs: new_country the
    // place, mcp_authorized the client, cli_confirmation_requested both device and client.
    const Args args{{s("device"), s("ci")}, {s("client"), s("claude")}, {s("place"), s("Oslo")}, {s("passkey"), s("key")}};
    // login and web_login are two names for the same event and must give the same title.
    const std::pair<const char*, QString> cases[] = {
        {"new_device", l.accountEventNewDevice(s("ci"))},
        {"new_country", l.accountEventNewCountry(s("Oslo"))},
        {"login", l.accountEventWebLogin()},
        {"web_login", l.accountEventWebLogin()},
        {"totp_recovery_code_used", l.accountEventRecoveryCodeUsed()},
        {"mcp_authorized", l.accountEventMcpAuthorized(s("claude"))},
        {"trusted_device_added", l.trustedDeviceNoticeTitle(s("ci"))},
        {"cli_confirmation_requested", l.accountEventCliConfirmation(s("ci"), s("claude"))},
        {"passkey_added", l.accountEventPasskeyAdded(s("key"))},
        {"not_me_reported", l.accountEventNotMeReported()},
    };
    for (const auto& [event, title] : cases) {
        EXPECT_EQ(accountEventTitle(l, s(event), args), title) << event;
    }
    // Without arguments the device name is an empty text; the event still gets its own title.
    EXPECT_EQ(accountEventTitle(l, s("new_device"), {}), l.accountEventNewDevice(QString()));
}

TEST(NoticeText, SyncErrorLabels)
{
    const auto en = lookupAppLocalizations(AppLocale(QStringLiteral("en")));
    const L& l = *en;
    // No code and "unexpected" both give the plain label, while an unknown code such as "teapot"
    // is shown with the code. This differs from noticeBody above, which passes "unexpected" and
    // "device_other_account" to syncErrorCode.
    const std::pair<std::optional<QString>, QString> cases[] = {
        {std::nullopt, l.syncError()},
        {s("unexpected"), l.syncError()},
        {s("validation_failed"), l.syncErrorValidation()},
        {s("payload_too_large"), l.syncErrorTooLarge()},
        {s("quota_exceeded"), l.syncErrorQuota()},
        {s("device_other_account"), l.syncErrorOtherAccount()},
        {s("teapot"), l.syncErrorCode(s("teapot"))},
    };
    for (const auto& [code, label] : cases) {
        // The first row has no code, so value_or supplies a printable name for the message.
        EXPECT_EQ(syncErrorLabel(l, code), label) << code.value_or(s("none")).toStdString();
    }
}

} // namespace
} // namespace qm
