/*
 * Keeps the open files of an editor as tabs and moves their text to and from a file browser
 * through coroutines. A tab pairs the document as last read or written with live controllers;
 * comparing the live text with the clean text tells whether it is dirty. Opening, saving and
 * reloading suspend while the browser works, so each checks a shared alive flag afterwards before
 * it touches the workspace again. Both kinds of save go through one routine that lets a tab's
 * saves run one after another. A keyed list of workspaces sits on top.
 */
#include "editor/editor_workspace.h"

#include "editor/language_detection.h"

#include <algorithm>
#include <stdexcept>

namespace qm {

// The initialisers read the members document_ and controllers_, not the moved-from parameters, so
// both must stay declared before controller_, languageId_ and cleanText_.
EditorTabImpl::EditorTabImpl(RemoteDocument document, std::shared_ptr<EditorControllerFactory> controllers,
                             int indentWidth, std::optional<QString> draftName)
    : document_(std::move(document)),
      controllers_(std::move(controllers)),
      controller_(controllers_->text(document_.text, indentWidth)),
      scroll_(controllers_->scroll()),
      draftName_(std::move(draftName)),
      languageId_(document_.language),
      cleanText_(document_.text)
{
}

DetectedLanguage EditorTabImpl::language() const
{
    return LanguageDetection::of(languageId_);
}

bool EditorTabImpl::dirty() const
{
    if (!controller_) {
        return false;
    }
    const quint64 revision = controller_->revision();
    // Revision 0 is compared afresh on every call. After a save at revision 5 the revision is
    // still 5, but cleanGeneration_ has moved on, and that alone forces a new comparison.
    if (revision == 0 || revision != dirtyRevision_ || cleanGeneration_ != dirtyClean_ || dirtyOf_ != controller_.get()) {
        dirty_ = controller_->text() != cleanText_;
        dirtyRevision_ = revision;
        dirtyClean_ = cleanGeneration_;
        dirtyOf_ = controller_.get();
    }
    return dirty_;
}

EditorFindController* EditorTabImpl::findController()
{
    if (!find_ && controller_) {
        find_ = controllers_->find(*controller_);
    }
    return find_.get();
}

// A null controller_ marks a closed tab. runSave and reloadTab hold the tab by shared pointer and
// test for this after waiting, as the tab may have been closed meanwhile.
void EditorTabImpl::disposeControllers()
{
    // The find controller works on the text controller: it goes first.
    find_.reset();
    scroll_.reset();
    controller_.reset();
}

EditorWorkspaceImpl::EditorWorkspaceImpl(std::shared_ptr<PaneSftpBrowser> browser,
                                         std::shared_ptr<EditorControllerFactory> controllers)
    : browser_(std::move(browser)), controllers_(std::move(controllers))
{
    // controllers() dereferences this pointer, so it must not stay null.
    if (!controllers_) {
        controllers_ = std::make_shared<PlainControllerFactory>();
    }
}

EditorWorkspaceImpl::~EditorWorkspaceImpl()
{
    dispose();
}

qint64 EditorWorkspaceImpl::activeIndex() const
{
    // Clamping to the range 0 to -1 would be undefined, so the empty case leaves first.
    if (tabs_.empty()) {
        return -1;
    }
    return std::clamp<qint64>(activeIndex_, 0, static_cast<qint64>(tabs_.size()) - 1);
}

EditorTabPtr EditorWorkspaceImpl::active() const
{
    const qint64 index = activeIndex();
    return index < 0 ? nullptr : tabs_[static_cast<std::size_t>(index)];
}

EditorTabPtr EditorWorkspaceImpl::tabOfPath(const QString& path) const
{
    for (const EditorTabPtr& tab : tabs_) {
        if (tab->document().path == path) {
            return tab;
        }
    }
    return nullptr;
}

std::shared_ptr<PaneSftpBrowser> EditorWorkspaceImpl::browserOf(const EditorTab& tab) const
{
    // A tab's own browser, set when a draft is saved, wins over the workspace's. The result can be
    // null when neither exists, and callers check for that.
    return tab.browser() ? tab.browser() : browser_;
}

void EditorWorkspaceImpl::append(EditorTabPtr tab)
{
    tabs_.push_back(std::move(tab));
    activeIndex_ = static_cast<qint64>(tabs_.size()) - 1;
    notify();
}

QCoro::Task<EditorTabPtr> EditorWorkspaceImpl::open(QString path)
{
    if (EditorTabPtr existing = tabOfPath(path)) {
        selectTab(existing);
        co_return existing;
    }
    if (!browser_) {
        throw std::logic_error("this workspace opens no files");
    }
    // The flag is held by its own shared pointer, so it can still be read after the workspace is
    // gone.
    std::shared_ptr<bool> alive = alive_;
    std::shared_ptr<PaneSftpBrowser> browser = browser_;
    RemoteDocument document = co_await browser->openDocument(path);
    if (!*alive) {
        throw std::logic_error("the workspace was closed");
    }
    // Opened meanwhile by another call: one tab per file.
    EditorTabPtr existing = tabOfPath(path);
    // The browser may answer with another path than the one asked for, so both spellings are
    // looked up. On a hit the document just read is dropped and the open tab keeps its text.
    if (!existing) {
        existing = tabOfPath(document.path);
    }
    if (existing) {
        selectTab(existing);
        co_return existing;
    }
    // Read before the document is moved into the tab.
    const int indentWidth = document.indent.width;
    auto tab = std::make_shared<EditorTabImpl>(std::move(document), controllers_, indentWidth, std::nullopt);
    append(tab);
    co_return tab;
}

QCoro::Task<EditorSaveResult> EditorWorkspaceImpl::save(EditorTabPtr tab, bool force)
{
    SaveTo how;
    how.flag = force;
    EditorSaveResult result = co_await runSave(own(tab), std::move(how));
    co_return result;
}

QCoro::Task<EditorSaveResult> EditorWorkspaceImpl::saveAs(EditorTabPtr tab, QString path, bool overwrite)
{
    SaveTo how;
    how.path = std::move(path);
    how.flag = overwrite;
    EditorSaveResult result = co_await runSave(own(tab), std::move(how));
    co_return result;
}

QCoro::Task<EditorSaveResult> EditorWorkspaceImpl::saveDraftTo(EditorTabPtr tab, std::shared_ptr<PaneSftpBrowser> browser,
                                                           QString path, bool overwrite)
{
    SaveTo how;
    how.browser = std::move(browser);
    how.path = std::move(path);
    how.flag = overwrite;
    // Only when the save succeeds does runSave hand the tab to this browser and drop its draft
    // name.
    how.draft = true;
    EditorSaveResult result = co_await runSave(own(tab), std::move(how));
    co_return result;
}

QCoro::Task<EditorSaveResult> EditorWorkspaceImpl::runSave(EditorTabImplPtr tab, SaveTo how)
{
    std::shared_ptr<bool> alive = alive_;
    // A loop, since several saves can wait for the same event: the first to resume installs a new
    // one, and the others must then wait for that. The event is copied because the tab's member
    // may be replaced during the wait.
    while (tab->saveRunning_ && !tab->saveRunning_->fired()) {
        OnceEvent previous = *tab->saveRunning_;
        co_await previous;
    }
    if (!*alive || !tab->controller_) {
        // The workspace or the tab went away while an earlier save ran.
        co_return EditorSaveResult::failed;
    }
    // A read-only document can still be saved under another path, so only a plain save is refused.
    if (!how.path && tab->document_.readOnlyReason != ReadOnlyReason::none) {
        co_return EditorSaveResult::readOnly;
    }
    OnceEvent running;
    // Set before notify() and with no suspension since the loop, so a save started by a listener
    // already finds this one running.
    tab->saveRunning_ = running;
    tab->saving_ = true;
    notify();

    // The text is fixed here because typing can go on during the save. If "ab" is sent and the tab
    // holds "abc" when the save ends, the clean text becomes "ab" and the tab stays dirty.
    const QString text = tab->controller_->text();
    const RemoteDocument document = tab->document_;
    std::shared_ptr<PaneSftpBrowser> browser = how.browser ? how.browser : browserOf(*tab);
    SaveOutcome outcome;
    std::exception_ptr error;
    // Errors are kept instead of thrown on, so that the code below still clears saving_ and fires
    // the event.
    try {
        if (!browser) {
            throw std::logic_error("no browser to save with");
        }
        if (how.path) {
            outcome = co_await browser->saveDocumentAs(document, *how.path, text, how.flag);
        } else {
            outcome = co_await browser->saveDocument(document, text, how.flag);
        }
    } catch (...) {
        error = std::current_exception();
    }

    EditorSaveResult result = EditorSaveResult::failed;
    // With the workspace gone, lastError_ and notify() must not be touched, and the caller gets
    // `failed` whatever the browser answered.
    if (*alive) {
        tab->saving_ = false;
        if (error) {
            lastError_ = error;
        } else if (outcome.status == SaveStatus::saved) {
            // A saved outcome carries the document as written; one without keeps the old stamp.
            if (outcome.document) {
                tab->document_ = *outcome.document;
            }
            tab->cleanText_ = text;
            ++tab->cleanGeneration_;
            // A new path can mean a new language. A plain save keeps the one picked through
            // setLanguage.
            if (how.path) {
                tab->languageId_ = tab->document_.language;
            }
            if (how.draft) {
                tab->browser_ = browser;
                tab->draftName_.reset();
            }
            result = EditorSaveResult::saved;
        } else {
            result = outcome.status == SaveStatus::conflict ? EditorSaveResult::conflict : EditorSaveResult::readOnly;
        }
        notify();
    }
    // Fired on every way out once the event is set, even without a workspace; otherwise waiting
    // saves of this tab would never resume.
    running.fire();
    co_return result;
}

QCoro::Task<> EditorWorkspaceImpl::reload(EditorTabPtr tab)
{
    return reloadTab(own(tab));
}

QCoro::Task<> EditorWorkspaceImpl::reloadTab(EditorTabImplPtr tab)
{
    std::shared_ptr<PaneSftpBrowser> browser = browserOf(*tab);
    if (!browser) {
        throw std::logic_error("this tab has no file to read");
    }
    std::shared_ptr<bool> alive = alive_;
    RemoteDocument document = co_await browser->reloadDocument(tab->document_);
    if (!*alive || !tab->controller_) {
        co_return;
    }
    // The document is moved into the tab last, because its text and language are still read here.
    // Unlike a save, a failed read throws to the caller and leaves the tab as it was.
    tab->controller_->replaceAll(document.text);
    tab->cleanText_ = document.text;
    ++tab->cleanGeneration_;
    tab->languageId_ = document.language;
    tab->document_ = std::move(document);
    notify();
}

void EditorWorkspaceImpl::close(const EditorTabPtr& tab)
{
    const auto it = std::find(tabs_.begin(), tabs_.end(), tab);
    if (it == tabs_.end()) {
        return;
    }
    // A copy, as `tab` may refer to an element of tabs_ itself, which the erase shifts or
    // destroys. It also keeps the tab alive until its controllers are gone.
    EditorTabPtr closing = *it;
    tabs_.erase(it);
    own(closing)->disposeControllers();
    const auto count = static_cast<qint64>(tabs_.size());
    // Closing the last of three tabs while it is active moves the index from 2 to 1; closing the
    // only tab leaves 0.
    if (activeIndex_ >= count) {
        activeIndex_ = std::max<qint64>(0, count - 1);
    }
    notify();
}

EditorTabPtr EditorWorkspaceImpl::newDraft(const QString& name)
{
    QStringList taken;
    for (const EditorTabPtr& tab : tabs_) {
        if (tab->draftName()) {
            taken.append(*tab->draftName());
        }
    }
    QString candidate = name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Numbers start at 2 and go before the extension: with "notes.txt" taken, the next is "notes
    // 2.txt", then "notes 3.txt". A leading dot is no extension, so ".env" becomes ".env 2". Only
    // the names of open drafts count as taken.
    for (int n = 2; taken.contains(candidate); ++n) {
        candidate = dot >= 1 ? name.left(dot) + QLatin1Char(' ') + QString::number(n) + name.mid(dot)
                             : name + QLatin1Char(' ') + QString::number(n);
    }
    auto tab = std::make_shared<EditorTabImpl>(draftDocument(candidate), controllers_, 2, candidate);
    append(tab);
    return tab;
}

void EditorWorkspaceImpl::select(qint64 index)
{
    if (index >= 0 && index < static_cast<qint64>(tabs_.size())) {
        activeIndex_ = index;
        notify();
    }
}

void EditorWorkspaceImpl::selectTab(const EditorTabPtr& tab)
{
    const auto it = std::find(tabs_.begin(), tabs_.end(), tab);
    if (it != tabs_.end()) {
        select(it - tabs_.begin());
    }
}

void EditorWorkspaceImpl::setLanguage(const EditorTabPtr& tab, const QString& languageId)
{
    // The document's own language stays as it is, so a reload or a save under a new path replaces
    // this choice.
    own(tab)->languageId_ = languageId;
    notify();
}

void EditorWorkspaceImpl::toggleWordWrap()
{
    wordWrap_ = !wordWrap_;
    notify();
}

// Lowering the alive flag comes first: suspended calls then stop before using the workspace.
// Listeners are dropped without a last notice. A second call, such as the destructor's after
// dropSession, finds no tabs and does no harm.
void EditorWorkspaceImpl::dispose()
{
    *alive_ = false;
    for (const EditorTabPtr& tab : tabs_) {
        own(tab)->disposeControllers();
    }
    tabs_.clear();
    changed_ = ListenerList<>();
}

EditorWorkspacesImpl::EditorWorkspacesImpl(std::shared_ptr<EditorControllerFactory> controllers)
    : controllers_(std::move(controllers))
{
}

EditorWorkspacesImpl::~EditorWorkspacesImpl()
{
    dispose();
}

EditorWorkspacePtr EditorWorkspacesImpl::find(const QString& key) const
{
    for (const auto& [k, workspace] : workspaces_) {
        if (k == key) {
            return workspace;
        }
    }
    return nullptr;
}

EditorWorkspacePtr EditorWorkspacesImpl::forKey(const QString& key, std::shared_ptr<PaneSftpBrowser> browser)
{
    if (EditorWorkspacePtr existing = find(key)) {
        return existing;
    }
    auto workspace = std::make_shared<EditorWorkspaceImpl>(std::move(browser), controllers_);
    workspaces_.emplace_back(key, workspace);
    return workspace;
}

void EditorWorkspacesImpl::dropSession(const QString& key)
{
    const auto it = std::find_if(workspaces_.begin(), workspaces_.end(),
                                 [&key](const auto& entry) { return entry.first == key; });
    if (it == workspaces_.end()) {
        return;
    }
    // Held here because the erase destroys the entry. The workspace leaves the list before it is
    // disposed, so find() no longer returns it.
    EditorWorkspacePtr workspace = it->second;
    workspaces_.erase(it);
    workspace->dispose();
}

void EditorWorkspacesImpl::dispose()
{
    // The list is emptied first, so the loop runs over a local copy that nothing called from
    // dispose() can change. Disposing explicitly matters because others may still hold these
    // workspaces.
    auto all = std::exchange(workspaces_, {});
    for (auto& [key, workspace] : all) {
        workspace->dispose();
    }
}

} // namespace qm
