#include "ui/screens/editor/editor_screen.h"

#include "core/enum_names.h"
#include "ui/kit/focus_return.h"
#include "ui/kit/link_status_text.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_toasts.h"
#include "ui/kit/signal_line.h"
#include "ui/screens/common/screen_keys.h"
#include "ui/screens/common/session_actions.h"
#include "ui/screens/editor/editor_code_field.h"
#include "ui/screens/editor/editor_code_view.h"
#include "ui/screens/editor/editor_colors.h"
#include "ui/screens/editor/editor_entry_points.h"
#include "ui/screens/editor/editor_find_panel.h"
#include "ui/screens/editor/editor_icons.h"
#include "ui/screens/editor/editor_local_state.h"
#include "ui/screens/editor/editor_providers.h"
#include "ui/screens/editor/editor_rows.h"
#include "ui/screens/editor/editor_screen_keys.h"
#include "ui/screens/editor/editor_session_view.h"
#include "ui/screens/editor/editor_sidebar.h"
#include "ui/state/device_settings.h"
#include "ui/state/settings_controller.h"
#include "ui/state/keymap.h"
#include "ui/state/nav_state.h"
#include "ui/state/providers.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace qm {

namespace {

enum class Intent { save, undo, redo, goToLine, closeTab, run, reindent };

} // namespace

EditorScreen::EditorScreen(providers::ProviderContainer& container, EditorWorkspacePtr workspace, EditorSessionPtr session,
                           QWidget* parent)
    : QWidget(parent), container_(container), workspace_(std::move(workspace)), session_(std::move(session))
{
    setObjectName(QStringLiteral("editor-screen"));
    row_ = new QHBoxLayout(this);
    row_->setSizeConstraint(QLayout::SetNoConstraint);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(0);
    const EditorScreenParts parts{container_, workspace_, session_, this};
    saving_ = new EditorSaving(parts, this);
    run_ = new EditorRunPanel(parts, *saving_, this);
    header_ = new EditorHeader(parts, *saving_, *run_, this);
    connect(saving_, &EditorSaving::savedTo, this, [this](const QString& path) { reloadTreeFolder(path); });
    connect(run_, &EditorRunPanel::changed, this, [this](bool now) {
        if (now) {
            rebuild();
        } else {
            scheduleRebuild();
        }
    });
    connect(header_, &EditorHeader::backPressed, this, [this] { back(); });
    connect(header_, &EditorHeader::treeTogglePressed, this, [this] { toggleTree(); });
    connect(header_, &EditorHeader::closeTabPressed, this, [this](const EditorTabPtr& tab) { closeTab(tab); });
    connect(header_, &EditorHeader::themePicked, this, [this](const QString& id) { setThemeId(id); });
    workspaceListener_ = workspace_->subscribe([this] { changed(); });
    if (session_) {
        treeShown_ = session_->treeVisible().value();
        treeDismissed_ = !treeShown_;
        treeListener_ = session_->treeVisible().subscribe([this](const bool& visible) {
            if (visible != treeShown_) {
                treeShown_ = visible;
                treeDismissed_ = !visible;
                scheduleRebuild();
            }
        });
        linkListener_ = session_->link().subscribe([this](const LinkStatus&) { scheduleRebuild(); });
        rootListener_ = session_->root().subscribe([this](const QString& root) {
            if (tree_) {
                tree_->setRoot(root);
            }
        });
    }
    syncControllerListeners();
    bindKeys();
    // The code view takes the font size, the key bindings and the colours as they are now.
    settingsListeners_.push_back(
        container_.listen(terminalFontSizeProvider, [this](const auto&, const auto&) { scheduleRebuild(); }));
    settingsListeners_.push_back(container_.listen(settingsProvider, [this](const auto&, const auto&) { scheduleRebuild(); }));
    settingsListeners_.push_back(container_.listen(keymapProvider, [this](const auto&, const auto&) {
        bindKeys();
        scheduleRebuild();
    }));
    connect(&QmThemeHost::instance(), &QmThemeHost::themeChanged, this, [this] { scheduleRebuild(); });
    qApp->installEventFilter(this);
    rebuild();
}

