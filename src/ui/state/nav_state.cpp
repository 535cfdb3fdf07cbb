/*
 * Computes the next navigation record for each user action or ended session and publishes it
 * through the notifier. Most operations fill a NavStateChanges with just the fields they touch;
 * update() merges it into the current state with copyWith and sets the result. sessionGone works
 * on the records directly, because its last case starts again from a fresh one. Throughout, a
 * session target is set together with lastSessionId or taken from it, so the two agree while a
 * session is in front.
 */
#include "ui/state/nav_state.h"

namespace qm {

NavState NavState::copyWith(const NavStateChanges& c) const
{
    NavState next = *this;
    if (c.target) {
        next.target = *c.target;
    }
    if (c.railCollapsed) {
        next.railCollapsed = *c.railCollapsed;
    }
    // Clearing wins when both are given; a plain empty secondarySessionId means "unchanged", which
    // is why removing the partner needs its own flag.
    if (c.clearSecondary) {
        next.secondarySessionId.reset();
    } else if (c.secondarySessionId) {
        next.secondarySessionId = c.secondarySessionId;
    }
    if (c.sftpOpen) {
        next.sftpOpen = *c.sftpOpen;
    }
    if (c.filesFullscreen) {
        next.filesFullscreen = *c.filesFullscreen;
    }
    if (c.assistantOpen) {
        next.assistantOpen = *c.assistantOpen;
    }
    // The request is copied whole, with its sequence, so the caller must already have raised the
    // number.
    if (c.filesReveal) {
        next.filesReveal = c.filesReveal;
    }
    if (c.phoneTab) {
        next.phoneTab = *c.phoneTab;
    }
    if (c.phoneSessionOpen) {
        next.phoneSessionOpen = *c.phoneSessionOpen;
    }
    if (c.lastSessionId) {
        next.lastSessionId = c.lastSessionId;
    }
    return next;
}

std::optional<QString> NavState::activeSessionId() const
{
    if (const auto* session = std::get_if<SessionTarget>(&target)) {
        return session->sessionId;
    }
    // With the editor, library or another view in front, the session last shown still counts as
    // the active one.
    return lastSessionId;
}

namespace {

// Keeps the library on the section being viewed; any other view in front gives the fallback.
ParcSection sectionOr(const WorkspaceTarget& target, ParcSection fallback)
{
    if (const auto* parc = std::get_if<ParcTarget>(&target)) {
        return parc->section;
    }
    return fallback;
}

} // namespace

NavState NavController::build(providers::Ref&)
{
    return NavState{};
}

void NavController::openSession(const QString& sessionId)
{
    NavStateChanges c;
    c.target = SessionTarget{sessionId};
    c.lastSessionId = sessionId;
    // A split partner that is brought to the front leaves the split, otherwise the same session
    // would fill both sides.
    c.clearSecondary = state().secondarySessionId == sessionId;
    c.phoneTab = PhoneTab::sessions;
    c.phoneSessionOpen = true;
    update(c);
}

void NavController::openEditor(const std::optional<QString>& editorSessionId)
{
    // lastSessionId is left alone, so editorGone and the phone's sessions tab can return to the
    // terminal session used before.
    update({.target = EditorTarget{editorSessionId}, .phoneTab = PhoneTab::sessions, .phoneSessionOpen = true});
}

void NavController::openData(const std::optional<QString>& connectionId)
{
    update({.target = DataTarget{connectionId}, .phoneTab = PhoneTab::sessions, .phoneSessionOpen = true});
}

void NavController::openBrowser()
{
    update({.target = BrowserTarget{}, .phoneTab = PhoneTab::sessions, .phoneSessionOpen = true});
}

void NavController::openParc(std::optional<ParcSection> section)
{
    // An explicit section wins. With none given, a library in front keeps its own section, and a
    // session in front leads to hosts.
    const ParcSection chosen = section.value_or(sectionOr(state().target, ParcSection::hosts));
    update({.target = ParcTarget{chosen}, .phoneTab = PhoneTab::parc});
}

void NavController::openVault()
{
    update({.target = VaultTarget{}, .phoneTab = PhoneTab::vault});
}

void NavController::openSettings()
{
    update({.target = SettingsTarget{}, .phoneTab = PhoneTab::settings});
}

void NavController::toggleRail()
{
    update({.railCollapsed = !state().railCollapsed});
}

void NavController::setSftp(bool open)
{
    if (open) {
        // The files pane and the assistant exclude each other, so opening one closes the other in
        // the same update.
        update({.sftpOpen = true, .assistantOpen = false});
    } else {
        // Fullscreen goes too, so the pane does not come back fullscreen the next time it is
        // opened.
        update({.sftpOpen = false, .filesFullscreen = false});
    }
}

void NavController::toggleSftp()
{
    setSftp(!state().sftpOpen);
}

void NavController::setFilesFullscreen(bool on)
{
    if (on) {
        update({.sftpOpen = true, .filesFullscreen = true, .assistantOpen = false});
    } else {
        update({.filesFullscreen = false});
    }
}

void NavController::toggleFilesFullscreen()
{
    const NavState& s = state();
    // A closed pane opens straight into fullscreen; only an open one flips, so fullscreen true
    // becomes false and the pane stays open.
    const bool fullscreen = s.sftpOpen ? !s.filesFullscreen : true;
    update({.sftpOpen = true, .filesFullscreen = fullscreen, .assistantOpen = false});
}

void NavController::setAssistant(bool open)
{
    if (open) {
        update({.sftpOpen = false, .filesFullscreen = false, .assistantOpen = true});
    } else {
        update({.assistantOpen = false});
    }
}

void NavController::toggleAssistant()
{
    setAssistant(!state().assistantOpen);
}

void NavController::splitWith(const std::optional<QString>& sessionId)
{
    if (sessionId) {
        update({.secondarySessionId = sessionId});
    } else {
        update({.clearSecondary = true});
    }
}

void NavController::revealInFiles(const QString& path)
{
    // The first request gets 1, and a request after sequence 3 gets 4, so revealing the same path
    // again still differs from the previous record.
    const int sequence = state().filesReveal ? state().filesReveal->sequence + 1 : 1;
    update({.sftpOpen = true, .assistantOpen = false, .filesReveal = FilesRevealRequest{path, sequence}});
}

void NavController::setPhoneTab(PhoneTab tab)
{
    const NavState& s = state();
    NavStateChanges c;
    c.phoneTab = tab;
    switch (tab) {
    case PhoneTab::sessions:
        // Without an earlier session the tab changes but the target stays as it was.
        if (s.lastSessionId) {
            c.target = SessionTarget{*s.lastSessionId};
        }
        break;
    case PhoneTab::parc:
        c.target = ParcTarget{sectionOr(s.target, ParcSection::hosts)};
        break;
    case PhoneTab::vault:
        c.target = VaultTarget{};
        break;
    case PhoneTab::settings:
        c.target = SettingsTarget{};
        break;
    }
    update(c);
}

void NavController::closePhoneSession()
{
    update({.phoneSessionOpen = false});
}

void NavController::sessionGone(const QString& sessionId, const QStringList& remaining)
{
    const NavState& s = state();
    // The ended session leaves the split in each case below that builds on this record.
    NavState next = s.copyWith({.clearSecondary = s.secondarySessionId == sessionId});
    // Another session is active, so neither the view in front nor lastSessionId needs to change.
    if (s.activeSessionId() != sessionId) {
        setState(next);
        return;
    }
    // The newest remaining session comes forward, also from behind another view: the view in
    // front was left with the ended session beneath it.
    if (!remaining.isEmpty()) {
        const QString newest = remaining.last();
        setState(next.copyWith({.target = SessionTarget{newest}, .lastSessionId = newest}));
        return;
    }
    // No session is left: the split, the panes, the reveal request and lastSessionId fall back to
    // their defaults, and only the rail, the phone tab and a library section in front are carried
    // over.
    NavState reset;
    reset.target = ParcTarget{sectionOr(s.target, ParcSection::hosts)};
    reset.railCollapsed = s.railCollapsed;
    reset.phoneTab = s.phoneTab;
    setState(reset);
}

void NavController::editorGone(const QString& editorSessionId, const QStringList& remaining)
{
    const NavState& s = state();
    // Compares the kind of view and the id together, so a different editor session, or an editor
    // without a chosen one, stays in front.
    if (!(s.target == WorkspaceTarget{EditorTarget{editorSessionId}})) {
        return;
    }
    // The last used session is preferred over the newest: with "a" used last and "a", "b"
    // remaining, "a" comes forward.
    if (s.lastSessionId && remaining.contains(*s.lastSessionId)) {
        update({.target = SessionTarget{*s.lastSessionId}});
    } else if (!remaining.isEmpty()) {
        update({.target = SessionTarget{remaining.last()}, .lastSessionId = remaining.last()});
    } else {
        update({.target = ParcTarget{ParcSection::hosts}, .phoneSessionOpen = false});
    }
}

const providers::NotifierProvider<NavController> navProvider{"nav", [] { return std::make_shared<NavController>(); }};

} // namespace qm
