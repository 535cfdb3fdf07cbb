/*
 * Turns a notice's code and its text arguments into the title, body and button label shown in the
 * current language. The notice carries no finished sentences of its own, so the same notice can be
 * worded again after a language change. noticeTitle and noticeBody branch on the code and hand
 * account events on to accountEventTitle and accountEventBody, which read the event name and
 * details from the same arguments. An unknown code or event still gets a title, namely its raw
 * name. The functions keep no state beyond lookup tables that are built once.
 */
#include "ui/state/notice_text.h"

#include "core/contracts/exceptions.h"
#include "core/release_notes.h"
#include "l10n/app_locales.h"
#include "ui/kit/error_text.h"
#include "ui/kit/link_status_text.h"
#include "ui/kit/sync_format.h"

#include <functional>

namespace qm {

namespace {

using Args = QMap<QString, QString>;
using L = AppLocalizations;

// A missing key reads as the empty text, so callers cannot tell it from an argument that was given
// empty; where that matters they use contains().
QString arg(const Args& args, const char* key)
{
    return args.value(QString::fromLatin1(key));
}

// A vault's failure in the error table's words (the notice keeps its code and folder, so it reads
// in the language shown); any other failure as it was said.
QString settingsFailureWords(const L& l10n, const Args& args)
{
    const QString vaultCode = arg(args, "vault_code");
    if (vaultCode.isEmpty()) {
        return arg(args, "error");
    }
    // The exception is never thrown, only wrapped, so that the wording comes from the same
    // function that words caught failures.
    return failureText(l10n, Failure(std::make_exception_ptr(VaultException(vaultCode, arg(args, "folder")))));
}

// Release notes travel as one argument per language: "notes_en" and "notes_fr" become the entries
// "en" and "fr", from which the one for the shown language is picked. Other arguments, such as
// "version", are skipped.
QString updateNotes(const L& l10n, const QmNotice& notice)
{
    static const QString prefix = QStringLiteral("notes_");
    QMap<QString, QString> notes;
    for (auto it = notice.args.cbegin(); it != notice.args.cend(); ++it) {
        if (it.key().startsWith(prefix)) {
            notes.insert(it.key().mid(prefix.size()), it.value());
        }
    }
    const QString chosen = pickNotes(notes, languageCodeOf(l10n));
    // An update without usable notes still gets a sentence instead of an empty body.
    return chosen.isEmpty() ? l10n.updateNotesEmpty() : chosen;
}

QString syncNoticeBody(const L& l10n, const Args& args)
{
    // A failure without a code is worded as unexpected. The test is for the key's presence, so a
    // code that is present but empty goes on to the lookups below.
    if (!args.contains(QStringLiteral("code"))) {
        return l10n.noticeSyncUnexpectedBody();
    }
    const QString code = arg(args, "code");
    if (code == QLatin1String("validation_failed")) {
        return l10n.syncErrorValidation();
    }
    if (code == QLatin1String("payload_too_large")) {
        return l10n.syncErrorTooLarge();
    }
    if (code == QLatin1String("quota_exceeded")) {
        return l10n.syncErrorQuota();
    }
    // Asked only after the three general codes; no value means that the code is not a vault one.
    if (std::optional<QString> vault = vaultSyncErrorText(l10n, code)) {
        return *vault;
    }
    // An unrecognised code is placed in the sentence itself, so the user can still quote it.
    return l10n.syncErrorCode(code);
}

} // namespace


// Looks the code up in a table of functions rather than finished texts: the table is built on the
// first call and kept, while the language and arguments are passed in on each call. A table of
// texts would stay in the first language used. A new notice code needs an entry here and, if it
// has a body, a branch in noticeBody.
QString noticeTitle(const L& l10n, const QmNotice& notice)
{
    const QString& code = notice.code;
    const Args& args = notice.args;
    static const std::map<QString, std::function<QString(const L&, const Args&)>> titles{
        {QStringLiteral("sync_error"), [](const L& l, const Args&) { return l.syncError(); }},
        {QStringLiteral("session_expired"), [](const L& l, const Args&) { return l.accountSessionExpiredShort(); }},
        {QStringLiteral("host_failed"), [](const L& l, const Args& a) { return l.noticeHostFailedTitle(arg(a, "host")); }},
        {QStringLiteral("host_key_changed"),
         [](const L& l, const Args& a) { return l.noticeHostKeyChangedTitle(arg(a, "host")); }},
        {QStringLiteral("file_failed"), [](const L& l, const Args&) { return l.noticeFileFailedTitle(); }},
        {QStringLiteral("editor_save_failed"), [](const L& l, const Args&) { return l.noticeEditorSaveFailedTitle(); }},
        {QStringLiteral("prefs_failed"), [](const L& l, const Args&) { return l.noticePrefsFailedTitle(); }},
        {QStringLiteral("settings_failed"), [](const L& l, const Args&) { return l.noticeSettingsFailedTitle(); }},
        {QStringLiteral("account_state_failed"), [](const L& l, const Args&) { return l.noticeAccountStateFailedTitle(); }},
        {QStringLiteral("link_revoked"), [](const L& l, const Args&) { return l.noticeLinkRevokedTitle(); }},
        {QStringLiteral("update_available"), [](const L& l, const Args& a) { return l.updateNoticeTitle(arg(a, "version")); }},
        {QStringLiteral("mcp_command"), [](const L& l, const Args& a) { return l.mcpNoticeTitle(arg(a, "host")); }},
        {QStringLiteral("mcp_command_auto"), [](const L& l, const Args& a) { return l.mcpNoticeAutoTitle(arg(a, "host")); }},
        {QStringLiteral("trusted_device_added"),
         [](const L& l, const Args& a) { return l.trustedDeviceNoticeTitle(arg(a, "device")); }},
        {QStringLiteral("remote_terminal_opened"),
         [](const L& l, const Args& a) { return l.remoteTerminalNoticeTitle(arg(a, "device")); }},
        {QStringLiteral("account_event"), [](const L& l, const Args& a) { return accountEventTitle(l, arg(a, "event"), a); }},
    };
    // find() rather than operator[], since the table is const and an unknown code must fall
    // through to the raw code.
    const auto it = titles.find(code);
    return it == titles.end() ? code : it->second(l10n, args);
}

// Gives the text under the title. Some bodies are localized sentences, others are bare arguments
// such as a path or a command, which read the same in every language. An unknown code gives the
// empty text, whereas noticeTitle answers with the code itself.
QString noticeBody(const L& l10n, const QmNotice& notice)
{
    const QString& code = notice.code;
    const Args& args = notice.args;
    if (code == QLatin1String("sync_error")) return syncNoticeBody(l10n, args);
    if (code == QLatin1String("session_expired")) return l10n.accountSessionExpired();
    // The reason is put into words first and then placed inside the sentence, so both parts follow
    // the same language.
    if (code == QLatin1String("host_failed")) return l10n.noticeHostFailedBody(linkReasonText(l10n, arg(args, "reason")));
    if (code == QLatin1String("host_key_changed")) return l10n.noticeHostKeyChangedBody();
    if (code == QLatin1String("file_failed") || code == QLatin1String("editor_save_failed")) return arg(args, "path");
    if (code == QLatin1String("prefs_failed")) return l10n.noticePrefsFailedBody(arg(args, "error"));
    // The failure may be a vault code, which is worded here at display time, or a ready text that
    // is passed through.
    if (code == QLatin1String("settings_failed")) return l10n.noticeSettingsFailedBody(settingsFailureWords(l10n, args));
    if (code == QLatin1String("account_state_failed")) return l10n.noticeAccountStateFailedBody(arg(args, "error"));
    if (code == QLatin1String("link_revoked")) return arg(args, "target");
    if (code == QLatin1String("update_available")) return updateNotes(l10n, notice);
    // Commands that ran automatically differ from the others in their title only; the body is the
    // command in both cases.
    if (code == QLatin1String("mcp_command") || code == QLatin1String("mcp_command_auto")) return arg(args, "command");
    if (code == QLatin1String("trusted_device_added")) return l10n.trustedDeviceNoticeBody();
    if (code == QLatin1String("remote_terminal_opened")) return l10n.remoteTerminalNoticeBody();
    if (code == QLatin1String("account_event")) return accountEventBody(l10n, args);
    return {};
}

// The label can depend on the notice as well as on the action: a download follows the update
// channel, and a security event follows its "pending" argument.
QString noticeActionLabel(const L& l10n, QmNoticeAction action, const QmNotice& notice)
{
    switch (action) {
    case QmNoticeAction::openAccount: return l10n.accountTitle();
    case QmNoticeAction::retrySync: return l10n.actionSyncNow();
    case QmNoticeAction::openHost: return l10n.noticeActionOpenHost();
    case QmNoticeAction::downloadUpdate:
        // A notice without a channel is treated as a direct download. The default covers a missing
        // key only; a channel given as empty text reaches updateActionLabel unchanged and gets the
        // store label.
        return updateActionLabel(l10n, notice.args.value(QStringLiteral("channel"), QStringLiteral("direct")));
    case QmNoticeAction::openSecurityEvent:
        // Only the exact text "true" asks the user for an answer; a missing or different value
        // offers the details.
        return arg(notice.args, "pending") == QLatin1String("true") ? l10n.securityEventAnswer() : l10n.securityEventDetails();
    }
    // The switch has no default branch, so a compiler that checks enum coverage can point out a
    // newly added action; until it is handled, its label is empty.
    return {};
}

QString updateActionLabel(const L& l10n, const QString& channel)
{
    // Two channel names have labels of their own, and every other value, unknown ones included,
    // leads to the store label.
    if (channel == QLatin1String("direct")) {
        return l10n.actionDownload();
    }
    if (channel == QLatin1String("install")) {
        return l10n.updateInstallAction();
    }
    return l10n.updateOpenStore();
}

// Words one account event by its name, taking a device, place, client or passkey from the
// arguments where the sentence needs it. A missing argument leaves an empty spot in the sentence
// rather than failing.
QString accountEventTitle(const L& l10n, const QString& event, const Args& args)
{
    using Title = std::function<QString(const L&, const Args&)>;
    // Adapts a label without parameters to the table's common signature. The returned function
    // holds its own copy of the member pointer, so it stays valid in the static table after this
    // local helper is gone.
    const auto plain = [](QString (L::*label)() const) -> Title { return [label](const L& l, const Args&) { return (l.*label)(); }; };
    // Filled on the first call only; later calls go straight to the lookup, with the language and
    // arguments of that call.
    static const std::map<QString, Title> titles{
        {QStringLiteral("new_device"), [](const L& l, const Args& a) { return l.accountEventNewDevice(arg(a, "device")); }},
        {QStringLiteral("new_country"), [](const L& l, const Args& a) { return l.accountEventNewCountry(arg(a, "place")); }},
        {QStringLiteral("web_login"), plain(&L::accountEventWebLogin)},
        {QStringLiteral("admin_web_login"), plain(&L::accountEventAdminWebLogin)},
        {QStringLiteral("password_changed"), plain(&L::accountEventPasswordChanged)},
        {QStringLiteral("totp_enabled"), plain(&L::accountEventTotpEnabled)},
        {QStringLiteral("totp_disabled"), plain(&L::accountEventTotpDisabled)},
        {QStringLiteral("totp_recovery_code_used"), plain(&L::accountEventRecoveryCodeUsed)},
        {QStringLiteral("account_locked"), plain(&L::accountEventLocked)},
        {QStringLiteral("device_revoked"), [](const L& l, const Args& a) { return l.accountEventDeviceRevoked(arg(a, "device")); }},
        {QStringLiteral("google_linked"), plain(&L::accountEventGoogleLinked)},
        {QStringLiteral("google_unlinked"), plain(&L::accountEventGoogleUnlinked)},
        {QStringLiteral("apple_linked"), plain(&L::accountEventAppleLinked)},
        {QStringLiteral("apple_unlinked"), plain(&L::accountEventAppleUnlinked)},
        {QStringLiteral("mcp_authorized"), [](const L& l, const Args& a) { return l.accountEventMcpAuthorized(arg(a, "client")); }},
        {QStringLiteral("mcp_revoked_all"), plain(&L::accountEventMcpRevokedAll)},
        {QStringLiteral("trusted_device_added"),
         [](const L& l, const Args& a) { return l.trustedDeviceNoticeTitle(arg(a, "device")); }},
        {QStringLiteral("recovery_key_rotated"), plain(&L::accountEventRecoveryKeyRotated)},
        {QStringLiteral("cli_machine_activated"),
         [](const L& l, const Args& a) { return l.accountEventCliActivated(arg(a, "device")); }},
        {QStringLiteral("cli_machine_mismatch"),
         [](const L& l, const Args& a) { return l.accountEventCliMismatch(arg(a, "device")); }},
        {QStringLiteral("cli_machine_revoked"),
         [](const L& l, const Args& a) { return l.accountEventCliRevoked(arg(a, "device")); }},
        {QStringLiteral("cli_confirmation_requested"),
         [](const L& l, const Args& a) { return l.accountEventCliConfirmation(arg(a, "device"), arg(a, "client")); }},
        {QStringLiteral("cli_machine_revoked_all"), plain(&L::accountEventCliRevokedAll)},
        {QStringLiteral("passkey_added"), [](const L& l, const Args& a) { return l.accountEventPasskeyAdded(arg(a, "passkey")); }},
        {QStringLiteral("passkey_removed"), plain(&L::accountEventPasskeyRemoved)},
        {QStringLiteral("web_sessions_revoked"), plain(&L::accountEventWebSessionsRevoked)},
        {QStringLiteral("not_me_reported"), plain(&L::accountEventNotMeReported)},
        {QStringLiteral("login"), plain(&L::accountEventWebLogin)},
    };
    const auto it = titles.find(event);
    // An event name that is not in the table is shown as it is, so a new kind of event is still
    // visible.
    return it == titles.end() ? event : it->second(l10n, args);
}

// Joins whatever details are known, in the fixed order device, place, this-device mark. For
// "password_changed" with device "Laptop" and place "Lyon" the body is "Laptop · Lyon"; for
// "new_device" with the same arguments it is just "Lyon".
QString accountEventBody(const L& l10n, const Args& args)
{
    QStringList parts;
    const QString event = arg(args, "event");
    // Events about a device already name it in their title.
    const bool titleNamesDevice = event == QLatin1String("new_device") || event == QLatin1String("device_revoked")
                               || event.startsWith(QLatin1String("cli_"));
    if (const QString device = arg(args, "device"); !device.isEmpty() && !titleNamesDevice) {
        parts << device;
    }
    if (const QString place = arg(args, "place"); !place.isEmpty()) {
        parts << place;
    }
    // The flag arrives as text, so only the exact "true" adds the mark.
    if (arg(args, "this_device") == QLatin1String("true")) {
        parts << l10n.accountEventThisDevice();
    }
    // Without any detail a general sentence stands in, so the body is not left blank.
    return parts.isEmpty() ? l10n.accountEventBody() : parts.join(QStringLiteral(" · "));
}

} // namespace qm