EditorScreen::~EditorScreen()
{
    keepTreeState();
    *alive_ = false;
    qApp->removeEventFilter(this);
    // The theme host outlives the screen: its signal must not reach what the base destructor leaves.
    disconnect(&QmThemeHost::instance(), nullptr, this, nullptr);
    controllerListeners_.clear();
    findListeners_.clear();
    // The code views belong to their tabs: they leave with the screen, not die with it.
    detachEditors();
}

bool EditorScreen::narrow() const
{
    const QWidget* w = window();
    return (w != nullptr && w != this ? w->width() : width()) < kEditorNarrowWidth;
}

// ---- Following the workspace -------------------------------------------------------------------

void EditorScreen::changed()
{
    if (!*alive_) {
        return;
    }
    syncControllerListeners();
    if (shapeKey() != shape_) {
        scheduleRebuild();
    } else {
        header_->refresh();
        claimTextFocus();
    }
    publishDesktopEditors(container_);
}

void EditorScreen::claimTextFocus()
{
    const std::shared_ptr<EditorTextFocus> wanted = container_.read(editorTextFocusProvider);
    if (wanted->workspace.lock() != workspace_ || !isVisible()) {
        return;
    }
    const EditorTabPtr tab = workspace_->active();
    ScintillaTextController* code = tab ? editorCodeOf(tab) : nullptr;
    bool taken = false;
    if (code != nullptr && code->editor() != nullptr && isAncestorOf(code->editor()) && code->editor()->isVisible()) {
        code->editor()->setFocus(Qt::OtherFocusReason);
        taken = true;
    } else if (!tab && tree_) {
        // A folder without an open file: its explorer.
        taken = focusFirstIn(tree_);
    }
    if (taken) {
        wanted->workspace.reset();
        claimTries_ = 0;
    } else if (++claimTries_ < 20) {
        // The text or the explorer's controls are shown a pass or two after the build.
        QTimer::singleShot(50, this, [this] { claimTextFocus(); });
    }
}

void EditorScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    claimTextFocus();
}

void EditorScreen::syncControllerListeners()
{
    std::map<EditorTextController*, Subscription> next;
    std::map<EditorFindController*, Subscription> nextFind;
    for (const EditorTabPtr& tab : workspace_->tabs()) {
        EditorTextController* controller = tab->controller();
        if (controller == nullptr) {
            continue;
        }
        if (auto it = controllerListeners_.find(controller); it != controllerListeners_.end()) {
            next.emplace(controller, std::move(it->second));
        } else {
            next.emplace(controller, controller->onChanged([this] { changed(); }));
        }
        if (EditorFind* find = editorFindOf(tab)) {
            if (auto it = findListeners_.find(find); it != findListeners_.end()) {
                nextFind.emplace(find, std::move(it->second));
            } else {
                nextFind.emplace(find, find->onChanged([this] { changed(); }));
            }
        }
    }
    controllerListeners_ = std::move(next);
    findListeners_ = std::move(nextFind);
}

void EditorScreen::scheduleRebuild()
{
    if (rebuildQueued_) {
        return;
    }
    rebuildQueued_ = true;
    // Applied after the current event, never while a layout runs.
    QTimer::singleShot(0, this, [this] {
        rebuildQueued_ = false;
        rebuild();
    });
}

QString EditorScreen::shapeKey() const
{
    const EditorTabPtr tab = workspace_->active();
    QStringList parts;
    parts << QString::number(quintptr(tab.get())) << QString::number(workspace_->tabs().size() == 0)
          << QString::number(narrow()) << QString::number(treeShown_) << QString::number(treeDismissed_)
          << QString::number(editorLinkDown(session_)) << themeId_ << QString::number(workspace_->wordWrap());
    if (tab) {
        parts << enumNameQ(tab->document().readOnlyReason) << tab->languageId() << tab->document().path;
        const EditorFind* find = editorFindOf(tab);
        parts << QString::number(find != nullptr && find->open()) << QString::number(find != nullptr && find->replaceMode());
    }
    const std::optional<EditorRunOutcome>& outcome = run_->outcome();
    parts << QString::number(outcome.has_value()) << QString::number(run_->running())
          << (outcome ? outcome->path + QString::number(outcome->result.has_value()) : QString());
    return parts.join(QLatin1Char('|'));
}

