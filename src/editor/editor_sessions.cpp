/*
 * Keeps the list of open editor sessions and ties each one to a workspace and a file browser. open
 * looks for a session by terminal id and openLocal by normalized root folder; a match is reused,
 * otherwise a new session is built and the list published again. close undoes this in a fixed
 * order: list, workspace, browser, last id, hook. A session without a terminal is a local one, and
 * its titles, workspace key and link state come from that difference.
 */
#include "editor/editor_sessions.h"

#include <algorithm>
#include <stdexcept>

namespace qm {

namespace {

// All local sessions share this one object, which starts out connected. It is returned by mutable
// reference, so a value set through one session would show in all of them.
Observable<LinkStatus>& localLink()
{
    static Observable<LinkStatus> link{[] {
        LinkStatus status;
        status.state = LinkState::connected;
        return status;
    }()};
    return link;
}

void disposeBrowser(const std::shared_ptr<PaneSftpBrowser>& browser)
{
    if (browser) {
        browser->dispose();
    }
}

} // namespace

EditorSessionImpl::EditorSessionImpl(QString id, TerminalSessionPtr terminal, std::optional<QString> localMachine,
                                     std::shared_ptr<PaneSftpBrowser> browser, EditorWorkspacePtr workspace,
                                     QString root, bool treeVisible)
    : id_(std::move(id)),
      terminal_(std::move(terminal)),
      localMachine_(std::move(localMachine)),
      browser_(std::move(browser)),
      workspace_(std::move(workspace)),
      root_(std::move(root)),
      treeVisible_(treeVisible)
{
}

void EditorSessionImpl::setRoot(const QString& folder)
{
    // The root is stored normalized because forLocalRoot compares it as a plain string.
    root_.set(SftpPaths::normalize(folder));
}

// Must equal the key that open or openLocal gave to workspaces_, since close and release drop the
// workspace by it. The local prefix, as in "local:ed-3", sets these keys apart from terminal ids.
QString EditorSessionImpl::workspaceKey() const
{
    return terminal_ ? terminal_->id() : QStringLiteral("local:") + id_;
}

QString EditorSessionImpl::title() const
{
    // The root folder "/" has no base name to show, so the slash itself stands in.
    const QString name = SftpPaths::baseName(root_.value());
    return name.isEmpty() ? QStringLiteral("/") : name;
}

QString EditorSessionImpl::hostTitle() const
{
    return terminal_ ? terminal_->title() : localMachine_.value_or(QString());
}

QString EditorSessionImpl::endpoint() const
{
    return terminal_ ? terminal_->endpoint() : localMachine_.value_or(QString());
}

Observable<LinkStatus>& EditorSessionImpl::link() const
{
    return terminal_ ? terminal_->link() : localLink();
}

EditorSessionsImpl::EditorSessionsImpl(std::shared_ptr<EditorWorkspaces> workspaces, Hooks hooks)
    : workspaces_(std::move(workspaces)), hooks_(std::move(hooks))
{
}

// Local and host sessions draw on one counter, starting at ed-1. It never goes back, so the id of
// a closed session is not given out again.
QString EditorSessionsImpl::nextId()
{
    ++counter_;
    return QStringLiteral("ed-") + QString::number(counter_);
}

EditorSessionPtr EditorSessionsImpl::open(const QString& root, std::optional<bool> treeVisible,
                                          const TerminalSessionPtr& terminal, OpenOptions options)
{
    if (!terminal) {
        throw std::invalid_argument("an editor session on a host needs its terminal session");
    }
    if (EditorSessionPtr found = forTerminal(terminal->id())) {
        // The session found keeps its own browser. One passed in has no further use here and is
        // disposed of, unless it is the same object.
        if (options.browser && options.browser != found->browser()) {
            options.browser->dispose();
        }
        // An empty root means no wish for a folder, so the session stays where it is.
        if (!options.keepRoot && !root.isEmpty() && root != found->root().value()) {
            found->setRoot(root);
        }
        if (treeVisible) {
            found->treeVisible().set(*treeVisible);
        }
        lastId_ = found->id();
        return found;
    }
    std::shared_ptr<PaneSftpBrowser> browser = options.browser;
    // Without a browser in the options, the browserFor hook has to supply one.
    if (!browser) {
        browser = hooks_.browserFor(terminal);
    }
    const QString id = nextId();
    EditorWorkspacePtr workspace = workspaces_->forSession(terminal->id(), browser);
    auto session = std::make_shared<EditorSessionImpl>(id, terminal, std::nullopt, browser, workspace, root,
                                                       treeVisible.value_or(true));
    std::vector<EditorSessionPtr> next = sessions_.value();
    next.push_back(session);
    publish(std::move(next));
    lastId_ = id;
    return session;
}

EditorSessionPtr EditorSessionsImpl::openLocal(std::shared_ptr<PaneSftpBrowser> browser,
                                               const QString& localMachine, const QString& root)
{
    // One local session per folder: a second call for the same root returns the first session and
    // does not use localMachine.
    if (EditorSessionPtr found = forLocalRoot(root)) {
        if (browser != found->browser()) {
            disposeBrowser(browser);
        }
        lastId_ = found->id();
        return found;
    }
    const QString id = nextId();
    // The id is needed before the session exists, because this key must match what its
    // workspaceKey will return.
    EditorWorkspacePtr workspace = workspaces_->forKey(QStringLiteral("local:") + id, browser);
    auto session = std::make_shared<EditorSessionImpl>(id, nullptr, localMachine, browser, workspace,
                                                       SftpPaths::normalize(root), true);
    std::vector<EditorSessionPtr> next = sessions_.value();
    next.push_back(session);
    publish(std::move(next));
    lastId_ = id;
    return session;
}

EditorSessionPtr EditorSessionsImpl::forTerminal(const QString& terminalId) const
{
    for (const EditorSessionPtr& session : sessions_.value()) {
        // Local sessions have no terminal and are passed over.
        if (session->terminal() && session->terminal()->id() == terminalId) {
            return session;
        }
    }
    return nullptr;
}

EditorSessionPtr EditorSessionsImpl::forLocalRoot(const QString& folder) const
{
    const QString normal = SftpPaths::normalize(folder);
    for (const EditorSessionPtr& session : sessions_.value()) {
        if (!session->terminal() && session->root().value() == normal) {
            return session;
        }
    }
    return nullptr;
}

EditorSessionPtr EditorSessionsImpl::byId(const QString& id) const
{
    for (const EditorSessionPtr& session : sessions_.value()) {
        if (session->id() == id) {
            return session;
        }
    }
    return nullptr;
}

EditorSessionPtr EditorSessionsImpl::last() const
{
    // lastId_ can name a session that is gone, as setLastId takes any id. The newest session in
    // the list is then the answer, or null when there is none.
    if (lastId_) {
        if (EditorSessionPtr session = byId(*lastId_)) {
            return session;
        }
    }
    const auto& all = sessions_.value();
    return all.empty() ? nullptr : all.back();
}

void EditorSessionsImpl::close(const QString& id)
{
    // This pointer keeps the session alive after it leaves the list, as its key and browser are
    // still needed below. An unknown id does nothing.
    EditorSessionPtr session = byId(id);
    if (!session) {
        return;
    }
    std::vector<EditorSessionPtr> next = sessions_.value();
    next.erase(std::remove(next.begin(), next.end(), session), next.end());
    publish(std::move(next));
    workspaces_->dropSession(session->workspaceKey());
    disposeBrowser(session->browser());
    // Closing some other session leaves the last one as it was; otherwise the newest remaining
    // session takes its place.
    if (lastId_ == id) {
        const auto& open = sessions_.value();
        lastId_ = open.empty() ? std::nullopt : std::optional<QString>(open.back()->id());
    }
    // Runs at the end, when the list and lastId_ no longer hold the session. Without a terminalIds
    // hook it gets an empty list.
    if (hooks_.editorGone) {
        hooks_.editorGone(id, hooks_.terminalIds ? hooks_.terminalIds() : QStringList());
    }
}

void EditorSessionsImpl::closeAll()
{
    // close replaces the list on each call, so the loop needs its own copy; the copy also keeps
    // each id valid during the call.
    const std::vector<EditorSessionPtr> snapshot = sessions_.value();
    for (const EditorSessionPtr& session : snapshot) {
        close(session->id());
    }
}

// Unlike closeAll, this publishes once, with an empty list, and does not call editorGone. The
// counter goes on from where it was.
void EditorSessionsImpl::release()
{
    const std::vector<EditorSessionPtr> snapshot = sessions_.value();
    publish({});
    for (const EditorSessionPtr& session : snapshot) {
        workspaces_->dropSession(session->workspaceKey());
        disposeBrowser(session->browser());
    }
    lastId_.reset();
}

} // namespace qm
