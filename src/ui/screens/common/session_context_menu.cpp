/*
 * Builds the context menu of a terminal session and carries out the picked entry.
 * showSessionContextMenu() looks up the session's host, lets sessionMenuItems() decide which
 * entries apply, waits for the pick and hands it to runSessionMenuAction(), which asks for
 * whatever else the action needs, such as a path, a name or a confirmation. Menus and dialogs
 * suspend these coroutines, so they take the services and the session by value and the menu
 * watches the calling view through a QPointer. Renaming goes through RenameSessionForm, which
 * hands its text back through the route that shows it.
 */
#include "ui/screens/common/session_context_menu.h"

#include "core/contracts/session_records.h"
#include "ui/kit/qm.h"
#include "ui/screens/common/host_context_menu.h"
#include "ui/screens/common/path_menu.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_text_field.h"

#include <QPointer>

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace qm {

QString toString(SessionMenuAction action)
{
    return QStringLiteral("SessionMenuAction.") + enumNameQ(action);
}

namespace {

QmMenuEntry entryOf(const QString& label, QmIcon icon, bool danger = false)
{
    return QmMenuEntry{.label = label, .icon = std::move(icon), .danger = danger};
}

// A pencil drawing a line: renaming, apart from the plain pencil of editing.
QmIcon renamePencil()
{
    // Built on the first call and shared from then on; callers get a copy.
    static const QmIcon icon = QmIcon::stroked(QStringLiteral("M3 21h7M15 4l5 5L10 19H5v-5L15 4Z"));
    return icon;
}

// An octagon with a square inside it, for the entry that terminates a persistent session.
QmIcon stopSign()
{
    static const QmIcon icon =
        QmIcon::stroked(QStringLiteral("M8 2h8l6 6v8l-6 6H8l-6-6V8l6-6ZM9 9h6v6H9Z"));
    return icon;
}

} // namespace

// Goes by the object's runtime type, so a subclass of LocalTerminalSession counts as well,
// whatever host id it carries.
bool isLocalTerminal(const TerminalSession& session)
{
    return dynamic_cast<const LocalTerminalSession*>(&session) != nullptr;
}

std::shared_ptr<const HostItem> sessionHost(const SessionMenuServices& services, const TerminalSession& session)
{
    // A local terminal may stand for a published host of this computer, but its menu is about
    // this computer's shells, never that host.
    if (!services.vault || isLocalTerminal(session)) {
        return nullptr;
    }
    const std::optional<QString> hostId = session.hostId();
    return hostId ? services.vault->byId<HostItem>(*hostId) : nullptr;
}

// The entries reflect the session at the moment of the call and do not follow it while the menu is
// open. Order matters: what works on a running session comes first, what ends it comes after the
// empty item.
QmMenuItems<SessionMenuAction> sessionMenuItems(const AppLocalizations& l, TerminalSession& session,
                                                const HostItem* host, bool linkerExists)
{
    const bool local = isLocalTerminal(session);
    // A link needs a linker, a host record in the vault and a session that is connected right now;
    // a local terminal fails this even when a linker exists.
    const bool linkable = linkerExists && !local && host != nullptr &&
                          session.link().value().state == LinkState::connected;
    QmMenuItems<SessionMenuAction> items;
    const auto add = [&](SessionMenuAction action, QmMenuEntry entry) {
        items.append(QmMenuItem<SessionMenuAction>{action, std::move(entry)});
    };
    add(SessionMenuAction::rename, entryOf(l.actionRenameSession(), renamePencil()));
    // A remote session whose host is not in the vault gets no entry here, as there would be no
    // host id to open a new session with.
    if (local || host != nullptr) {
        add(SessionMenuAction::newSession,
            entryOf(local ? l.actionLocalTerminal() : l.actionNewSessionOnHost(), QmIcons::plusBox()));
    }
    // With a single path there is nothing to choose between.
    if (session.paths().size() >= 2) {
        add(SessionMenuAction::connectVia, entryOf(l.actionConnectVia(), QmIcons::route()));
    }
    if (linkable) {
        add(SessionMenuAction::linkToSession, entryOf(l.actionLink(), QmIcons::linkPlus()));
    }
    if (host != nullptr) {
        add(SessionMenuAction::editHost, entryOf(l.actionEditHost(), QmIcons::pencil()));
        add(SessionMenuAction::copyCommand, entryOf(l.actionCopySshCommand(), QmIcons::prompt()));
    }
    // An item without a value divides the entries above from the closing ones.
    items.append(std::nullopt);
    const bool persistent = session.isPersistent();
    // Exactly one entry is marked as dangerous: closing when the session is not persistent,
    // otherwise terminating, with closing left plain beside it.
    add(SessionMenuAction::close, entryOf(l.actionClose(), QmIcons::close(), !persistent));
    if (persistent) {
        add(SessionMenuAction::terminate, entryOf(l.actionTerminateSession(), stopSign(), true));
    }
    return items;
}

// Compares the part of the endpoint after the user name with "address:port" of each path; the
// first match wins, and none is returned when no path fits.
std::optional<HostPath> sessionPathInUse(const TerminalSession& session)
{
    QString endpoint = session.endpoint();
    const qsizetype at = endpoint.lastIndexOf(u'@');
    if (at >= 0) {
        endpoint = endpoint.mid(at + 1);
    }
    for (const HostPath& path : session.paths()) {
        // An IPv6 address may appear in the endpoint with or without brackets, so both spellings
        // are tried: "fe80::1" with port 22 matches "fe80::1:22" and "[fe80::1]:22". An address
        // stored with brackets is not wrapped twice.
        const QString address = path.address.contains(u':') && !path.address.startsWith(u'[')
                                    ? u'[' + path.address + u']'
                                    : path.address;
        if (endpoint == QStringLiteral("%1:%2").arg(path.address).arg(path.port) ||
            endpoint == QStringLiteral("%1:%2").arg(address).arg(path.port)) {
            return path;
        }
    }
    return std::nullopt;
}

QString sessionDefaultName(TerminalSession& session, const HostItem* host)
{
    // Without a custom name the title already is the default. With one, the default has to be put
    // together from the host's label or, failing that, the endpoint.
    if (!session.customName().value()) {
        return session.title();
    }
    // Trimming is for the test alone: a label of blanks falls through to the endpoint, any other
    // is returned as stored.
    if (host != nullptr && !host->label.trimmed().isEmpty()) {
        return host->label;
    }
    return session.endpoint();
}

QCoro::Task<void> runSessionMenuAction(QWidget* contextWidget, SessionMenuServices services, TerminalSessionPtr session,
                                       QPoint position, SessionMenuAction action)
{
    QPointer<QWidget> context = contextWidget;
    const AppLocalizations& l = kitL10n(contextWidget);
    // Looked up again rather than taken from the menu, because the host may have changed or gone
    // while the menu was open. The shared pointer keeps the record alive across the waits below.
    const std::shared_ptr<const HostItem> host = sessionHost(services, *session);
    switch (action) {
    case SessionMenuAction::rename: {
        auto rename = showRenameSessionDialog(contextWidget, services, session);
        co_await rename;
        break;
    }
    case SessionMenuAction::newSession:
        if (isLocalTerminal(*session)) {
            if (services.openLocalTerminal) {
                services.openLocalTerminal();
            }
        } else if (host && services.focusOrOpenHostSession) {
            // The last argument forces a new session; without it the call could just focus the
            // session whose menu this is.
            services.focusOrOpenHostSession(host->id, std::nullopt, true);
        }
        break;
    case SessionMenuAction::connectVia: {
        // Copied into locals, so the list outlives the wait for the menu.
        const std::vector<HostPath> access = session->paths();
        const QList<HostPath> paths(access.begin(), access.end());
        const std::optional<PathChoice> choice = co_await showPathMenu(
            contextWidget, sessionPathInUse(*session), session->forcedPath().value(), paths, position, true);
        // Dismissing the menu leaves the path as it is, and so does a view that vanished while the
        // menu was open.
        if (choice && context) {
            session->usePath(choice->path);
        }
        break;
    }
    case SessionMenuAction::linkToSession:
        if (services.showLinkSheet) {
            auto sheet = services.showLinkSheet(contextWidget, session);
            co_await sheet;
        }
        break;
    // The library opens without being told which host is meant; the function takes no id.
    case SessionMenuAction::editHost:
        if (services.openHostLibrary) {
            services.openHostLibrary();
        }
        break;
    case SessionMenuAction::copyCommand:
        if (host && services.vault) {
            auto copy = copySshCommand(contextWidget, *services.vault, *host);
            co_await copy;
        }
        break;
    case SessionMenuAction::close: {
        auto close = session->close();
        co_await close;
        break;
    }
    case SessionMenuAction::terminate: {
        // The confirmation names the other devices the session is open on, since terminating
        // reaches them too: "Laptop" and "Phone" are shown as "Laptop, Phone". With no such device
        // the plain question is used.
        const QStringList devices = session->alsoOpenOn().value();
        const QString body = devices.isEmpty() ? l.sessionTerminateConfirm()
                                               : l.sessionTerminateAttached(devices.join(QStringLiteral(", ")));
        auto ask = confirmQm(contextWidget, l.actionCancel(), l.actionTerminate(), l.actionTerminateSession(), body);
        const bool confirmed = co_await ask;
        if (confirmed) {
            auto terminate = session->terminate();
            co_await terminate;
        }
        break;
    }
    }
}

QCoro::Task<std::optional<SessionMenuAction>> showSessionContextMenu(QWidget* contextWidget,
                                                                     SessionMenuServices services,
                                                                     TerminalSessionPtr session, QPoint globalPosition)
{
    QPointer<QWidget> context = contextWidget;
    const std::shared_ptr<const HostItem> host = sessionHost(services, *session);
    // Both functions must be set before the linker is asked for: the entry would lead nowhere
    // without a sheet to show.
    const bool linker = services.hasSessionLinker && services.showLinkSheet && services.hasSessionLinker();
    const QmMenuItems<SessionMenuAction> items =
        sessionMenuItems(kitL10n(contextWidget), *session, host.get(), linker);
    const std::optional<SessionMenuAction> picked =
        co_await showQmMenu<SessionMenuAction>(contextWidget, items, globalPosition);
    if (!picked || !context) {
        co_return std::nullopt;
    }
    // The action is awaited, so the caller gets its result after any dialog of the action has
    // closed. The pick is returned even when that dialog was cancelled.
    auto run = runSessionMenuAction(context, services, session, globalPosition, *picked);
    co_await run;
    co_return picked;
}

QCoro::Task<bool> showRenameSessionDialog(QWidget* contextWidget, SessionMenuServices services,
                                          TerminalSessionPtr session)
{
    const std::shared_ptr<const HostItem> host = sessionHost(services, *session);
    const QString defaultName = sessionDefaultName(*session, host.get());
    // The builder holds the shared pointer, so the session exists when the route builds the form.
    // The form reads the session in its constructor and keeps no reference to it.
    QmRouteBuilder builder = [session, defaultName](QmRoute& route) -> QWidget* {
        return new RenameSessionForm(*session, defaultName, &route);
    };
    std::optional<QString> name;
    if (qm(contextWidget).touch()) {
        QmSheetOptions options;
        options.side = QmSheetSide::bottom;
        name = co_await showQmSheet<QString>(contextWidget, builder, options);
    } else {
        QmDialogOptions options;
        options.maxWidth = 380;
        name = co_await showQmDialog<QString>(contextWidget, builder, options);
    }
    // No value means cancelled. An empty string is a value and goes on to rename(), which takes it
    // as clearing the custom name.
    if (!name) {
        co_return false;
    }
    session->rename(*name);
    co_return true;
}

RenameSessionForm::RenameSessionForm(TerminalSession& session, const QString& defaultName, QWidget* parent)
    : QWidget(parent)
{
    const AppLocalizations& l = kitL10n(parent);
    // Starts with the custom name, or empty when there is none, so that the hint with the default
    // name shows through.
    name_ = new QmTextController(session.customName().value().value_or(QString()), this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(12);
    auto* heading = new QmWrappedLabel(l.sessionNameTitle(), [](const Qm& t) { return t.type.title(); }, this);
    heading->setAccessibleName(l.sessionNameTitle());
    layout->addWidget(heading);

    field_ = new QmTextField(false, true, this);
    field_->setObjectName(QStringLiteral("session-name"));
    field_->setController(name_);
    field_->setLabel(l.sessionNameTitle());
    hint_ = l.sessionNameHint(defaultName);
    field_->setHint(hint_);
    field_->setFieldEnabled(true);
    field_->setMaxLines(1);
    field_->setTextCapitalization(QmTextCapitalization::none);
    // Submitting from the keyboard takes the same way as the save button.
    field_->setOnSubmitted([this](const QString&) { save(); });
    // The field's label is drawn, not tied to its editor: name the editor for screen readers.
    field_->editor()->setAccessibleName(l.sessionNameTitle());
    layout->addWidget(field_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    cancel_ = new QmButton(l.actionCancel(), QmButtonVariant::ghost, this);
    cancel_->setObjectName(QStringLiteral("session-name-cancel"));
    cancel_->setOnPressed([this] { QmRoute::popFrom(this); });
    save_ = new QmButton(l.actionSave(), QmButtonVariant::primary, this);
    save_->setObjectName(QStringLiteral("session-name-save"));
    save_->setOnPressed([this] { save(); });
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    layout->addLayout(buttons);
}

// Raises the width to at least 560 and leaves the height alone: a layout asking for 310 by 180
// reports 560 by 180. The dialog route caps its width at 380 on its own.
QSize RenameSessionForm::sizeHint() const
{
    constexpr int sheetWidth = 560;
    const QSize base = QWidget::sizeHint();
    return {std::max(base.width(), sheetWidth), base.height()};
}

void RenameSessionForm::save()
{
    // The value must be a QString, the type that showRenameSessionDialog() asks the route for. "
    // web  " is handed over as "web", and blanks alone as an empty string.
    QmRoute::popFrom(this, std::any(name_->text().trimmed()));
}

} // namespace qm
