#include "ui/screens/editor/editor_screen.h"

#include "core/code_format.h"
#include "core/contracts/engine_services.h"
#include "core/contracts/exceptions.h"
#include "core/enum_names.h"
#include "core/language_detection.h"
#include "core/run_commands.h"
#include "core/shell_quote.h"
#include "platform/clipboard.h"
#include "ui/kit/file_kind_icons.h"
#include "ui/kit/link_status_text.h"
#include "ui/kit/outside_text.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_clipboard.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_interactive.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_route.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_text_field.h"
#include "ui/kit/qm_toasts.h"
#include "ui/kit/signal_line.h"
#include "ui/kit/terminal_palettes.h"
#include "ui/screens/common/screen_keys.h"
#include "ui/screens/common/session_actions.h"
#include "ui/screens/editor/editor_code_field.h"
#include "ui/screens/editor/editor_code_view.h"
#include "ui/screens/editor/editor_colors.h"
#include "ui/screens/common/name_dialogs.h"
#include "ui/screens/editor/editor_entry_points.h"
#include "ui/screens/editor/editor_find_panel.h"
#include "ui/screens/editor/editor_icons.h"
#include "ui/screens/editor/editor_local_state.h"
#include "ui/screens/editor/editor_providers.h"
#include "ui/screens/editor/editor_rows.h"
#include "ui/screens/editor/editor_session_view.h"
#include "ui/screens/editor/editor_sidebar.h"
#include "ui/state/device_settings.h"
#include "ui/state/settings_controller.h"
#include "ui/state/keymap.h"
#include "ui/state/nav_state.h"
#include "ui/state/providers.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace qm {

QString editorDirOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString editorRunOutputText(const CommandResult& result, const QString& truncatedWord, const QString& noOutput)
{
    QString text = result.stdoutText;
    if (!result.stderrText.isEmpty()) {
        if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n'))) {
            text += QLatin1Char('\n');
        }
        text += result.stderrText;
    }
    if (result.truncated) {
        text += QStringLiteral("\n[") + truncatedWord + QLatin1Char(']');
    }
    return text.isEmpty() ? noOutput : text;
}

namespace {

// The explorer's expanded folders and scroll position of each editor session, while the program
// runs: a screen rebuilt or shown again takes them up.
using TreeStates = std::map<QString, EditorTreeViewState>;
const state::Provider<std::shared_ptr<TreeStates>> treeStatesProvider{
    "editorTreeStates", [](state::Ref&) { return std::make_shared<TreeStates>(); }};

QString primaryText()
{
#ifdef Q_OS_MACOS
    return QStringLiteral("⌘");
#else
    return QStringLiteral("Ctrl+");
#endif
}

bool appleKeys()
{
#ifdef Q_OS_MACOS
    return true;
#else
    return false;
#endif
}

enum class Intent { save, undo, redo, goToLine, closeTab, run, reindent };

// One tab of the strip: icon, unsaved dot, name and close button; the whole chip selects.
class TabChip final : public QmInteractive {
public:
    TabChip(const EditorTabPtr& tab, bool active, std::function<void()> select, std::function<void()> close,
            QWidget* parent)
        : QmInteractive(parent), active_(active)
    {
        const AppLocalizations& l = kitL10n(parent);
        const QString path = tab->document().path;
        setObjectName(QStringLiteral("editor-tab-") + path);
        setMaximumWidth(220);
        setMinimumWidth(96);
        // The full path, shown by the chip itself after its own delay (the style's is shorter).
        setToolTip(outsideTip(path));
        tipTimer_ = new QTimer(this);
        tipTimer_->setObjectName(QStringLiteral("editor-tab-tip"));
        tipTimer_->setSingleShot(true);
        tipTimer_->setTimerType(Qt::PreciseTimer);
        tipTimer_->setInterval(tooltipDelayMs);
        connect(tipTimer_, &QTimer::timeout, this, [this] {
            if (interactionState().hovered) {
                QToolTip::showText(mapToGlobal(rect().bottomLeft()), toolTip(), this);
            }
        });
        setSemanticLabel(tab->name());
        setSelected(active);
        setOnTap(std::move(select));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 0, 4, 2);
        row->setSpacing(6);
        auto* icon = new FileKindIcon(FileKindIcon::Entry{tab->name(), false, false, std::nullopt}, 14, false, false, this);
        if (!active) {
            auto* fade = new QGraphicsOpacityEffect(icon);
            fade->setOpacity(0.7);
            icon->setGraphicsEffect(fade);
        }
        row->addWidget(icon);
        if (tab->dirty()) {
            auto* dot = new QWidget(this);
            dot->setObjectName(QStringLiteral("editor-dirty-") + path);
            dot->setFixedSize(7, 7);
            dot->setToolTip(l.editorUnsaved());
            dot->setAccessibleName(l.editorUnsaved());
            dot->installEventFilter(this);
            dots_ = dot;
            row->addWidget(dot);
        }
        auto* name = new QmElidedLabel(tab->name(), [active](const Qm& t) {
            return active ? t.type.smallStrong() : t.type.smallMuted();
        }, this);
        row->addWidget(name, 1);
        auto* closeButton = new QmIconButton(QmIcons::close(), l.actionClose(), this);
        closeButton->setObjectName(QStringLiteral("editor-tab-close-") + path);
        closeButton->setSize(20);
        closeButton->setIconSize(12);
        closeButton->setOnPressed(std::move(close));
        row->addWidget(closeButton);
        setFixedHeight(qm(parent).touch() ? 44 : 36);
    }

    static constexpr int tooltipDelayMs = 600;

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::ToolTip) {
            return true;
        }
        return QmInteractive::event(event);
    }
    void enterEvent(QEnterEvent* event) override
    {
        QmInteractive::enterEvent(event);
        tipTimer_->start();
    }
    void leaveEvent(QEvent* event) override
    {
        QmInteractive::leaveEvent(event);
        tipTimer_->stop();
        QToolTip::hideText();
    }
    void paintContent(QPainter& p, const QmInteractionState& state) override
    {
        const QmColors c = qm(this).colors;
        if (active_) {
            p.fillRect(rect(), c.raised);
            p.fillRect(QRect(0, height() - 2, width(), 2), c.ink);
        } else if (state.hovered) {
            p.fillRect(rect(), c.hover());
        }
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == dots_ && event->type() == QEvent::Paint) {
            QPainter p(dots_);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(qm(this).colors.ink);
            p.drawEllipse(QRectF(0, 0, 7, 7));
            return true;
        }
        return QmInteractive::eventFilter(watched, event);
    }

private:
    bool active_;
    QWidget* dots_ = nullptr;
    QTimer* tipTimer_ = nullptr;
};

// A thin line between groups of tools.
class Divider final : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedSize(9, 18); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(QRect(4, 0, 1, height()), qm(this).colors.line);
    }
};

// The dot of the run panel's header.
class RunDot final : public QWidget {
public:
    RunDot(QColor color, QWidget* parent) : QWidget(parent), color_(std::move(color))
    {
        setObjectName(QStringLiteral("editor-run-dot"));
        setFixedSize(8, 8);
    }
    const QColor& color() const { return color_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color_);
        p.drawEllipse(QRectF(0, 0, 8, 8));
    }

private:
    QColor color_;
};

// The run panel's frame: its height follows the panel's over 160 ms, the panel anchored at the
// top (it keeps its own height while the frame opens or closes over it); at once under reduced
// motion.
class RunPanelFrame final : public QWidget {
public:
    static constexpr int maxHeight = 220;
    static constexpr int durationMs = 160;