void EditorScreen::detachEditors()
{
    for (const EditorTabPtr& tab : workspace_->tabs()) {
        if (ScintillaTextController* code = editorCodeOf(tab); code != nullptr && code->editor() != nullptr) {
            if (isAncestorOf(code->editor())) {
                code->editor()->hide();
                code->editor()->setParent(nullptr);
            }
        }
    }
}

void EditorScreen::rebuild()
{
    if (!*alive_) {
        return;
    }
    shape_ = shapeKey();
    const bool hadFocus = QApplication::focusWidget() != nullptr && isAncestorOf(QApplication::focusWidget());
    detachEditors();
    header_->clear();
    keepTreeState();
    clearEditorRows(row_);
    tree_ = nullptr;

    const bool isNarrow = narrow();
    const bool showTree = session_ && treeShown_ && (!isNarrow || (!treeDismissed_ && workspace_->tabs().empty()));
    if (showTree) {
        EditorSidebar::Content content;
        content.explorer = [this](QWidget* parent) { return buildTree(parent); };
        row_->addWidget(newEditorSidebar(container_, this, std::move(content), isNarrow), isNarrow ? 1 : 0);
    }
    if (!showTree || !isNarrow) {
        row_->addWidget(buildBody(this), 1);
    }
    header_->refresh();
    const EditorTabPtr tab = workspace_->active();
    if (hadFocus && tab) {
        if (ScintillaTextController* code = editorCodeOf(tab); code != nullptr && code->editor() != nullptr) {
            code->editor()->setFocus();
        }
    }
    claimTextFocus();
}

QWidget* EditorScreen::buildBody(QWidget* parent)
{
    const AppLocalizations& l = kitL10n(this);
    auto* body = new QWidget(parent);
    body->setObjectName(QStringLiteral("editor-body"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header_->build(body, treeShown_, themeId_));
    const bool linkDown = editorLinkDown(session_);
    if (linkDown) {
        auto* banner = new QWidget(body);
        banner->setObjectName(QStringLiteral("editor-link-down"));
        auto* bannerRow = new QHBoxLayout(banner);
        bannerRow->setContentsMargins(12, 6, 12, 6);
        bannerRow->setSpacing(8);
        auto* line = new SignalLine(session_->link(), session_, banner);
        line->setFixedWidth(24);
        bannerRow->addWidget(line);
        auto* text = new QmElidedLabel(l.editorLinkDown(), [](const Qm& t) { return t.type.small(); }, banner);
        text->setObjectName(QStringLiteral("editor-link-down-text"));
        bannerRow->addWidget(text, 1);
        bannerRow->addWidget(new LinkStatusLabel(session_->link(), session_, std::nullopt, false, banner));
        column->addWidget(banner);
    }
    const EditorTabPtr tab = workspace_->active();
    if (!tab) {
        QmEmptyState::Params params;
        params.title = l.editorNoTabs();
        params.body = session_ ? l.editorNoTabsTreeBody() : l.editorNoTabsBody();
        auto* empty = new QmEmptyState(params, body);
        empty->setObjectName(QStringLiteral("editor-empty"));
        column->addWidget(empty, 1);
        return body;
    }
    const ReadOnlyReason reason = tab->document().readOnlyReason;
    if (reason != ReadOnlyReason::none) {
        std::optional<QString> action;
        std::function<void()> download;
        if (reason == ReadOnlyReason::binary || reason == ReadOnlyReason::tooLarge) {
            action = l.actionDownload();
            std::shared_ptr<PaneSftpBrowser> browser = tab->browser() ? tab->browser() : workspace_->browser();
            const QString path = tab->document().path;
            download = [browser, path] {
                if (browser) {
                    browser->download(path);
                }
            };
        }
        auto* banner = new QmBanner(editorReadOnlyText(this, reason), EditorIcons::lock(), QmBannerTone::neutral, action, download, body);
        banner->setObjectName(QStringLiteral("editor-readonly"));
        if (banner->action() != nullptr) {
            banner->action()->setObjectName(QStringLiteral("editor-download"));
        }
        column->addWidget(banner);
    }
    EditorFindPanel* findPanel = nullptr;
    if (EditorFind* find = editorFindOf(tab); find != nullptr && find->open()) {
        findPanel = new EditorFindPanel(*find, !editorCanEdit(workspace_, session_), body);
        findPanel_ = findPanel;
    }
    findHost_ = nullptr;
    if (ScintillaTextController* code = editorCodeOf(tab); code != nullptr && code->editor() != nullptr) {
        QsciScintilla* editor = code->editor();
        editor->setObjectName(QStringLiteral("editor-body-") + tab->document().path);
        editor->setAccessibleName(tab->name());
        editor->setParent(body);
        styleEditor(tab);
        editor->setReadOnly(linkDown || reason != ReadOnlyReason::none);
        editor->setWrapMode(workspace_->wordWrap() ? QsciScintilla::WrapWord : QsciScintilla::WrapNone);
        column->addWidget(editor, 1);
        editor->show();
        if (findPanel != nullptr) {
            // The bar floats over the code's top right corner: opening it moves no text.
            findHost_ = editor;
            editor->installEventFilter(this);
            placeFindPanel();
        }
    } else {
        if (findPanel != nullptr) {
            auto* holder = new QHBoxLayout;
            holder->setContentsMargins(0, 0, 8, 0);
            holder->addStretch(1);
            holder->addWidget(findPanel);
            column->addLayout(holder);
        }
        column->addStretch(1);
    }
    if (QWidget* run = run_->buildFrame(body, tab)) {
        column->addWidget(run);
    }
    column->addWidget(header_->buildStatusBar(body, tab));
    return body;
}

void EditorScreen::styleEditor(const EditorTabPtr& tab)
{
    ScintillaTextController* code = editorCodeOf(tab);
    if (code == nullptr || code->editor() == nullptr) {
        return;
    }
    QsciScintilla* editor = code->editor();
    const double size = container_.read(terminalFontSizeProvider);
    styleCodeView(editor, this, editorStyle(qm(this).colors, tab->languageId(), size, themeId_), tab->document().indent.tabs);
    editor->installEventFilter(this);
}

void EditorScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (shapeKey() != shape_) {
        scheduleRebuild();
    }
}

