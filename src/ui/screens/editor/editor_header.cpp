/*
 * Builds the editor's top bar and status bar and keeps them in step with the active tab. build()
 * lays out the bar with an empty tab strip and files its tool buttons by name in controls_;
 * refresh() then fills the strip, finds the buttons by those names, and sets their tips and
 * whether they can be pressed. The tools act on the tab refresh() last recorded in shownTab_, so a
 * refresh() has to follow build() before they do anything. Running and saving are handed to the
 * two objects given to the constructor, while going back, toggling the tree, closing a tab and
 * choosing a theme leave as signals.
 */
#include "ui/screens/editor/editor_header.h"

#include "core/contracts/editor_languages.h"
#include "ui/kit/format.h"
#include "ui/kit/file_kind_icons.h"
#include "ui/kit/outside_text.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_interactive.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/terminal_palettes.h"
#include "ui/screens/common/session_actions.h"
#include "ui/screens/editor/editor_code_view.h"
#include "ui/screens/editor/editor_entry_points.h"
#include "ui/screens/editor/editor_icons.h"
#include "ui/screens/editor/editor_local_state.h"
#include "ui/screens/editor/editor_providers.h"
#include "ui/screens/editor/editor_rows.h"
#include "ui/screens/editor/editor_run_panel.h"
#include "ui/screens/editor/editor_saving.h"
#include "ui/screens/editor/editor_screen_keys.h"
#include "ui/screens/editor/editor_session_view.h"
#include "ui/state/device_settings.h"
#include "ui/state/settings_controller.h"
#include "ui/state/keymap.h"
#include "ui/state/nav_state.h"
#include "ui/state/providers.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

namespace qm {

namespace {

// One tab of the strip: icon, unsaved dot, name and close button; the whole chip selects.
class TabChip final : public QmInteractive {
public:
    // The chip copies what it shows from the tab and keeps no link to it, so a new name, path or
    // unsaved mark needs a new chip. fillTabs() sees to that.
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
            // The timer may fire when the chip no longer counts as hovered, so the state is asked
            // again before the tip appears.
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
        // Only the icon is faded on an inactive tab; the name gets its muted look from its own
        // text style below.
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
            // The dot is a plain QWidget with no paint code of its own; the chip draws it from
            // eventFilter(). A tab without changes has no dot, and dots_ stays null.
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
        // Either height is 4 less than the header's: 44 in 48 for touch, 36 in 40 otherwise.
        setFixedHeight(qm(parent).touch() ? 44 : 36);
    }