    RunPanelFrame(QWidget* panel, int from, QWidget* parent) : QWidget(parent), panel_(panel)
    {
        setObjectName(QStringLiteral("editor-run-frame"));
        panel_->setParent(this);
        target_ = std::min(maxHeight, panel_->sizeHint().height());
        resizeTo(from, target_);
    }
    int target() const { return target_; }
    // Closes to nothing, then runs `done`.
    void collapse(std::function<void()> done) { resizeTo(height(), 0, std::move(done)); }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        panel_->setGeometry(0, 0, width(), std::max(target_, 1));
    }

private:
    void resizeTo(int from, int to, std::function<void()> done = {})
    {
        if (animation_ != nullptr) {
            animation_->stop();
            animation_->deleteLater();
            animation_ = nullptr;
        }
        const int duration = qm(parentWidget()).motion.duration(durationMs);
        if (duration == 0 || from == to) {
            setFixedHeight(to);
            if (done) {
                done();
            }
            return;
        }
        setFixedHeight(from);
        animation_ = new QVariantAnimation(this);
        animation_->setObjectName(QStringLiteral("editor-run-animation"));
        animation_->setDuration(duration);
        animation_->setStartValue(from);
        animation_->setEndValue(to);
        animation_->setEasingCurve(QEasingCurve::OutCubic);
        connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setFixedHeight(v.toInt()); });
        connect(animation_, &QVariantAnimation::finished, this, [this, to, done = std::move(done)] {
            setFixedHeight(to);
            if (done) {
                done();
            }
        });
        animation_->start();
    }

    QWidget* panel_;
    int target_ = 0;
    QVariantAnimation* animation_ = nullptr;
};

// The conflict dialog's form: cancel, save as, reload, overwrite.
class ConflictForm final : public QWidget {
public:
    ConflictForm(const QString& name, QWidget* parent) : QWidget(parent)
    {
        const AppLocalizations& l = kitL10n(parent);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(20, 20, 20, 16);
        layout->setSpacing(12);
        layout->addWidget(new QmWrappedLabel(l.editorConflictTitle(), [](const Qm& t) { return t.type.title(); }, this));
        layout->addWidget(new QmWrappedLabel(l.editorConflictBody(name), [](const Qm& t) { return t.type.body(); }, this));
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        buttons->addStretch(1);
        const auto add = [&](const QString& label, QmButtonVariant variant, const char* key, const char* value) {
            auto* b = new QmButton(label, variant, this);
            b->setObjectName(QString::fromLatin1(key));
            const QString result = QString::fromLatin1(value);
            b->setOnPressed([this, result] {
                if (result.isEmpty()) {
                    QmRoute::popFrom(this);
                } else {
                    QmRoute::popFrom(this, std::any(result));
                }
            });
            buttons->addWidget(b);
        };
        add(l.actionCancel(), QmButtonVariant::ghost, "conflict-cancel", "");
        add(l.editorSaveAs(), QmButtonVariant::secondary, "conflict-save-as", "save_as");
        add(l.editorReload(), QmButtonVariant::secondary, "conflict-reload", "reload");
        add(l.editorOverwrite(), QmButtonVariant::primary, "conflict-overwrite", "overwrite");
        layout->addLayout(buttons);
    }
};

// Where a draft goes: this computer, or one of the hosts.
class SaveWhereForm final : public QWidget {
public:
    SaveWhereForm(bool local, const std::vector<HostItem>& hosts, QWidget* parent) : QWidget(parent)
    {
        const AppLocalizations& l = kitL10n(parent);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(20, 20, 20, 16);
        layout->setSpacing(10);
        layout->addWidget(new QmWrappedLabel(l.editorSaveWhereTitle(), [](const Qm& t) { return t.type.title(); }, this));
        auto* scroll = new QScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        auto* list = new QWidget(scroll);
        auto* column = new QVBoxLayout(list);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        if (local) {
            auto* b = new QmButton(l.editorSaveOnThisDevice(), QmButtonVariant::primary, list);
            b->setObjectName(QStringLiteral("save-where-local"));
            b->setIcon(EditorIcons::computer());
            b->setExpand(true);
            b->setOnPressed([this] { QmRoute::popFrom(this, std::any(QStringLiteral("local"))); });
            column->addWidget(b);
        }
        for (const HostItem& host : hosts) {
            auto* b = new QmButton(l.editorSaveOnHost(host.label), QmButtonVariant::secondary, list);
            b->setObjectName(QStringLiteral("save-where-") + host.id);
            b->setIcon(EditorIcons::server());
            b->setExpand(true);
            const QString id = host.id;
            b->setOnPressed([this, id] { QmRoute::popFrom(this, std::any(id)); });
            column->addWidget(b);
        }
        column->addStretch(1);
        scroll->setWidget(list);
        scroll->setMaximumHeight(360);
        layout->addWidget(scroll, 1);
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        auto* cancel = new QmButton(l.actionCancel(), QmButtonVariant::ghost, this);
        cancel->setObjectName(QStringLiteral("save-where-cancel"));
        cancel->setOnPressed([this] { QmRoute::popFrom(this); });
        row->addWidget(cancel);
        layout->addLayout(row);
    }
};

// Go to line: one digits-only field; Enter closes with its text.
class GoToLineForm final : public QWidget {
public:
    explicit GoToLineForm(QWidget* parent) : QWidget(parent)
    {
        const AppLocalizations& l = kitL10n(parent);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(20, 20, 20, 20);
        layout->setSpacing(12);
        layout->addWidget(new QmWrappedLabel(l.editorGoToLine(), [](const Qm& t) { return t.type.title(); }, this));
        auto* field = new QmTextField(false, true, this);
        field->setObjectName(QStringLiteral("goto-line"));
        field->setHint(l.editorGoToLinePrompt());
        field->setFieldEnabled(true);
        field->setMaxLines(1);
        field->setKeyboardType(QmKeyboardType::number);
        field->setInputFormatters(digitsOnly());
        field->setOnSubmitted([this](const QString& text) { QmRoute::popFrom(this, std::any(text)); });
        field->editor()->setAccessibleName(l.editorGoToLinePrompt());
        layout->addWidget(field);
    }
};

} // namespace

