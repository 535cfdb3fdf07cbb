/*
 * Lists the actions in groups with their key combinations and changes a combination through a
 * recorder dialog. Tapping a row starts a coroutine that awaits recordShortcut(); the recorder
 * hands back a RecordResult by popping its route, and the coroutine turns that into the value
 * stored in the device settings. No row is updated in place: listeners on the section's block
 * build all rows again from a fresh copy of the keymap. While a recorder exists, it filters the
 * key events of the whole application.
 */
#include "ui/screens/settings/shortcuts_section.h"

#include "l10n/generated/app_localizations.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_route.h"
#include "ui/kit/qm_status.h"
#include "ui/screens/settings/settings_icons.h"
#include "ui/screens/settings/settings_kit.h"
#include "ui/state/device_settings.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace qm {

namespace {

constexpr int kEditIcon = 14;

// The groups shown, in this order. An action whose group is not listed gets no row, so a new group
// belongs here as well as in shortcutGroupTitle().
const std::array<ShortcutGroup, 6> kGroups{ShortcutGroup::general, ShortcutGroup::sessions, ShortcutGroup::terminal,
                                           ShortcutGroup::editor,  ShortcutGroup::data,     ShortcutGroup::browser};

// Gives each cap a hint widget of its own, left to right; an empty list gives an empty box.
QWidget* keyCapsRow(const QStringList& caps, int spacing, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (const QString& cap : caps) {
        layout->addWidget(new QmKeyHint(cap, box));
    }
    return box;
}

// The framed box that shows the recorded combination.
class RecordBox : public QWidget {
public:
    explicit RecordBox(QWidget* parent) : QWidget(parent) {}
    void setFilled(bool filled)
    {
        filled_ = filled;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const Qm tokens = qm(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(filled_ ? tokens.colors.accent : tokens.colors.line, 1));
        p.setBrush(Qt::NoBrush);
        // Half a pixel inwards on each side puts the 1 px pen on whole pixels. In the 56 px high
        // box the lines run at 0.5 and 55.5 and fill the first and last pixel rows; otherwise half
        // the stroke would fall outside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }

private:
    bool filled_ = false;
};

} // namespace

// Used by the rows, the recorder heading and the conflict text, so an action reads the same in all
// three. The switch has no default, which lets compilers warn about an enumerator without a case;
// such a value shows its id.
QString shortcutActionLabel(const AppLocalizations& l10n, AppAction action)
{
    switch (action) {
    case AppAction::palette: return l10n.shortcutPalette();
    case AppAction::openParc: return l10n.shortcutOpenParc();
    case AppAction::newLocalTerminal: return l10n.actionLocalTerminal();
    case AppAction::closeSession: return l10n.shortcutCloseSession();
    case AppAction::nextSession: return l10n.shortcutNextSession();
    case AppAction::prevSession: return l10n.shortcutPrevSession();
    case AppAction::split: return l10n.shortcutSplit();
    case AppAction::files: return l10n.actionSftp();
    case AppAction::filesFullscreen: return l10n.shortcutFilesFullscreen();
    case AppAction::lockVault: return l10n.shortcutLockVault();
    case AppAction::settings: return l10n.shortcutSettings();
    case AppAction::toggleRail: return l10n.shortcutRail();
    case AppAction::zoomIn: return l10n.shortcutTextLarger();
    case AppAction::zoomOut: return l10n.shortcutTextSmaller();
    case AppAction::zoomReset: return l10n.shortcutTextDefault();
    case AppAction::editorSave: return l10n.actionSave();
    case AppAction::editorUndo: return l10n.editorUndo();
    case AppAction::editorRedo: return l10n.editorRedo();
    case AppAction::editorGoToLine: return l10n.editorGoToLine();
    case AppAction::editorCloseTab: return l10n.shortcutEditorCloseTab();
    case AppAction::editorRun: return l10n.shortcutEditorRun();
    case AppAction::editorReindent: return l10n.editorReindent();
    case AppAction::dataRunQuery: return l10n.shortcutRunQuery();
    case AppAction::browserNewTab: return l10n.browserNewTab();
    case AppAction::browserCloseTab: return l10n.browserCloseTab();
    case AppAction::browserNextTab: return l10n.browserNextTabShortcut();
    case AppAction::browserPrevTab: return l10n.browserPrevTabShortcut();
    case AppAction::browserAddress: return l10n.browserFocusAddress();
    case AppAction::browserReload: return l10n.shortcutBrowserReload();
    case AppAction::browserBack: return l10n.browserBack();
    case AppAction::browserForward: return l10n.browserForward();
    case AppAction::browserFind: return l10n.browserFindHint();
    case AppAction::browserDevTools: return l10n.browserDevTools();
    case AppAction::browserPick: return l10n.devPickElement();
    case AppAction::browserBookmark: return l10n.browserBookmarkToggle();
    case AppAction::browserResponsive: return l10n.browserResponsive();
    }
    return appActionId(action);
}

QString shortcutGroupTitle(const AppLocalizations& l10n, ShortcutGroup group)
{
    switch (group) {
    case ShortcutGroup::general: return l10n.shortcutGroupGeneral();
    case ShortcutGroup::sessions: return l10n.shortcutGroupSessions();
    case ShortcutGroup::terminal: return l10n.settingsTerminal();
    case ShortcutGroup::editor: return l10n.shortcutGroupEditor();
    case ShortcutGroup::data: return l10n.shortcutGroupData();
    case ShortcutGroup::browser: return l10n.shortcutGroupBrowser();
    }
    return {};
}

// Returns an empty string when nothing clashes, which ShortcutRow tests to leave out the warning
// line. Two other actions on the same keys give one sentence with both labels, joined by a comma.
QString shortcutConflictText(const AppLocalizations& l10n, const Keymap& keymap, AppAction action, bool isApple)
{
    const auto others = keymap.conflictsOf(action, isApple);
    if (others.empty()) {
        return {};
    }
    QStringList labels;
    for (const AppAction other : others) {
        labels << shortcutActionLabel(l10n, other);
    }
    return l10n.shortcutConflict(labels.join(QStringLiteral(", ")));
}

// --- Recorder ---

ShortcutRecorder::ShortcutRecorder(AppAction action, QmRoute& route, QWidget* parent) : QWidget(parent), route_(route)
{
    setObjectName(QStringLiteral("shortcut-record"));
    const AppLocalizations& l10n = kitL10n(&route);
    const QString label = shortcutActionLabel(l10n, action);
    setAccessibleName(label);
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(0);
    layout->addWidget(new QmWrappedLabel(label, [](const Qm& t) { return t.type.ui(17, std::nullopt, std::nullopt, 600); }, this));
    layout->addWidget(makeGap(8, this));
    layout->addWidget(new QmWrappedLabel(l10n.shortcutRecordBody(), [](const Qm& t) { return t.type.bodyMuted(); }, this));
    layout->addWidget(makeGap(16, this));

    box_ = new RecordBox(this);
    box_->setObjectName(QStringLiteral("shortcut-record-box"));
    box_->setFixedHeight(56);
    box_->setLayout(new QHBoxLayout);
    box_->layout()->setContentsMargins(8, 0, 8, 0);
    layout->addWidget(box_);
    layout->addWidget(makeGap(16, this));

    auto* buttons = new QWidget(this);
    auto* wrap = new QmWrapLayout(buttons, 8, Qt::AlignRight);
    // Captures by reference, which holds because it is called only within this constructor. The
    // handlers live on in the buttons and are moved into them.
    auto button = [&](const QString& text, QmButtonVariant variant, const char* name, std::function<void()> onPressed) {
        auto* b = new QmButton(text, variant, buttons);
        if (name) {
            b->setObjectName(QLatin1String(name));
        }
        b->setOnPressed(std::move(onPressed));
        wrap->addWidget(b);
        return b;
    };
    button(l10n.shortcutDefault(), QmButtonVariant::secondary, "shortcut-reset",
           [this] { route_.pop(RecordResult{RecordKind::reset, std::nullopt}); });
    button(l10n.shortcutDisable(), QmButtonVariant::secondary, "shortcut-disable",
           [this] { route_.pop(RecordResult{RecordKind::disable, std::nullopt}); });
    // Popping without a result makes recordShortcut() return none, so nothing is stored.
    button(l10n.actionCancel(), QmButtonVariant::secondary, "shortcut-cancel", [this] { route_.pop(); });
    // Kept for the recorder's life: showCombo() greys it out while no combination is recorded.
    save_ = button(l10n.actionSave(), QmButtonVariant::primary, "shortcut-save",
                   [this] { route_.pop(RecordResult{RecordKind::set, combo_}); });
    layout->addWidget(buttons);
    // Needs box_ and save_, so it comes after both exist; it shows the waiting text and greys out
    // Save.
    showCombo();

    // Installed on the application, so the recorder sees a key before whichever widget has the
    // focus.
    qApp->installEventFilter(this);
    // Sets the focus from the event loop, once the code that is building the dialog has returned.
    // With `this` as context, nothing runs if the recorder is gone by then.
    QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
}

ShortcutRecorder::~ShortcutRecorder()
{
    qApp->removeEventFilter(this);
}

// Turns a key press into a cancel, a save or a recorded combination. Other events pass through, so
// the buttons still work with the mouse. Key events stop here, releases and repeats included; one
// that reached a focused button could press it as well as being recorded.
bool ShortcutRecorder::eventFilter(QObject* watched, QEvent* event)
{
    const auto type = event->type();
    if (type == QEvent::ShortcutOverride) {
        // Taken here, so no application shortcut fires while the recorder is open.
        event->accept();
        return true;
    }
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease) {
        return QWidget::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    // Holding a key sends repeats, and only the first press counts. Otherwise an Enter held down
    // to record it would also be taken as the Enter that saves.
    if (type == QEvent::KeyPress && !key->isAutoRepeat()) {
        // Keypad Enter carries KeypadModifier, which is masked out so that it counts as plain.
        // Ctrl+Enter is not plain and goes on to be recorded.
        const bool plainEnter = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                                (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        // Tested first and on the key alone, so Escape closes the dialog even with a modifier held
        // and is never recorded.
        if (key->key() == Qt::Key_Escape) {
            route_.pop();
        } else if (plainEnter && combo_) {
            // Tab is recorded like any key, so Save cannot be reached from the keyboard: Enter
            // saves what is shown (Enter itself is recorded when nothing is shown yet).
            route_.pop(RecordResult{RecordKind::set, combo_});
        } else if (auto combo = KeyCombo::fromEvent(*key)) {
            // Each new combination replaces the last. When fromEvent() yields none, the recorded
            // one and the display stay as they are.
            combo_ = combo;
            showCombo();
        }
    }
    return true;
}

// Brings the box, its accessible name, its frame and the Save button in line with combo_, so it
// has to follow each change of combo_.
void ShortcutRecorder::showCombo()
{
    const AppLocalizations& l10n = kitL10n(&route_);
    QLayout* layout = box_->layout();
    // takeAt() gives up the layout item but not its widget, so both are dealt with. The widget is
    // hidden at once, or it would stay visible beside the new caps until its deferred deletion.
    // Stretches have no widget, only an item to delete.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // A stretch on each side centres the content. QLayout has no addStretch(), hence the cast to
    // the type the constructor installed.
    static_cast<QHBoxLayout*>(layout)->addStretch(1);
    if (combo_) {
        auto* caps = keyCapsRow(combo_->labelKeys(isApplePlatform()), 6, box_);
        caps->setObjectName(QStringLiteral("shortcut-record-caps"));
        layout->addWidget(caps);
        box_->setAccessibleName(combo_->label(isApplePlatform()));
    } else {
        auto* waiting = new QmElidedLabel(l10n.shortcutRecordWaiting(), [](const Qm& t) { return t.type.bodyMuted(); }, box_);
        layout->addWidget(waiting);
        box_->setAccessibleName(l10n.shortcutRecordWaiting());
    }
    static_cast<QHBoxLayout*>(layout)->addStretch(1);
    const bool has = combo_.has_value();
    static_cast<RecordBox*>(box_)->setFilled(has);
    save_->setSurfaceEnabled(has);
}

// Waits until the recorder's route is popped. The result is empty after Cancel or Escape;
// otherwise it holds the kind, with a combination only for set.
QCoro::Task<std::optional<RecordResult>> recordShortcut(QWidget* context, AppAction action)
{
    QmDialogOptions options;
    options.maxWidth = 420;
    QmRouteBuilder builder = [action](QmRoute& route) -> QWidget* { return new ShortcutRecorder(action, route, &route); };
    auto result = co_await showQmDialog<RecordResult>(context, builder, options);
    co_return result;
}

// --- Row ---

ShortcutRow::ShortcutRow(AppAction action, const Keymap& keymap, bool isApple, QWidget* parent)
    : QmInteractive(parent), action_(action)
{
    // The row is a snapshot: its texts, badge and keys are set here and not changed afterwards, so
    // a new keymap needs new rows.
    const AppLocalizations& l10n = kitL10n(parent);
    const Qm tokens = qm(parent);
    const QString label = shortcutActionLabel(l10n, action);
    setObjectName(QStringLiteral("shortcut-") + appActionId(action));
    setSemanticLabel(label);
    setAccessibleName(label);
    setBorderRadius(6);
    setHoverCursor(Qt::PointingHandCursor);
    setMinimumHeight(tokens.touch() ? 48 : 32);

    auto* layout = new QHBoxLayout(this);
    // The right margin of 8 + 14 + 4 = 26 px keeps the contents clear of the icon that
    // paintContent() draws there.
    layout->setContentsMargins(8, 4, 8 + kEditIcon + 4, 4);
    layout->setSpacing(0);
    auto* text = new QWidget(this);
    auto* textLayout = new QVBoxLayout(text);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->setSpacing(2);
    textLayout->addWidget(new QmElidedLabel(label, [](const Qm& t) { return t.type.ui(t.touch() ? 15 : 13); }, text));
    const QString conflict = shortcutConflictText(l10n, keymap, action, isApple);
    if (!conflict.isEmpty()) {
        auto* line = new QmWrappedLabel(conflict, [](const Qm& t) { return t.type.ui(11, t.colors.warning); }, text);
        line->setObjectName(QStringLiteral("shortcut-conflict"));
        conflict_ = line;
        textLayout->addWidget(line);
    }
    layout->addWidget(text, 1);
    // Being customised and having keys are tested separately, so a row can show the badge together
    // with the disabled text.
    if (keymap.isOverridden(action)) {
        custom_ = new QmBadge(l10n.shortcutCustom(), false, this);
        layout->addWidget(custom_);
        layout->addSpacing(8);
    }
    QString keys;
    if (const auto combo = keymap.of(action)) {
        caps_ = combo->labelKeys(isApple);
        layout->addWidget(keyCapsRow(caps_, 4, this));
        keys = combo->label(isApple);
    } else {
        auto* none = new QmElidedLabel(l10n.shortcutDisabled(), [](const Qm& t) { return t.type.smallMuted(); }, this);
        none->setObjectName(QStringLiteral("shortcut-none"));
        layout->addWidget(none);
        keys = l10n.shortcutDisabled();
    }
    // The keys are drawn as caps: a reader is told them, and the conflict, after the action.
    setAccessibleDescription(conflict.isEmpty() ? keys : keys + QStringLiteral(", ") + conflict);
}

QString ShortcutRow::conflictText() const
{
    return conflict_ ? static_cast<QLabel*>(conflict_)->text() : QString();
}

bool ShortcutRow::showsCustom() const
{
    return custom_ != nullptr;
}

QStringList ShortcutRow::keyCaps() const
{
    return caps_;
}

// Draws the hover tint, the divider and the edit icon, which are not child widgets. In a row 400
// px wide and 32 high the icon starts at x = 400 - 8 - 14 = 378 and y = (32 - 14) / 2 = 9, 4 px
// after the contents end at 374.
void ShortcutRow::paintContent(QPainter& p, const QmInteractionState& state)
{
    const Qm tokens = qm(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (state.hovered) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(tokens.colors.ink, 0.05));
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    p.fillRect(QRect(0, height() - 1, width(), 1), tokens.colors.line);
    SettingsIcons::edit().paint(p, QRectF(width() - 8 - kEditIcon, (height() - kEditIcon) / 2.0, kEditIcon, kEditIcon),
                                tokens.colors.inkMuted);
}

// --- Section ---

QWidget* buildShortcutsSection(providers::ProviderContainer& container, QWidget* parent)
{
    providers::ProviderContainer* ref = &container;
    auto* block = new SettingsBlock(QStringLiteral("settings-shortcuts"), [ref](QWidget* parent) -> QWidget* {
        const AppLocalizations& l10n = kitL10n(parent);
        // Copied once per build, so all rows and conflict texts describe the same keymap.
        const Keymap keymap = ref->read(keymapProvider);
        const bool anyOverride = !ref->read(deviceSettingsProvider).shortcutOverrides.empty();
        const bool apple = isApplePlatform();
        auto* box = new QWidget(parent);
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);

        auto* hint = new QmWrappedLabel(l10n.shortcutsHint(), [](const Qm& t) { return t.type.smallMuted(); }, box);
        QList<QWidget*> actions;
        if (anyOverride) {
            auto* reset = new QmButton(l10n.shortcutsResetAll(), QmButtonVariant::secondary, box);
            reset->setObjectName(QStringLiteral("shortcuts-reset-all"));
            reset->setSmall(!qm(parent).touch());
            reset->setOnPressed([ref] { ref->notifier(deviceSettingsProvider).resetShortcuts(); });
            actions.append(reset);
        }
        layout->addWidget(new QmActionRow(hint, actions, 440, Qt::AlignVCenter, box));

        // Goes through all actions once per group, so rows keep the order of allAppActions()
        // within their group.
        for (const ShortcutGroup group : kGroups) {
            auto* title = new QmElidedLabel(shortcutGroupTitle(l10n, group), [](const Qm& t) { return t.type.ui(11, t.colors.inkMuted); }, box);
            title->setContentsMargins(0, 12, 0, 4);
            title->setObjectName(QStringLiteral("shortcut-group-") + QString::number(int(group)));
            layout->addWidget(title);
            for (const AppAction action : allAppActions()) {
                if (appActionGroup(action) != group) {
                    continue;
                }
                auto* row = new ShortcutRow(action, keymap, apple, box);
                // A rebuild can delete the row while its handler's coroutine still runs, so the
                // coroutine gets a guard, not the raw pointer.
                QPointer<ShortcutRow> guard(row);
                row->setOnTap([ref, guard, action]() -> void {
                    // This lambda captures nothing: its parameters are copied into the coroutine
                    // frame. Captures would live in the handler, which belongs to the row and can
                    // be destroyed while the dialog is open.
                    [](providers::ProviderContainer* ref, QPointer<ShortcutRow> guard, AppAction action) -> QCoro::Task<> {
                        if (!guard) {
                            co_return;
                        }
                        const auto result = co_await recordShortcut(guard, action);
                        if (!result) {
                            co_return;
                        }
                        // One optional string carries three cases: an encoded combination sets the
                        // keys, an empty string disables the action, and no value asks for the
                        // default again.
                        std::optional<QString> value;
                        switch (result->kind) {
                        case RecordKind::set: value = result->combo ? result->combo->encode() : QString(); break;
                        case RecordKind::disable: value = QString(); break;
                        case RecordKind::reset: value = std::nullopt; break;
                        }
                        // The row is not used after the dialog, so the choice is stored even if
                        // the row has been replaced meanwhile. The container has to outlive the
                        // wait.
                        co_await ref->notifier(deviceSettingsProvider).setShortcut(appActionId(action), value);
                    }(ref, guard, action);
                });
                layout->addWidget(row);
            }
        }
        return box;
    }, parent);
    // Rebuilds all rows, since new keys for one action can add or clear a conflict on another.
    block->follow(container.listen(keymapProvider, [block](const auto&, const Keymap&) { block->rebuild(); }));
    // Serves the reset-all button, which exists only with an override. Going from 0 overrides to 1
    // rebuilds; from 1 to 2 this listener does nothing.
    block->follow(container.listen(deviceSettingsProvider, [block](const std::optional<DeviceSettings>& previous, const DeviceSettings& next) {
        if (!previous || previous->shortcutOverrides.empty() != next.shortcutOverrides.empty()) {
            block->rebuild();
        }
    }));
    return block;
}

} // namespace qm