void EditorScreen::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), qm(this).colors.background);
}

// ---- Keys --------------------------------------------------------------------------------------

void EditorScreen::bindKeys()
{
    const std::vector<std::pair<AppAction, Intent>> table{
        {AppAction::editorSave, Intent::save},         {AppAction::editorUndo, Intent::undo},
        {AppAction::editorRedo, Intent::redo},         {AppAction::editorGoToLine, Intent::goToLine},
        {AppAction::editorCloseTab, Intent::closeTab}, {AppAction::editorRun, Intent::run},
        {AppAction::editorReindent, Intent::reindent},
    };
    keys_ = screenKeys<Intent>(container_.read(keymapProvider), table, editorAppleKeys(), [this](Intent intent) {
        const EditorTabPtr tab = workspace_->active();
        switch (intent) {
        case Intent::save:
            if (tab) {
                saving_->save(tab);
            }
            break;
        case Intent::undo:
            if (tab && tab->controller() != nullptr) {
                tab->controller()->undo();
            }
            break;
        case Intent::redo:
            if (tab && tab->controller() != nullptr) {
                tab->controller()->redo();
            }
            break;
        case Intent::goToLine:
            if (tab) {
                editorGoToLine(this, tab);
            }
            break;
        case Intent::closeTab:
            if (tab) {
                closeTab(tab);
            } else {
                back();
            }
            break;
        case Intent::run:
            if (tab && !run_->running()) {
                run_->runFile(tab);
            }
            break;
        case Intent::reindent:
            if (tab && tab->document().readOnlyReason == ReadOnlyReason::none) {
                editorReindent(this, *container_.read(editorLanguagesProvider), tab);
            }
            break;
        }
    });
}

