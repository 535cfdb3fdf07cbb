#pragma once

// The shortcuts block: every bindable action by group with its effective combination, a mark on
// the ones this device changed and a warning where two actions share a combination; a row opens
// the recorder, which sets, disables or resets the action's combination on this device.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "providers/provider.h"
#include "ui/state/app_action.h"
#include "ui/state/keymap.h"
#include "ui/kit/qm_interactive.h"

#include <optional>

namespace qm {

class AppLocalizations;
class QmButton;
class QmRoute;

QString shortcutActionLabel(const AppLocalizations& l10n, AppAction action);
QString shortcutGroupTitle(const AppLocalizations& l10n, ShortcutGroup group);
// "Same combination as: …" for the actions sharing the combination, or the empty text.
QString shortcutConflictText(const AppLocalizations& l10n, const Keymap& keymap, AppAction action, bool isApple);

enum class RecordKind { set, disable, reset };
struct RecordResult {
    RecordKind kind = RecordKind::set;
    std::optional<KeyCombo> combo;  // only for `set`
};

// The recorder's content. While it is open it takes every key event of the application before
// anything else does: Escape closes it without a result, a modifier alone changes nothing, any
// other key press becomes the shown combination.
class ShortcutRecorder : public QWidget {
    Q_OBJECT
public:
    ShortcutRecorder(AppAction action, QmRoute& route, QWidget* parent = nullptr);
    ~ShortcutRecorder() override;

    const std::optional<KeyCombo>& combo() const { return combo_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showCombo();

    QmRoute& route_;
    std::optional<KeyCombo> combo_;
    QWidget* box_ = nullptr;
    QmButton* save_ = nullptr;
};

// Opens the recorder for `action` and awaits its result.
QCoro::Task<std::optional<RecordResult>> recordShortcut(QWidget* context, AppAction action);

// One action: its label (and the conflict line), the "custom" badge, its key caps or "None".
class ShortcutRow : public QmInteractive {
    Q_OBJECT
public:
    // Its tap is its owner's to set (setOnTap).
    ShortcutRow(AppAction action, const Keymap& keymap, bool isApple, QWidget* parent = nullptr);
    AppAction action() const { return action_; }
    QString conflictText() const;
    bool showsCustom() const;
    QStringList keyCaps() const;

protected:
    void paintContent(QPainter& painter, const QmInteractionState& state) override;

private:
    AppAction action_;
    QWidget* conflict_ = nullptr;
    QWidget* custom_ = nullptr;
    QStringList caps_;
};

// The block under the "Shortcuts" title; follows the keymap and the device's overrides.
QWidget* buildShortcutsSection(providers::ProviderContainer& container, QWidget* parent);

} // namespace qm