    static constexpr int tooltipDelayMs = 600;

protected:
    bool event(QEvent* event) override
    {
        // Qt's own request for a tip ends here, or the tip would come up at the style's delay and
        // tipTimer_ would have no say in it.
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
        // Leaving before the 600 ms are over stops the tip from appearing at all; leaving later
        // hides the one on show.
        tipTimer_->stop();
        QToolTip::hideText();
    }
    void paintContent(QPainter& p, const QmInteractionState& state) override
    {
        const QmColors c = qm(this).colors;
        if (active_) {
            p.fillRect(rect(), c.raised);
            // The active mark fills the two lowest pixel rows, 34 and 35 in a chip 36 high. The
            // row's bottom margin of 2 keeps the icon and the name off it.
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
            // Returning true ends the dot's paint event here, so the widget's own handler does not
            // run after the ellipse is drawn.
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
    // The line is drawn at x = 4 of 9, which leaves 4 empty pixels on both sides.
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedSize(9, 18); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(QRect(4, 0, 1, height()), qm(this).colors.line);
    }
};

} // namespace

// saving and run are kept as references, so both objects must outlive the header.
EditorHeader::EditorHeader(EditorScreenParts parts, EditorSaving& saving, EditorRunPanel& run, QObject* parent)
    : QObject(parent), parts_(std::move(parts)), saving_(saving), run_(run)
{
}

// Forgets the widgets without deleting them. With tabStrip_ null, fillTabs() returns at once and
// does not reach into a layout that may be gone, and the emptied key makes the next strip fill
// from scratch.
void EditorHeader::clear()
{
    controls_.clear();
    tabStrip_ = nullptr;
    chipsKey_.clear();
}

QWidget* EditorHeader::build(QWidget* parent, bool treeShown, const QString& themeId)
{
    const AppLocalizations& l = kitL10n(parts_.view);
    auto* header = new QWidget(parent);
    header->setObjectName(QStringLiteral("editor-header"));
    header->setFixedHeight(qm(parts_.view).touch() ? 48 : 40);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(6, 0, 6, 0);
    row->setSpacing(2);
    // Without a session there is no terminal to go back to: the same button then reads as close,
    // and the tree toggle is left out. Both forms emit backPressed().
    auto* backButton = new QmIconButton(EditorIcons::back(), parts_.session ? l.editorBackToTerminal() : l.actionClose(), header);
    backButton->setObjectName(QStringLiteral("editor-close"));
    backButton->setOnPressed([this] { Q_EMIT backPressed(); });
    row->addWidget(backButton);
    if (parts_.session) {
        auto* toggle = new QmIconButton(EditorIcons::tree(), l.editorTreeToggle(), header);
        toggle->setObjectName(QStringLiteral("editor-tree-toggle"));
        toggle->setSelected(treeShown);
        toggle->setOnPressed([this] { Q_EMIT treeTogglePressed(); });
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
    // The new strip has no chips yet. A key left from the strip before could match the current
    // tabs, and fillTabs() would then leave this one empty.
    chipsKey_.clear();
    tabStrip_->setContentsMargins(0, 0, 0, 0);
    tabStrip_->setSpacing(0);
    strip->setWidget(chips);
    strip->viewport()->setAutoFillBackground(false);
    row->addWidget(strip, 1);

    const EditorTabPtr tab = parts_.workspace->active();
    // The tools are made only if a tab is active at this moment. A header built without one has
    // just the back button, the tree toggle if there is a session, and the strip, until build()
    // runs again.
    if (tab) {
        // Makes one tool and files it in controls_ under its object name, the key by which
        // refresh() finds it. The tip starts empty: refresh() writes it for most tools, while wrap
        // and theme get theirs below.
        const auto button = [&](const char* key, QmIcon icon, std::function<void()> press) {
            auto* b = new QmIconButton(std::move(icon), QString(), header);
            if (key != nullptr) {
                b->setObjectName(QString::fromLatin1(key));
                controls_[QString::fromLatin1(key)] = b;
            }
            b->setProperty("press", QVariant());
            b->setOnPressed(std::move(press));
            row->addWidget(b);
            return b;
        };
        QPointer<EditorHeader> self = this;
        // The tools keep their actions for the header's life and act on the tab refresh() last
        // showed; refresh() greys out those that tab does not allow now.
        const auto onShown = [self](auto fn) -> QmInteractive::Callback {
            return [self, fn] {
                if (self) {
                    if (EditorTabPtr t = self->shownTab_.lock()) {
                        fn(self.data(), t);
                    }
                }
            };
        };
        button("editor-run", EditorIcons::play(), onShown([](EditorHeader* s, EditorTabPtr t) { s->run_.runFile(t); }));
        button("editor-debug", EditorIcons::bug(), onShown([](EditorHeader* s, EditorTabPtr t) { s->run_.debugFile(t); }));
        button("editor-reindent", EditorIcons::indent(), onShown([](EditorHeader* s, EditorTabPtr t) {
                   editorReindent(s->parts_.view, *s->parts_.container.read(editorLanguagesProvider), t);
               }));
        row->addWidget(new Divider(header));
        button("editor-undo", EditorIcons::undo(), onShown([](EditorHeader*, EditorTabPtr t) { t->controller()->undo(); }));
        button("editor-redo", EditorIcons::redo(), onShown([](EditorHeader*, EditorTabPtr t) { t->controller()->redo(); }));
        button("editor-save", EditorIcons::save(), onShown([](EditorHeader* s, EditorTabPtr t) { s->saving_.save(t); }));
        button("editor-save-as", EditorIcons::saveAs(), onShown([](EditorHeader* s, EditorTabPtr t) { s->saving_.saveAs(t); }));
        button("editor-find", EditorIcons::search(), onShown([](EditorHeader*, EditorTabPtr t) {
                   // editorFindOf() can give null for a tab, and the press then does nothing. The
                   // replace button below has the same check.
                   if (EditorFind* find = editorFindOf(t)) {
                       find->findMode();
                   }
               }));
        button("editor-replace", EditorIcons::replace(), onShown([](EditorHeader*, EditorTabPtr t) {
                   if (EditorFind* find = editorFindOf(t)) {
                       find->replaceModeOn();
                   }
               }));
        // Word wrap belongs to the workspace and not to one tab, so this button does not go
        // through onShown. Its selected state is read here and refresh() leaves it alone.
        auto* wrap = button("editor-wrap", EditorIcons::wrap(), [this] { parts_.workspace->toggleWordWrap(); });
        wrap->setIconTooltip(l.editorWrap());
        wrap->setSelected(parts_.workspace->wordWrap());
        // Made with an empty action first, because the real one needs the button's own pointer to
        // place the menu, and that exists only after button() has returned.
        QmIconButton* theme = button("editor-theme", EditorIcons::palette(), {});
        theme->setIconTooltip(l.editorTheme());
        theme->setOnPressed([self, theme, themeId] {
            if (self) {
                self->pickTheme(theme->mapToGlobal(QPoint(0, 0)), themeId);
            }
        });
    }
    return header;
}

void EditorHeader::fillTabs()
{
    if (tabStrip_ == nullptr) {
        return;
    }
    const EditorTabPtr active = parts_.workspace->active();
    // A keystroke changes nothing the chips show: they are made again only when the tabs, the
    // active one, a name, a path or an unsaved mark changed.
    QStringList shown{QString::number(quintptr(active.get()))};
    for (const EditorTabPtr& tab : parts_.workspace->tabs()) {
        shown << QString::number(quintptr(tab.get())) << tab->name() << tab->document().path << QString::number(tab->dirty());
    }
    QString key = shown.join(QLatin1Char('|'));
    if (key == chipsKey_) {
        return;
    }
    chipsKey_ = std::move(key);
    clearEditorRows(tabStrip_);
    QWidget* strip = tabStrip_->parentWidget();
    for (const EditorTabPtr& tab : parts_.workspace->tabs()) {
        // A weak pointer, so that a chip does not keep a closed tab alive. Both callbacks check
        // the header and the tab again when they run.
        std::weak_ptr<EditorTab> weak = tab;
        QPointer<EditorHeader> self = this;
        auto* chip = new TabChip(
            tab, tab == active,
            [self, weak] {
                if (self && weak.lock()) {
                    self->parts_.workspace->selectTab(weak.lock());
                }
            },
            [self, weak] {
                if (self && weak.lock()) {
                    Q_EMIT self->closeTabPressed(weak.lock());
                }
            },
            strip);
        tabStrip_->addWidget(chip);
        // A widget created under a parent that is already visible starts hidden, so the chip is
        // shown explicitly.
        chip->show();
    }
    // The stretch takes the spare width, which keeps the chips together on the left.
    tabStrip_->addStretch(1);
}

// Brings the chips, tools and status bar in line with the active tab. It creates no tools, and may
// run before build() or after clear(), when there is nothing to update.
void EditorHeader::refresh()
{
    // Comes before the check for a tab, so that closing the last one still empties the strip.
    fillTabs();
    const EditorTabPtr tab = parts_.workspace->active();
    if (!tab) {
        return;
    }
    const AppLocalizations& l = kitL10n(parts_.view);
    const bool linkDown = editorLinkDown(parts_.session);
    const bool canEdit = editorCanEdit(parts_.workspace, parts_.session);
    const QString primary = editorPrimaryKeyText();
    // The local variable hides the function of the same name, so the call needs the qm:: prefix.
    const QString languageName = qm::languageName(l, tab->language());
    const bool draft = tab->draftName().has_value();
    const ReadOnlyReason reason = tab->document().readOnlyReason;
    const auto set = [this](const char* key, const QString& tip, bool enabled) {
        auto it = controls_.find(QString::fromLatin1(key));
        // A tool that was not built, or whose button has since been destroyed, is passed over
        // quietly.
        if (it == controls_.end() || !it->second) {
            return;
        }
        auto* b = static_cast<QmIconButton*>(it->second.data());
        b->setIconTooltip(tip);
        b->setSurfaceEnabled(enabled);
    };
    // From here on the tools act on this tab; their enabled states below are worked out for the
    // same one.
    shownTab_ = tab;

    const EditorLanguages& languages = *parts_.container.read(editorLanguagesProvider);
    // The runner decides the wording of the tip, the command whether the button works. A language
    // with a runner but no command for this path keeps its normal tip on a greyed button. A draft
    // cannot be run, nor can anything while the link is down or another run is going on.
    const std::optional<QString> runner = languages.runner(tab->languageId());
    const std::optional<QString> runCommand = languages.runCommand(tab->languageId(), tab->document().path);
    const std::optional<QString> debugCommand = languages.debugCommand(tab->languageId(), tab->document().path);
    set("editor-run",
        runner ? l.editorRun() + QStringLiteral(" (") + *runner + QStringLiteral(", ") + primary + QStringLiteral(" ↵)")
               : l.editorRunUnsupported(languageName),
        !run_.running() && !draft && !linkDown && runCommand);
    set("editor-debug", debugCommand ? l.editorDebug() : l.editorDebugUnsupported(languageName),
        !draft && !linkDown && debugCommand);
    const bool supported = languages.canReindent(tab->languageId());
    set("editor-reindent",
        supported ? l.editorReindent() + QStringLiteral(" (") + primary + QStringLiteral(" ⇧ I)")
                  : l.editorReindentUnsupported(languageName),
        canEdit && supported);
    // Undo and redo take their key names from the user's keymap, so their tips follow a changed
    // shortcut. The other tips spell out a fixed key after the primary one.
    const Keymap keymap = parts_.container.read(keymapProvider);
    const auto keyLabel = [&keymap](AppAction action) {
        const auto combo = keymap.of(action);
        return combo ? combo->label(editorAppleKeys()) : QString();
    };
    // The controller may be null, so undo and redo test it before asking what they can do. They
    // also need editing to be allowed, even when there are steps to take back.
    const EditorTextController* controller = tab->controller();
    set("editor-undo", l.editorUndo() + QStringLiteral(" (") + keyLabel(AppAction::editorUndo) + QLatin1Char(')'),
        canEdit && controller != nullptr && controller->canUndo());
    set("editor-redo", l.editorRedo() + QStringLiteral(" (") + keyLabel(AppAction::editorRedo) + QLatin1Char(')'),
        canEdit && controller != nullptr && controller->canRedo());
    // Saving is refused while a save of the tab runs: two saves never race on one file.
    set("editor-save", l.actionSave() + QStringLiteral(" (") + primary + QStringLiteral(" S)"),
        (canEdit || draft) && tab->dirty() && !tab->saving());
    set("editor-save-as", l.editorSaveAs(),
        !linkDown && reason != ReadOnlyReason::binary && reason != ReadOnlyReason::tooLarge);
    set("editor-find", l.editorFind() + QStringLiteral(" (") + primary + QStringLiteral(" F)"), true);
    set("editor-replace", l.editorReplace() + QStringLiteral(" (") + primary + QStringLiteral(" H)"), canEdit);
    // The labels are looked up by the object names given in buildStatusBar(), so a name changed
    // there must change here too. Only the position and the language are updated; path, badge,
    // indent, line ending and encoding stay as they were when the bar was built.
    if (statusBar_) {
        auto* position = statusBar_->findChild<QmElidedLabel*>(QStringLiteral("editor-position"));
        if (ScintillaTextController* code = editorCodeOf(tab); code != nullptr && position != nullptr) {
            const auto [line, column] = code->cursor();
            position->setText(l.editorPosition(line + 1, column + 1));
        }
        if (auto* language = statusBar_->findChild<QmButton*>(QStringLiteral("editor-language"))) {
            language->setLabel(languageName);
        }
    }
}

QWidget* EditorHeader::buildStatusBar(QWidget* parent, const EditorTabPtr& tab)
{
    const AppLocalizations& l = kitL10n(parts_.view);
    auto* bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("editor-status"));
    bar->setFixedHeight(qm(parts_.view).touch() ? 32 : 26);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 0, 8, 0);
    row->setSpacing(12);
    const auto caption = [](const Qm& t) { return t.type.caption(); };
    const RemoteDocument& document = tab->document();
    auto* path = new QmElidedLabel(document.path, caption, bar);
    path->setObjectName(QStringLiteral("editor-path"));
    row->addWidget(path, 1);
    // The badge follows the document's own reason only. A link that is down also affects the
    // tools, but does not bring up the badge.
    if (document.readOnlyReason != ReadOnlyReason::none) {
        auto* badge = new QmBadge(l.editorReadOnly(), false, bar);
        badge->setObjectName(QStringLiteral("editor-readonly-badge"));
        row->addWidget(badge);
    }
    // A placeholder for the start of the text; refresh() puts in the real cursor position. The
    // minimum width keeps the neighbours from shifting as short numbers grow.
    auto* position = new QmElidedLabel(l.editorPosition(1, 1), caption, bar);
    position->setObjectName(QStringLiteral("editor-position"));
    position->setMinimumWidth(110);
    row->addWidget(position);
    auto* indent = new QmElidedLabel(document.indent.tabs ? l.editorIndentTabs() : l.editorIndentSpaces(document.indent.width),
                                     caption, bar);
    indent->setObjectName(QStringLiteral("editor-indent"));
    indent->setMinimumWidth(64);
    row->addWidget(indent);
    // Anything that is neither CRLF nor CR is shown as LF, and below, any encoding but Latin-1 as
    // UTF-8.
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
    auto* language = new QmButton(languageName(kitL10n(bar), tab->language()), QmButtonVariant::ghost, bar);
    language->setObjectName(QStringLiteral("editor-language"));
    language->setSmall(true);
    std::weak_ptr<EditorTab> weak = tab;
    QPointer<EditorHeader> self = this;
    // The button's own pointer can be captured plainly, since the press comes from that button.
    // The tab is held weakly, so the status bar does not keep it open.
    language->setOnPressed([self, weak, language] {
        if (self && weak.lock()) {
            self->pickLanguage(weak.lock(), language->mapToGlobal(QPoint(0, 0)));
        }
    });
    row->addWidget(language);
    statusBar_ = bar;
    return bar;
}