void EditorScreen::placeFindPanel()
{
    QWidget* panel = findPanel_;
    QWidget* host = findHost_;
    if (panel == nullptr || host == nullptr || panel->parentWidget() != host->parentWidget()) {
        return;
    }
    const QRect area = host->geometry();
    int inset = 8;
    if (auto* code = qobject_cast<QAbstractScrollArea*>(host); code && code->verticalScrollBar()->isVisible()) {
        inset += code->verticalScrollBar()->width();
    }
    const int width = std::max(0, std::min(EditorFindPanel::boxWidth, area.width() - inset - 8));
    const int height = static_cast<EditorFindPanel*>(panel)->preferredSize(width).height();
    panel->setFixedWidth(width);
    panel->setGeometry(area.right() + 1 - inset - width, area.top() + 6, width, height);
    panel->raise();
    panel->show();
}

bool EditorScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == findHost_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        placeFindPanel();
        return false;
    }
    QKeyEvent* key = screenKeyEvent(this, watched, event);
    if (key == nullptr) {
        return false;
    }
    // The code view's own find keys.
    const EditorTabPtr tab = workspace_->active();
    const bool primary = editorAppleKeys() ? key->modifiers().testFlag(Qt::MetaModifier)
                                     : key->modifiers().testFlag(Qt::ControlModifier);
    if (tab && primary && !key->modifiers().testFlag(Qt::ShiftModifier)
        && (key->key() == Qt::Key_F || key->key() == Qt::Key_H)) {
        if (event->type() == QEvent::KeyPress) {
            if (EditorFind* find = editorFindOf(tab)) {
                if (key->key() == Qt::Key_F) {
                    find->findMode();
                } else {
                    find->replaceModeOn();
                }
            }
        }
        event->accept();
        return true;
    }
    if (keys_ && keys_(key)) {
        event->accept();
        return true;
    }
    return false;
}

// ---- Leaving, tabs and the tree ----------------------------------------------------------------

void EditorScreen::back()
{
    if (!session_) {
        return;
    }
    if (session_->terminal()) {
        container_.notifier(navProvider).openSession(session_->terminal()->id());
    } else {
        container_.notifier(navProvider).openParc();
    }
}

QCoro::Task<> EditorScreen::closeTab(EditorTabPtr tab)
{
    QPointer<EditorScreen> self = this;
    if (tab->dirty()) {
        const AppLocalizations& l = kitL10n(this);
        const std::optional<QString> body = l.editorCloseUnsavedBody(tab->name());
        auto ask = confirmQm(this, l.actionCancel(), l.editorCloseWithoutSaving(), l.editorCloseUnsavedTitle(), body, true);
        const bool confirmed = co_await ask;
        if (!confirmed || !self) {
            co_return;
        }
    }
    if (ScintillaTextController* code = editorCodeOf(tab); code != nullptr && code->editor() != nullptr) {
        code->editor()->hide();
        code->editor()->setParent(nullptr);
    }
    workspace_->close(tab);
}

void EditorScreen::setThemeId(const QString& id)
{
    themeId_ = id;
    rebuild();
}

void EditorScreen::toggleTree()
{
    const QWidget* focus = QApplication::focusWidget();
    const bool fromToggle = focus != nullptr && focus->objectName() == QLatin1String("editor-tree-toggle") && isAncestorOf(focus);
    treeShown_ = !treeShown_;
    treeDismissed_ = !treeShown_;
    rebuild();
    if (session_) {
        session_->treeVisible().set(treeShown_);
    }
    // The toggle pressed from the keyboard keeps it, on the toggle the rebuild made; where the
    // explorer now stands in the body's place (a narrow window), the keyboard goes into it.
    if (!fromToggle || focusRebuilt(this, QStringLiteral("editor-tree-toggle"))) {
        return;
    }
    for (EditorSidebar* sidebar : findChildren<EditorSidebar*>()) {
        // The old ones were hidden on their way out; the new one is shown a pass later.
        const bool old = sidebar->isHidden() && sidebar->testAttribute(Qt::WA_WState_ExplicitShowHide);
        if (!old && focusFirstIn(sidebar)) {
            return;
        }
    }
    setFocus(Qt::OtherFocusReason);
}

} // namespace qm