EditorScreen::EditorScreen(state::ProviderContainer& container, EditorWorkspacePtr workspace, EditorSessionPtr session,
                           QWidget* parent)
    : QWidget(parent), container_(container), workspace_(std::move(workspace)), session_(std::move(session))
{
    setObjectName(QStringLiteral("editor-screen"));
    row_ = new QHBoxLayout(this);
    row_->setSizeConstraint(QLayout::SetNoConstraint);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(0);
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

bool EditorScreen::linkDown() const
{
    return session_ && session_->link().value().state != LinkState::connected;
}

bool EditorScreen::canEdit() const
{
    const EditorTabPtr tab = workspace_->active();
    return tab && tab->document().readOnlyReason == ReadOnlyReason::none && !linkDown();
}

QString EditorScreen::readOnlyText(ReadOnlyReason reason) const
{
    const AppLocalizations& l = kitL10n(this);
    switch (reason) {
    case ReadOnlyReason::noPermission: return l.editorReadOnlyNoPermission();
    case ReadOnlyReason::latin1: return l.editorReadOnlyLatin1();
    case ReadOnlyReason::binary: return l.editorReadOnlyBinary();
    case ReadOnlyReason::tooLarge: return l.editorTooLarge();
    case ReadOnlyReason::none: break;
    }
    return QString();
}

ScintillaTextController* EditorScreen::codeOf(const EditorTabPtr& tab) const
{
    return tab ? dynamic_cast<ScintillaTextController*>(tab->controller()) : nullptr;
}

EditorFind* EditorScreen::findOf(const EditorTabPtr& tab) const
{
    return tab ? dynamic_cast<EditorFind*>(tab->findController()) : nullptr;
}

void EditorScreen::toast(const QString& text)
{
    QmToasts::show(this, text);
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
        refresh();
    }
    publishDesktopEditors(container_);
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
        if (EditorFind* find = findOf(tab)) {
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
          << QString::number(linkDown()) << themeId_ << QString::number(workspace_->wordWrap());
    if (tab) {
        parts << enumNameQ(tab->document().readOnlyReason) << tab->languageId() << tab->document().path;
        const EditorFind* find = findOf(tab);
        parts << QString::number(find != nullptr && find->open()) << QString::number(find != nullptr && find->replaceMode());
    }
    parts << QString::number(runOutcome_.has_value()) << QString::number(running_)
          << (runOutcome_ ? runOutcome_->path + QString::number(runOutcome_->result.has_value()) : QString());
    return parts.join(QLatin1Char('|'));
}

void EditorScreen::detachEditors()
{
    for (const EditorTabPtr& tab : workspace_->tabs()) {
        if (ScintillaTextController* code = codeOf(tab); code != nullptr && code->editor() != nullptr) {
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
    controls_.clear();
    tabStrip_ = nullptr;
    chipsKey_.clear();
    keepTreeState();
    clearEditorRows(row_);
    tree_ = nullptr;

    const bool isNarrow = narrow();
    const bool showTree = session_ && treeShown_ && (!isNarrow || (!treeDismissed_ && workspace_->tabs().empty()));
    if (showTree) {
        EditorSidebar::Content content;
        QPointer<EditorScreen> self = this;
        content.explorer = [this](QWidget* parent) { return buildTree(parent); };
        fillEditorSidebarContent(container_, this, content);
        auto* sidebar = new EditorSidebar(container_, content, isNarrow, this);
        row_->addWidget(sidebar, isNarrow ? 1 : 0);
    }
    if (!showTree || !isNarrow) {
        row_->addWidget(buildBody(this), 1);
    }
    refresh();
    const EditorTabPtr tab = workspace_->active();
    if (hadFocus && tab) {
        if (ScintillaTextController* code = codeOf(tab); code != nullptr && code->editor() != nullptr) {
            code->editor()->setFocus();
        }
    }
}

QWidget* EditorScreen::buildTree(QWidget* parent)
{
    EditorTree::Callbacks callbacks;
    QPointer<EditorScreen> self = this;
    callbacks.openFile = [self](const PaneSftpEntry& entry) {
        if (!self) {
            return;
        }
        if (self->narrow()) {
            self->treeDismissed_ = true;
        }
        self->openEntry(entry);
    };
    callbacks.action = [self](PaneSftpEntry entry, TreeMenuAction action) -> QCoro::Task<> {
        if (self) {
            co_await self->treeAction(std::move(entry), action);
        }
    };
    callbacks.pickRoot = [self] {
        if (self) {
            self->pickRoot();
        }
    };
    callbacks.folderMenu = [self](QPoint at) {
        if (self) {
            self->rootMenu(at);
        }
    };
    EditorTree::Options options;
    for (const EditorTabPtr& tab : workspace_->tabs()) {
        options.openPaths.insert(tab->document().path);
    }
    if (const EditorTabPtr active = workspace_->active()) {
        options.activePath = active->document().path;
    }
    if (!session_->terminal()) {
        const AppLocalizations& l = kitL10n(this);
#ifdef Q_OS_MACOS
        options.revealLabel = l.editorRevealInFinder();
#else
        options.revealLabel = l.editorRevealInFileManager();
#endif
        options.openInBrowser = true;
    }
    auto* tree = new EditorTree(session_->browser(), session_->root().value(), callbacks, options, parent);
    tree->setObjectName(QStringLiteral("editor-tree"));
    tree_ = tree;
    const TreeStates& kept = *container_.read(treeStatesProvider);
    if (const auto it = kept.find(session_->id()); it != kept.end()) {
        tree->restoreViewState(it->second);
    }
    return tree;
}

void EditorScreen::keepTreeState()
{
    if (tree_ && session_) {
        (*container_.read(treeStatesProvider))[session_->id()] = tree_->viewState();
    }
}

QWidget* EditorScreen::buildBody(QWidget* parent)
{
    const AppLocalizations& l = kitL10n(this);
    auto* body = new QWidget(parent);
    body->setObjectName(QStringLiteral("editor-body"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader(body));
    if (linkDown()) {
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
        auto* banner = new QmBanner(readOnlyText(reason), EditorIcons::lock(), QmBannerTone::neutral, action, download, body);
        banner->setObjectName(QStringLiteral("editor-readonly"));
        if (banner->action() != nullptr) {
            banner->action()->setObjectName(QStringLiteral("editor-download"));
        }
        column->addWidget(banner);
    }
    EditorFindPanel* findPanel = nullptr;
    if (EditorFind* find = findOf(tab); find != nullptr && find->open()) {
        findPanel = new EditorFindPanel(*find, !canEdit(), body);
        findPanel_ = findPanel;
    }
    findHost_ = nullptr;
    if (ScintillaTextController* code = codeOf(tab); code != nullptr && code->editor() != nullptr) {
        QsciScintilla* editor = code->editor();
        editor->setObjectName(QStringLiteral("editor-body-") + tab->document().path);
        editor->setAccessibleName(tab->name());
        editor->setParent(body);
        styleEditor(tab);
        editor->setReadOnly(linkDown() || reason != ReadOnlyReason::none);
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
    if (runOutcome_ && runOutcome_->path == tab->document().path) {
        auto* frame = new RunPanelFrame(buildRunPanel(body), runPanelHeight_, body);
        runPanelHeight_ = frame->target();
        column->addWidget(frame);
    } else {
        runPanelHeight_ = 0;
    }
    column->addWidget(buildStatusBar(body, tab));
    return body;
}

void EditorScreen::styleEditor(const EditorTabPtr& tab)
{
    ScintillaTextController* code = codeOf(tab);
    if (code == nullptr || code->editor() == nullptr) {
        return;
    }
    QsciScintilla* editor = code->editor();
    const double size = container_.read(terminalFontSizeProvider);
    styleCodeView(editor, this, editorStyle(qm(this).colors, tab->languageId(), size, themeId_), tab->document().indent.tabs);
    editor->installEventFilter(this);
}

QWidget* EditorScreen::buildHeader(QWidget* parent)
{
    const AppLocalizations& l = kitL10n(this);
    auto* header = new QWidget(parent);
    header->setObjectName(QStringLiteral("editor-header"));
    header->setFixedHeight(qm(this).touch() ? 48 : 40);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(6, 0, 6, 0);
    row->setSpacing(2);
    auto* backButton = new QmIconButton(EditorIcons::back(), session_ ? l.editorBackToTerminal() : l.actionClose(), header);
    backButton->setObjectName(QStringLiteral("editor-close"));
    backButton->setOnPressed([this] { back(); });
    row->addWidget(backButton);
    if (session_) {
        auto* toggle = new QmIconButton(EditorIcons::tree(), l.editorTreeToggle(), header);
        toggle->setObjectName(QStringLiteral("editor-tree-toggle"));
        toggle->setSelected(treeShown_);
        toggle->setOnPressed([this] { toggleTree(); });
        row->addWidget(toggle);
    }
    auto* strip = new QScrollArea(header);
    strip->setObjectName(QStringLiteral("editor-tabs"));
    strip->setFrameShape(QFrame::NoFrame);
    strip->setWidgetResizable(true);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* chips = new QWidget(strip);
    chips->setAutoFillBackground(false);
    tabStrip_ = new QHBoxLayout(chips);
    chipsKey_.clear();
    tabStrip_->setContentsMargins(0, 0, 0, 0);
    tabStrip_->setSpacing(0);
    strip->setWidget(chips);
    strip->viewport()->setAutoFillBackground(false);
    row->addWidget(strip, 1);

    const EditorTabPtr tab = workspace_->active();
    if (tab) {
        const auto button = [&](const char* key, QmIcon icon, std::function<void()> press) {
            auto* b = new QmIconButton(std::move(icon), QString(), header);
            if (key != nullptr) {
                b->setObjectName(QString::fromLatin1(key));
                controls_[QString::fromLatin1(key)] = b;
            }
            b->setProperty("press", QVariant());
            QPointer<EditorScreen> self = this;
            b->setOnPressed(std::move(press));
            row->addWidget(b);
            return b;
        };
        QPointer<EditorScreen> self = this;
        button("editor-run", EditorIcons::play(), {});
        button("editor-debug", EditorIcons::bug(), {});
        button("editor-reindent", EditorIcons::indent(), {});
        row->addWidget(new Divider(header));
        button("editor-undo", EditorIcons::undo(), {});
        button("editor-redo", EditorIcons::redo(), {});
        button("editor-save", EditorIcons::save(), {});
        button("editor-save-as", EditorIcons::saveAs(), {});
        button("editor-find", EditorIcons::search(), {});
        button("editor-replace", EditorIcons::replace(), {});
        auto* wrap = button("editor-wrap", EditorIcons::wrap(), [this] { workspace_->toggleWordWrap(); });
        wrap->setIconTooltip(l.editorWrap());
        wrap->setSelected(workspace_->wordWrap());
        QmIconButton* theme = button("editor-theme", EditorIcons::palette(), {});
        theme->setIconTooltip(l.editorTheme());
        theme->setOnPressed([self, theme] {
            if (self) {
                self->pickTheme(theme->mapToGlobal(QPoint(0, 0)));
            }
        });
    }
    return header;
}

void EditorScreen::fillTabs()
{
    if (tabStrip_ == nullptr) {
        return;
    }
    const EditorTabPtr active = workspace_->active();
    // A keystroke changes nothing the chips show: they are made again only when the tabs, the
    // active one, a name, a path or an unsaved mark changed.
    QStringList shown{QString::number(quintptr(active.get()))};
    for (const EditorTabPtr& tab : workspace_->tabs()) {
        shown << QString::number(quintptr(tab.get())) << tab->name() << tab->document().path << QString::number(tab->dirty());
    }
    QString key = shown.join(QLatin1Char('|'));
    if (key == chipsKey_) {
        return;
    }
    chipsKey_ = std::move(key);
    clearEditorRows(tabStrip_);
    QWidget* strip = tabStrip_->parentWidget();
    for (const EditorTabPtr& tab : workspace_->tabs()) {
        std::weak_ptr<EditorTab> weak = tab;
        QPointer<EditorScreen> self = this;
        auto* chip = new TabChip(
            tab, tab == active,
            [self, weak] {
                if (self && weak.lock()) {
                    self->workspace_->selectTab(weak.lock());
                }
            },
            [self, weak] {
                if (self && weak.lock()) {
                    self->closeTab(weak.lock());
                }
            },
            strip);
        tabStrip_->addWidget(chip);
        chip->show();
    }
    tabStrip_->addStretch(1);
}

void EditorScreen::refresh()
{
    fillTabs();
    const EditorTabPtr tab = workspace_->active();
    if (!tab) {
        return;
    }
    const AppLocalizations& l = kitL10n(this);
    const QString primary = primaryText();
    const QString languageName = LanguageDetection::of(tab->languageId()).name;
    const bool draft = tab->draftName().has_value();
    const ReadOnlyReason reason = tab->document().readOnlyReason;
    const auto set = [this](const char* key, const QString& tip, QmInteractive::Callback press) {
        auto it = controls_.find(QString::fromLatin1(key));
        if (it == controls_.end() || !it->second) {
            return;
        }
        auto* b = static_cast<QmIconButton*>(it->second.data());
        b->setIconTooltip(tip);
        b->setOnPressed(std::move(press));
    };
    std::weak_ptr<EditorTab> weak = tab;
    QPointer<EditorScreen> self = this;
    const auto withTab = [self, weak](auto fn) -> QmInteractive::Callback {
        return [self, weak, fn] {
            if (self) {
                if (EditorTabPtr t = weak.lock()) {
                    fn(self.data(), t);
                }
            }
        };
    };

    const std::optional<QString> runner = RunCommands::runner(tab->languageId());
    const std::optional<QString> runCommand = RunCommands::run(tab->languageId(), tab->document().path);
    const std::optional<QString> debugCommand = RunCommands::debug(tab->languageId(), tab->document().path);
    set("editor-run",
        runner ? l.editorRun() + QStringLiteral(" (") + *runner + QStringLiteral(", ") + primary + QStringLiteral(" ↵)")
               : l.editorRunUnsupported(languageName),
        !running_ && !draft && !linkDown() && runCommand ? withTab([](EditorScreen* s, EditorTabPtr t) { s->runFile(t); })
                                                         : QmInteractive::Callback());
    set("editor-debug", debugCommand ? l.editorDebug() : l.editorDebugUnsupported(languageName),
        !draft && !linkDown() && debugCommand ? withTab([](EditorScreen* s, EditorTabPtr t) { s->debugFile(t); })
                                              : QmInteractive::Callback());
    const bool supported = CodeFormat::supports(tab->languageId());
    set("editor-reindent",
        supported ? l.editorReindent() + QStringLiteral(" (") + primary + QStringLiteral(" ⇧ I)")
                  : l.editorReindentUnsupported(languageName),
        canEdit() && supported ? withTab([](EditorScreen* s, EditorTabPtr t) { s->reindent(t); }) : QmInteractive::Callback());
    const Keymap keymap = container_.read(keymapProvider);
    const auto keyLabel = [&keymap](AppAction action) {
        const auto combo = keymap.of(action);
        return combo ? combo->label(appleKeys()) : QString();
    };
    const EditorTextController* controller = tab->controller();
    set("editor-undo", l.editorUndo() + QStringLiteral(" (") + keyLabel(AppAction::editorUndo) + QLatin1Char(')'),
        canEdit() && controller != nullptr && controller->canUndo()
            ? withTab([](EditorScreen*, EditorTabPtr t) { t->controller()->undo(); })
            : QmInteractive::Callback());
    set("editor-redo", l.editorRedo() + QStringLiteral(" (") + keyLabel(AppAction::editorRedo) + QLatin1Char(')'),
        canEdit() && controller != nullptr && controller->canRedo()
            ? withTab([](EditorScreen*, EditorTabPtr t) { t->controller()->redo(); })
            : QmInteractive::Callback());
    // Saving is refused while a save of the tab runs: two saves never race on one file.
    set("editor-save", l.actionSave() + QStringLiteral(" (") + primary + QStringLiteral(" S)"),
        (canEdit() || draft) && tab->dirty() && !tab->saving() ? withTab([](EditorScreen* s, EditorTabPtr t) { s->save(t); })
                                                               : QmInteractive::Callback());
    set("editor-save-as", l.editorSaveAs(),
        !linkDown() && reason != ReadOnlyReason::binary && reason != ReadOnlyReason::tooLarge
            ? withTab([](EditorScreen* s, EditorTabPtr t) { s->saveAs(t); })
            : QmInteractive::Callback());
    set("editor-find", l.editorFind() + QStringLiteral(" (") + primary + QStringLiteral(" F)"),
        withTab([](EditorScreen* s, EditorTabPtr t) {
            if (EditorFind* find = s->findOf(t)) {
                find->findMode();
            }
        }));
    set("editor-replace", l.editorReplace() + QStringLiteral(" (") + primary + QStringLiteral(" H)"),
        canEdit() ? withTab([](EditorScreen* s, EditorTabPtr t) {
            if (EditorFind* find = s->findOf(t)) {
                find->replaceModeOn();
            }
        })
                  : QmInteractive::Callback());
    if (statusBar_) {
        auto* position = statusBar_->findChild<QmElidedLabel*>(QStringLiteral("editor-position"));
        if (ScintillaTextController* code = codeOf(tab); code != nullptr && position != nullptr) {
            const auto [line, column] = code->cursor();
            position->setText(l.editorPosition(line + 1, column + 1));
        }
        if (auto* language = statusBar_->findChild<QmButton*>(QStringLiteral("editor-language"))) {
            language->setLabel(languageName);
        }
    }
}

QWidget* EditorScreen::buildStatusBar(QWidget* parent, const EditorTabPtr& tab)
{
    const AppLocalizations& l = kitL10n(this);
    auto* bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("editor-status"));
    bar->setFixedHeight(qm(this).touch() ? 32 : 26);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 0, 8, 0);
    row->setSpacing(12);
    const auto caption = [](const Qm& t) { return t.type.caption(); };
    const RemoteDocument& document = tab->document();
    auto* path = new QmElidedLabel(document.path, caption, bar);
    path->setObjectName(QStringLiteral("editor-path"));
    row->addWidget(path, 1);
    if (document.readOnlyReason != ReadOnlyReason::none) {
        auto* badge = new QmBadge(l.editorReadOnly(), false, bar);
        badge->setObjectName(QStringLiteral("editor-readonly-badge"));
        row->addWidget(badge);
    }
    auto* position = new QmElidedLabel(l.editorPosition(1, 1), caption, bar);
    position->setObjectName(QStringLiteral("editor-position"));
    position->setMinimumWidth(110);
    row->addWidget(position);
    auto* indent = new QmElidedLabel(document.indent.tabs ? l.editorIndentTabs() : l.editorIndentSpaces(document.indent.width),
                                     caption, bar);
    indent->setObjectName(QStringLiteral("editor-indent"));
    indent->setMinimumWidth(64);
    row->addWidget(indent);
    const QString ending = document.lineEnding == LineEnding::crlf ? QStringLiteral("CRLF")
                           : document.lineEnding == LineEnding::cr ? QStringLiteral("CR")
                                                                   : QStringLiteral("LF");
    auto* eol = new QmElidedLabel(ending, caption, bar);
    eol->setObjectName(QStringLiteral("editor-eol"));
    eol->setMinimumWidth(34);
    row->addWidget(eol);
    auto* encoding = new QmElidedLabel(document.encoding == DocumentEncoding::latin1 ? QStringLiteral("Latin-1")
                                                                                     : QStringLiteral("UTF-8"),
                                       caption, bar);
    encoding->setObjectName(QStringLiteral("editor-encoding"));
    encoding->setMinimumWidth(44);
    row->addWidget(encoding);
    auto* language = new QmButton(LanguageDetection::of(tab->languageId()).name, QmButtonVariant::ghost, bar);
    language->setObjectName(QStringLiteral("editor-language"));
    language->setSmall(true);
    std::weak_ptr<EditorTab> weak = tab;
    QPointer<EditorScreen> self = this;
    language->setOnPressed([self, weak, language] {
        if (self && weak.lock()) {
            self->pickLanguage(weak.lock(), language->mapToGlobal(QPoint(0, 0)));
        }
    });
    row->addWidget(language);
    statusBar_ = bar;
    return bar;
}

QWidget* EditorScreen::buildRunPanel(QWidget* parent)
{
    const AppLocalizations& l = kitL10n(this);
    const QmColors c = qm(this).colors;
    const EditorRunOutcome& outcome = *runOutcome_;
    auto* panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("editor-run-panel"));
    panel->setMaximumHeight(220);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(12, 6, 8, 6);
    column->setSpacing(4);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    const bool success = outcome.result && outcome.result->exitCode == 0 && !outcome.error;
    const bool failure = outcome.error || (outcome.result && outcome.result->exitCode != 0);
    const QColor tone = running_ ? c.inkMuted : success ? c.success : failure ? c.danger : c.inkMuted;
    head->addWidget(new RunDot(tone, panel));
    auto* command = new QmElidedLabel(outcome.command, [](const Qm& t) { return t.type.monoSmall(); }, panel);
    command->setObjectName(QStringLiteral("editor-run-command"));
    head->addWidget(command, 1);
    if (outcome.result) {
        const QString exit = outcome.result->exitCode ? l.editorRunExit(*outcome.result->exitCode) : l.editorRunNoExit();
        const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(outcome.result->duration).count();
        auto* exitLabel = new QmElidedLabel(exit + QStringLiteral(" · ") + QString::number(ms) + QStringLiteral(" ms"),
                                            [tone](const Qm& t) {
                                                QmTextStyle s = t.type.caption();
                                                s.color = tone;
                                                return s;
                                            },
                                            panel);
        exitLabel->setObjectName(QStringLiteral("editor-run-exit"));
        head->addWidget(exitLabel);
    }
    auto* again = new QmIconButton(EditorIcons::replay(), l.editorRun(), panel);
    again->setObjectName(QStringLiteral("editor-run-again"));
    again->setSize(24);
    QPointer<EditorScreen> self = this;
    if (!running_) {
        again->setOnPressed([self] {
            if (self) {
                if (EditorTabPtr t = self->workspace_->active()) {
                    self->runFile(t);
                }
            }
        });
    }
    head->addWidget(again);
    auto* close = new QmIconButton(QmIcons::close(), l.actionClose(), panel);
    close->setObjectName(QStringLiteral("editor-run-close"));
    close->setSize(24);
    close->setOnPressed([self, panel] {
        auto* frame = dynamic_cast<RunPanelFrame*>(panel->parentWidget());
        const auto closed = [self] {
            if (self) {
                self->runOutcome_.reset();
                self->scheduleRebuild();
            }
        };
        if (frame != nullptr) {
            frame->collapse(closed);
        } else {
            closed();
        }
    });
    head->addWidget(close);
    column->addLayout(head);
    auto* output = new QPlainTextEdit(panel);
    output->setObjectName(QStringLiteral("editor-run-output"));
    output->setReadOnly(true);
    output->setFrameShape(QFrame::NoFrame);
    output->setFont(qm(this).type.monoSmall().font);
    QString text;
    if (running_) {
        text = l.editorRunning();
    } else if (outcome.error) {
        text = *outcome.error;
        QPalette palette = output->palette();
        palette.setColor(QPalette::Text, c.danger);
        output->setPalette(palette);
    } else if (outcome.result) {
        text = editorRunOutputText(*outcome.result, l.editorRunTruncated(), l.editorRunNoOutput());
    }
    output->setPlainText(text);
    output->setAccessibleName(l.editorRun());
    column->addWidget(output, 1);
    return panel;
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
    keys_ = screenKeys<Intent>(container_.read(keymapProvider), table, appleKeys(), [this](Intent intent) {
        const EditorTabPtr tab = workspace_->active();
        switch (intent) {
        case Intent::save:
            if (tab) {
                save(tab);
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
                goToLine(tab);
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
            if (tab && !running_) {
                runFile(tab);
            }
            break;
        case Intent::reindent:
            if (tab && tab->document().readOnlyReason == ReadOnlyReason::none) {
                reindent(tab);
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
    const bool primary = appleKeys() ? key->modifiers().testFlag(Qt::MetaModifier)
                                     : key->modifiers().testFlag(Qt::ControlModifier);
    if (tab && primary && !key->modifiers().testFlag(Qt::ShiftModifier)
        && (key->key() == Qt::Key_F || key->key() == Qt::Key_H)) {
        if (event->type() == QEvent::KeyPress) {
            if (EditorFind* find = findOf(tab)) {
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

void EditorScreen::toggleTree()
{
    treeShown_ = !treeShown_;
    treeDismissed_ = !treeShown_;
    rebuild();
    if (session_) {
        session_->treeVisible().set(treeShown_);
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
    if (ScintillaTextController* code = codeOf(tab); code != nullptr && code->editor() != nullptr) {
        code->editor()->hide();
        code->editor()->setParent(nullptr);
    }
    workspace_->close(tab);
}

QCoro::Task<> EditorScreen::openEntry(PaneSftpEntry entry)
{
    QPointer<EditorScreen> self = this;
    try {
        EditorWorkspacePtr workspace = workspace_;
        co_await workspace->open(entry.path);
    } catch (...) {
        if (self) {
            toast(kitL10n(this).editorOpenFailed(entry.name, errorTextOf(std::current_exception())));
        }
    }
}

QCoro::Task<> EditorScreen::treeAction(PaneSftpEntry entry, TreeMenuAction action)
{
    if (!session_) {
        co_return;
    }
    QPointer<EditorScreen> self = this;
    const AppLocalizations& l = kitL10n(this);
    const EditorSessionPtr session = session_;
    std::shared_ptr<PaneSftpBrowser> browser = session->browser();
    try {
        switch (action) {
        case TreeMenuAction::open: co_await openEntry(entry); break;
        case TreeMenuAction::newFile: {
            const std::optional<QString> name =
                co_await qm::askFileName(this, l.actionNewFile(), {.confirmLabel = l.actionNewFile()});
            if (!name || !self) {
                break;
            }
            const QString path = SftpPaths::join(entry.path, *name);
            co_await browser->createFile(path);
            if (self) {
                EditorWorkspacePtr workspace = workspace_;
                co_await workspace->open(path);
            }
            break;
        }
        case TreeMenuAction::newFolder: {
            const std::optional<QString> name = co_await askEntryName(this, l.actionNewFolder());
            if (name && self) {
                co_await browser->mkdir(SftpPaths::join(entry.path, *name));
            }
            break;
        }
        case TreeMenuAction::setRoot:
            session->setRoot(entry.path);
            if (!session->terminal()) {
                co_await container_.notifier(editorLocalRecentsProvider).add(entry.path);
            }
            break;
        case TreeMenuAction::rename: {
            const std::optional<QString> name = co_await askEntryName(this, l.actionRename(), entry.name);
            if (name && self && *name != entry.name) {
                co_await browser->rename(entry.path, SftpPaths::join(SftpPaths::parent(entry.path), *name));
            }
            break;
        }
        case TreeMenuAction::trash:
            co_await browser->trash(entry.path);
            if (self) {
                toast(l.filesTrashed(entry.name));
            }
            break;
        case TreeMenuAction::copyPath:
        {
            auto write = kitClipboard()->writeText(entry.path);
            co_await write;
            if (self) {
                toast(l.filesPathCopied());
            }
        }
            break;
        case TreeMenuAction::reveal:
            if (!session->terminal()) {
                const LocalReveal reveal = container_.read(localRevealProvider);
                co_await reveal(entry.path);
            } else {
                container_.notifier(navProvider).openSession(session->terminal()->id());
                container_.notifier(navProvider).revealInFiles(entry.path);
            }
            break;
        case TreeMenuAction::openInBrowser: {
            const EditorBrowserOpener open = container_.read(editorBrowserOpenerProvider);
            co_await open(QUrl::fromLocalFile(entry.path).toString());
            break;
        }
        }
    } catch (...) {
        if (self) {
            toast(errorTextOf(std::current_exception()));
        }
    }
}

QCoro::Task<> EditorScreen::pickRoot()
{
    if (!session_) {
        co_return;
    }
    QPointer<EditorScreen> self = this;
    const EditorSessionPtr session = session_;
    if (!session->terminal()) {
        const LocalFolderPicker pick = container_.read(localFolderPickerProvider);
        const std::optional<QString> start = session->root().value();
        const std::optional<QString> folder = co_await pick(start);
        if (folder && self) {
            session->setRoot(*folder);
            co_await container_.notifier(editorLocalRecentsProvider).add(*folder);
        }
        co_return;
    }
    const AppLocalizations& l = kitL10n(this);
    const std::optional<QString> folder =
        co_await showMoveDialog(this, session->browser(), 1, {}, SftpPaths::normalize(session->root().value()),
                                {.title = l.editorOpenFolder(), .confirmLabel = l.actionOpen()});
    if (folder && self) {
        session->setRoot(*folder);
    }
}

QCoro::Task<> EditorScreen::rootMenu(QPoint at)
{
    if (!session_) {
        co_return;
    }
    QPointer<EditorScreen> self = this;
    const EditorSessionPtr session = session_;
    const AppLocalizations& l = kitL10n(this);
    const std::optional<QString> hostId = session->terminal() ? session->terminal()->hostId() : std::nullopt;
    const QString root = session->root().value();
    const bool pinned = container_.notifier(editorFavoritesProvider).contains(hostId, root);
    QmMenuItems<QString> items;
    items.append(QmMenuItem<QString>{QStringLiteral("pick"), QmMenuEntry{l.editorChangeFolder(), EditorIcons::folder()}});
    if (container_.read(localEditorSupportedProvider) && session->terminal()) {
        items.append(QmMenuItem<QString>{
            QStringLiteral("local"),
            QmMenuEntry{l.editorLocalPickFolder(container_.read(localMachineNameProvider)), EditorIcons::computer()}});
    }
    items.append(QmMenuItem<QString>{pinned ? QStringLiteral("unpin") : QStringLiteral("pin"),
                                     QmMenuEntry{pinned ? l.editorUnpinFolder() : l.editorPinFolder(), EditorIcons::pin()}});
    items.append(std::nullopt);
    QmMenuEntry close{l.editorCloseFolder(), QmIcons::close()};
    close.danger = true;
    items.append(QmMenuItem<QString>{QStringLiteral("close"), close});
    const std::optional<QString> picked = co_await showQmMenu<QString>(this, items, at);
    if (!picked || !self) {
        co_return;
    }
    if (*picked == QLatin1String("pick")) {
        co_await pickRoot();
    } else if (*picked == QLatin1String("local")) {
        co_await openLocalFolderInEditor(this, container_);
    } else if (*picked == QLatin1String("pin")) {
        co_await container_.notifier(editorFavoritesProvider).pin(hostId, root);
    } else if (*picked == QLatin1String("unpin")) {
        const EditorPin pin{SftpPaths::normalize(root), hostId};
        co_await container_.notifier(editorFavoritesProvider).unpin(pin);
    } else if (*picked == QLatin1String("close")) {
        co_await closeEditorSession(this, container_, session);
    }
}

void EditorScreen::reloadTreeFolder(const QString& path)
{
    if (tree_) {
        tree_->refresh(SftpPaths::parent(path));
    }
}

// ---- Saving ------------------------------------------------------------------------------------

QCoro::Task<> EditorScreen::save(EditorTabPtr tab, bool force)
{
    if (tab->draftName()) {
        co_await saveDraft(tab);
        co_return;
    }
    const AppLocalizations& l = kitL10n(this);
    if (tab->document().readOnlyReason != ReadOnlyReason::none) {
        toast(readOnlyText(tab->document().readOnlyReason));
        co_return;
    }
    if (linkDown()) {
        toast(l.editorLinkDown());
        co_return;
    }
    QPointer<EditorScreen> self = this;
    EditorWorkspacePtr workspace = workspace_;
    const EditorSaveResult result = co_await workspace->save(tab, force);
    if (!self) {
        co_return;
    }
    switch (result) {
    case EditorSaveResult::saved: toast(l.editorSaved(tab->name())); break;
    case EditorSaveResult::conflict: co_await resolveConflict(tab); break;
    case EditorSaveResult::readOnly: toast(readOnlyText(tab->document().readOnlyReason)); break;
    case EditorSaveResult::failed: toast(l.editorSaveFailed(errorTextOf(workspace->lastError()))); break;
    }
}

QCoro::Task<> EditorScreen::resolveConflict(EditorTabPtr tab)
{
    QPointer<EditorScreen> self = this;
    const QString name = tab->name();
    QmRouteBuilder builder = [name](QmRoute& route) -> QWidget* { return new ConflictForm(name, &route); };
    QmDialogOptions options;
    options.maxWidth = 480;
    const std::optional<QString> choice = co_await showQmDialog<QString>(this, builder, options);
    if (!choice || !self) {
        co_return;
    }
    if (*choice == QLatin1String("overwrite")) {
        co_await save(tab, true);
    } else if (*choice == QLatin1String("reload")) {
        try {
            EditorWorkspacePtr workspace = workspace_;
            co_await workspace->reload(tab);
        } catch (...) {
            // The tab keeps its text and stays dirty.
        }
    } else if (*choice == QLatin1String("save_as")) {
        co_await saveAs(tab);
    }
}

QCoro::Task<bool> EditorScreen::confirmOverwrite(QString path)
{
    const AppLocalizations& l = kitL10n(this);
    const std::optional<QString> body = path;
    auto ask = confirmQm(this, l.actionCancel(), l.editorOverwrite(), l.filesExists(), body, true);
    const bool confirmed = co_await ask;
    co_return confirmed;
}

QCoro::Task<> EditorScreen::saveAs(EditorTabPtr tab)
{
    if (tab->draftName()) {
        co_await saveDraft(tab);
        co_return;
    }
    QPointer<EditorScreen> self = this;
    const AppLocalizations& l = kitL10n(this);
    const FileNameOptions options{
        .initial = tab->name(), .helper = l.editorSaveAsName(), .confirmLabel = l.actionSave(), .allowPath = true};
    const std::optional<QString> typed = co_await qm::askFileName(this, l.editorSaveAsTitle(), options);
    if (!typed || typed->trimmed().isEmpty() || !self) {
        co_return;
    }
    const QString text = typed->trimmed();
    const QString target =
        text.startsWith(QLatin1Char('/')) ? text : SftpPaths::join(SftpPaths::parent(tab->document().path), text);
    EditorWorkspacePtr workspace = workspace_;
    EditorSaveResult result = co_await workspace->saveAs(tab, target);
    if (!self) {
        co_return;
    }
    if (result == EditorSaveResult::conflict) {
        const bool overwrite = co_await confirmOverwrite(target);
        if (!overwrite || !self) {
            co_return;
        }
        result = co_await workspace->saveAs(tab, target, true);
        if (!self) {
            co_return;
        }
    }
    if (result == EditorSaveResult::saved) {
        toast(l.editorSaved(SftpPaths::baseName(target)));
        reloadTreeFolder(target);
    } else if (result == EditorSaveResult::failed) {
        toast(l.editorSaveFailed(errorTextOf(workspace->lastError())));
    }
}

QCoro::Task<std::optional<QString>> EditorScreen::askFileName(QString initial)
{
    const AppLocalizations& l = kitL10n(this);
    const FileNameOptions options{.initial = std::move(initial), .helper = l.editorSaveAsName(), .confirmLabel = l.actionSave()};
    std::optional<QString> name = co_await qm::askFileName(this, l.editorSaveAsTitle(), options);
    co_return name;
}

QCoro::Task<> EditorScreen::saveDraft(EditorTabPtr tab)
{
    QPointer<EditorScreen> self = this;
    const AppLocalizations& l = kitL10n(this);
    std::shared_ptr<PaneSftpBrowser> browser;
    QString path;
    bool overwrite = false;
    if (!session_ || !workspace_->browser()) {
        const bool local = container_.read(localEditorSupportedProvider) && container_.read(localEditorBrowserProvider);
        std::vector<HostItem> hosts;
        if (auto vault = container_.read(vaultProvider)) {
            for (const auto& host : vault->allOf<HostItem>()) {
                hosts.push_back(*host);
            }
        }
        std::sort(hosts.begin(), hosts.end(), [](const HostItem& a, const HostItem& b) {
            return a.label.toLower() < b.label.toLower();
        });
        std::optional<QString> place;
        if (local && hosts.empty()) {
            place = QStringLiteral("local");
        } else {
            QmRouteBuilder builder = [local, hosts](QmRoute& route) -> QWidget* {
                return new SaveWhereForm(local, hosts, &route);
            };
            QmDialogOptions options;
            options.maxWidth = 420;
            place = co_await showQmDialog<QString>(this, builder, options);
        }
        if (!place || !self) {
            co_return;
        }
        if (*place == QLatin1String("local")) {
            const QStringList recent = container_.read(editorLocalRecentsProvider).paths;
            const LocalSaveFilePicker pick = container_.read(localSaveFilePickerProvider);
            const std::optional<QString> initial = recent.isEmpty() ? std::nullopt : std::optional<QString>(recent.first());
            QByteArray bytes = tab->controller()->text().toUtf8();
            auto saving = pick(std::move(bytes), tab->name(), initial);
            const std::optional<QString> chosen = co_await saving;
            if (!chosen || !self) {
                co_return;
            }
            browser = container_.read(localEditorBrowserProvider)();
            path = *chosen;
            overwrite = true;
            auto remember = container_.notifier(editorLocalRecentsProvider).add(SftpPaths::parent(path));
            co_await remember;
            if (!self) {
                co_return;
            }
        } else {
            const auto host = std::find_if(hosts.begin(), hosts.end(), [&](const HostItem& h) { return h.id == *place; });
            if (host == hosts.end()) {
                co_return;
            }
            const TerminalSessionPtr terminal = co_await terminalForHost(this, container_, *host);
            if (!terminal || !self) {
                co_return;
            }
            browser = std::shared_ptr<PaneSftpBrowser>(container_.read(engineProvider).sftpFor->paneFor(terminal));
            QString start;
            try {
                start = co_await browser->resolveInitialPath();
            } catch (...) {
                start = QStringLiteral(".");
            }
            if (!self) {
                browser->dispose();
                co_return;
            }
            const std::optional<QString> folder =
                co_await showMoveDialog(this, browser, 1, {}, SftpPaths::normalize(start),
                                        {.title = l.editorSaveWhereTitle(), .confirmLabel = l.actionSave()});
            if (!folder || !self) {
                browser->dispose();
                co_return;
            }
            const std::optional<QString> name = co_await askFileName(tab->name());
            if (!name || !self) {
                browser->dispose();
                co_return;
            }
            path = SftpPaths::join(*folder, *name);
        }
    } else {
        const std::optional<QString> name = co_await askFileName(tab->name());
        if (!name || !self) {
            co_return;
        }
        path = SftpPaths::join(session_->root().value(), *name);
        browser = workspace_->browser();
    }
    EditorWorkspacePtr workspace = workspace_;
    EditorSaveResult result = co_await workspace->saveDraftTo(tab, browser, path, overwrite);
    if (!self) {
        co_return;
    }
    if (result == EditorSaveResult::conflict) {
        const bool confirmed = co_await confirmOverwrite(path);
        if (!confirmed || !self) {
            co_return;
        }
        result = co_await workspace->saveDraftTo(tab, browser, path, true);
        if (!self) {
            co_return;
        }
    }
    if (result == EditorSaveResult::saved) {
        toast(l.editorSaved(SftpPaths::baseName(path)));
        reloadTreeFolder(path);
    } else if (result == EditorSaveResult::failed) {
        toast(l.editorSaveFailed(errorTextOf(workspace->lastError())));
    }
}

// ---- Commands ----------------------------------------------------------------------------------

QCoro::Task<> EditorScreen::goToLine(EditorTabPtr tab)
{
    QPointer<EditorScreen> self = this;
    QmRouteBuilder builder = [](QmRoute& route) -> QWidget* { return new GoToLineForm(&route); };
    QmDialogOptions options;
    options.maxWidth = 300;
    const std::optional<QString> typed = co_await showQmDialog<QString>(this, builder, options);
    bool ok = false;
    const qlonglong n = typed.value_or(QString()).trimmed().toLongLong(&ok);
    if (!ok || !self) {
        co_return;
    }
    if (ScintillaTextController* code = codeOf(tab)) {
        const int line = int(std::clamp<qlonglong>(n - 1, 0, code->lineCount() - 1));
        code->putCursor(line, false);
    }
}

void EditorScreen::reindent(const EditorTabPtr& tab)
{
    const AppLocalizations& l = kitL10n(this);
    EditorTextController* controller = tab->controller();
    if (controller == nullptr) {
        return;
    }
    const QString old = controller->text();
    const QString next = CodeFormat::reindent(old, tab->languageId(), tab->document().indent);
    if (next == old) {
        toast(l.editorReindentNoChange());
        return;
    }
    ScintillaTextController* code = codeOf(tab);
    const int line = code != nullptr ? code->cursor().first : 0;
    controller->replaceAll(next);
    if (code != nullptr) {
        code->putCursor(line, true);
    }
    toast(l.editorReindented());
}

QCoro::Task<> EditorScreen::runFile(EditorTabPtr tab)
{
    const std::optional<QString> command = RunCommands::run(tab->languageId(), tab->document().path);
    if (!command || tab->draftName() || running_) {
        co_return;
    }
    if (refuseControlCharacters(tab->document().path)) {
        co_return;
    }
    QPointer<EditorScreen> self = this;
    // Set before the first wait, so that a second press meanwhile starts nothing.
    running_ = true;
    if (tab->dirty()) {
        co_await save(tab);
        if (!self) {
            co_return;
        }
        if (tab->dirty()) {
            running_ = false;
            scheduleRebuild();
            co_return;
        }
    }
    const QString line = QStringLiteral("cd ") + shellQuote(editorDirOf(tab->document().path)) + QStringLiteral(" && ")
                         + *command;
    const std::optional<QString> hostId = session_ && session_->terminal() ? session_->terminal()->hostId() : std::nullopt;
    if (!hostId) {
        running_ = false;
        scheduleRebuild();
        co_await sendToLocalTerminal(line);
        co_return;
    }
    runOutcome_ = EditorRunOutcome{*command, tab->document().path, std::nullopt, std::nullopt};
    rebuild();
    const std::shared_ptr<SessionManager> manager = container_.read(engineProvider).sessions;
    std::optional<CommandResult> result;
    std::optional<QString> error;
    try {
        const std::chrono::milliseconds timeout = std::chrono::seconds(120);
        result = co_await manager->runCommand(*hostId, line, timeout);
    } catch (const CommandRunException& e) {
        error = e.message().isEmpty() ? e.code() : e.code() + QStringLiteral(": ") + e.message();
    } catch (...) {
        error = errorTextOf(std::current_exception());
    }
    if (!self) {
        co_return;
    }
    runOutcome_ = EditorRunOutcome{*command, tab->document().path, result, error};
    running_ = false;
    rebuild();
    if (error) {
        toast(kitL10n(this).editorRunFailed());
    }
}

QCoro::Task<> EditorScreen::debugFile(EditorTabPtr tab)
{
    const std::optional<QString> command = RunCommands::debug(tab->languageId(), tab->document().path);
    if (!command || tab->draftName()) {
        co_return;
    }
    if (refuseControlCharacters(tab->document().path)) {
        co_return;
    }
    QPointer<EditorScreen> self = this;
    if (tab->dirty()) {
        co_await save(tab);
        if (!self || tab->dirty()) {
            co_return;
        }
    }
    const QString line = QStringLiteral("cd ") + shellQuote(editorDirOf(tab->document().path)) + QStringLiteral(" && ")
                         + *command;
    if (!session_ || !session_->terminal()) {
        co_await sendToLocalTerminal(line);
        co_return;
    }
    session_->terminal()->sendText(line + QLatin1Char('\n'));
    container_.notifier(navProvider).openSession(session_->terminal()->id());
}

bool EditorScreen::refuseControlCharacters(const QString& path)
{
    // Typed at the prompt, such a character acts as a key before the shell reads any quote.
    if (!holdsControlCharacter(path)) {
        return false;
    }
    toast(kitL10n(this).editorPathControlCharacter());
    return true;
}

QCoro::Task<> EditorScreen::sendToLocalTerminal(QString commandLine)
{
    QPointer<EditorScreen> self = this;
    const std::shared_ptr<SessionManager> manager = container_.read(engineProvider).sessions;
    if (!manager->localTerminalSupported()) {
        toast(kitL10n(this).editorRunNeedsTerminal());
        co_return;
    }
    try {
        const std::optional<QString> fresh;
        const std::shared_ptr<LocalTerminalSession> terminal = co_await manager->openLocalTerminal(fresh);
        terminal->sendText(commandLine + QLatin1Char('\n'));
        if (self) {
            container_.notifier(navProvider).openSession(terminal->id());
        }
    } catch (...) {
        if (self) {
            toast(errorTextOf(std::current_exception()));
        }
    }
}

// ---- Menus -------------------------------------------------------------------------------------

QCoro::Task<> EditorScreen::pickLanguage(EditorTabPtr tab, QPoint at)
{
    QPointer<EditorScreen> self = this;
    std::vector<DetectedLanguage> languages = LanguageDetection::all();
    std::sort(languages.begin(), languages.end(),
              [](const DetectedLanguage& a, const DetectedLanguage& b) { return a.name.toLower() < b.name.toLower(); });
    QmMenuItems<QString> items;
    for (const DetectedLanguage& language : languages) {
        items.append(QmMenuItem<QString>{language.id, QmMenuEntry{language.name, {}}});
    }
    const std::optional<QString> picked = co_await showQmMenu<QString>(this, items, at);
    if (picked && self) {
        workspace_->setLanguage(tab, *picked);
    }
}

QCoro::Task<> EditorScreen::pickTheme(QPoint at)
{
    QPointer<EditorScreen> self = this;
    const AppLocalizations& l = kitL10n(this);
    QmMenuItems<QString> items;
    items.append(QmMenuItem<QString>{QStringLiteral("app"),
                                     QmMenuEntry{l.editorThemeApp(), themeId_ == QLatin1String("app") ? QmIcons::check() : QmIcon()}});
    items.append(std::nullopt);
    for (const QmTerminalPalette& palette : terminalPalettes()) {
        items.append(QmMenuItem<QString>{palette.id, QmMenuEntry{palette.name, themeId_ == palette.id ? QmIcons::check() : QmIcon()}});
    }
    const std::optional<QString> picked = co_await showQmMenu<QString>(this, items, at);
    if (picked && self) {
        setThemeId(*picked);
    }
}

void EditorScreen::setThemeId(const QString& id)
{
    themeId_ = id;
    rebuild();
}

} // namespace qm