// ---- Menus -------------------------------------------------------------------------------------

QCoro::Task<> EditorHeader::pickLanguage(EditorTabPtr tab, QPoint at)
{
    // The header can be destroyed while the menu is open. self is checked after the wait, before
    // any member is touched. The tab is passed by value, so it lives until the choice is made.
    QPointer<EditorHeader> self = this;
    const AppLocalizations& l10n = kitL10n(parts_.view);
    // Works on a copy of the list, whose names are replaced by the translated ones before sorting,
    // so the order fits what the user reads. Comparing in lower case keeps capitals from coming
    // first: "Zig" would otherwise stand before "awk".
    std::vector<DetectedLanguage> languages = parts_.container.read(editorLanguagesProvider)->all();
    for (DetectedLanguage& language : languages) {
        language.name = languageName(l10n, language);
    }
    std::sort(languages.begin(), languages.end(),
              [](const DetectedLanguage& a, const DetectedLanguage& b) { return a.name.toLower() < b.name.toLower(); });
    QmMenuItems<QString> items;
    for (const DetectedLanguage& language : languages) {
        // The menu shows the name but returns the id, which is what setLanguage() takes. Closing
        // the menu without a choice gives an empty result and changes nothing.
        items.append(QmMenuItem<QString>{language.id, QmMenuEntry{language.name, {}}});
    }
    const std::optional<QString> picked = co_await showQmMenu<QString>(parts_.view, items, at);
    if (picked && self) {
        parts_.workspace->setLanguage(tab, *picked);
    }
}

QCoro::Task<> EditorHeader::pickTheme(QPoint at, QString current)
{
    // Guards the wait below, as in pickLanguage(): without it the signal could be emitted from a
    // header that is gone.
    QPointer<EditorHeader> self = this;
    const AppLocalizations& l = kitL10n(parts_.view);
    QmMenuItems<QString> items;
    // "app" stands beside the palette ids as the choice of the program's own theme. The check mark
    // goes to the entry equal to current, the id build() was given; the others get an empty icon.
    items.append(QmMenuItem<QString>{QStringLiteral("app"),
                                     QmMenuEntry{l.editorThemeApp(), current == QLatin1String("app") ? QmIcons::check() : QmIcon()}});
    items.append(std::nullopt);
    for (const QmTerminalPalette& palette : terminalPalettes()) {
        items.append(QmMenuItem<QString>{palette.id, QmMenuEntry{palette.name, current == palette.id ? QmIcons::check() : QmIcon()}});
    }
    const std::optional<QString> picked = co_await showQmMenu<QString>(parts_.view, items, at);
    if (picked && self) {
        // The choice is only announced here. This header keeps the id it was built with, so the
        // check mark moves once build() is called with the new one.
        Q_EMIT themePicked(*picked);
    }
}

} // namespace qm
