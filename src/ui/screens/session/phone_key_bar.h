#pragma once

// The strip of extra keys under a phone session's terminal: the keys a soft keyboard lacks, one-shot
// Ctrl and Alt latches, paste, sending a file, the way to the customise sheet, and the switch
// between typing straight into the terminal and composing lines.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include "core/contracts/session_manager.h"
#include "providers/provider.h"
#include "ui/state/device_settings.h"
#include "ui/screens/session/key_bar_keycap.h"
#include "ui/state/key_bar_keys.h"
#include "ui/kit/qm_interactive.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QHBoxLayout;
class QScrollArea;

namespace qm {

class AppLocalizations;
class QmElidedLabel;
class QmIconButton;

// Sends a file from this device into a session (its path typed at the prompt).
using TerminalUploadAction = std::function<QCoro::Task<>(QWidget* context, TerminalSessionPtr session)>;
// The file upload into a terminal: by default the whole flow over the engine's SFTP and the
// platform file picker; tests and the demo may install another.
extern const providers::Provider<TerminalUploadAction> terminalUploadProvider;
QCoro::Task<> importFileToTerminal(QWidget* context, providers::ProviderContainer& container, TerminalSessionPtr session);

class PhoneKeyBar : public QWidget {
    Q_OBJECT
public:
    PhoneKeyBar(providers::ProviderContainer& container, TerminalSessionPtr session, TerminalInputMode mode,
                QWidget* parent = nullptr);
    ~PhoneKeyBar() override;

    static constexpr int barHeight = 44;

    const TerminalSessionPtr& session() const { return session_; }
    // The latches survive a change of session or mode.
    void setSession(TerminalSessionPtr session);
    void setInputMode(TerminalInputMode mode);
    TerminalInputMode inputMode() const { return mode_; }

    bool ctrlLatched() const { return ctrl_; }
    bool altLatched() const { return alt_; }

    // The key items in bar order, then the customise chip.
    QList<QmInteractive*> items() const;
    KeyBarKeyCap* keyItem(const QString& id) const;
    QmInteractive* customizeChip() const { return chip_; }
    QmInteractive* keyArea() const { return area_; }
    QmIconButton* inputModeButton() const { return modeButton_; }
    // The hint shown instead of the keys when the bar is empty; none otherwise.
    QmElidedLabel* emptyHint() const { return hint_; }

    // What a tap on the key does.
    void press(const KeyBarKey& key);
    // Text typed on the keyboard while a latch is on: shaped by the latches, which then release.
    // False (nothing sent) while no latch is on.
    bool typeLatched(const QString& text);
    QCoro::Task<> paste();
    QCoro::Task<> openCustomizeSheet();

    QSize sizeHint() const override;

Q_SIGNALS:
    // The switch between typing into the terminal and composing lines was pressed.
    void inputModeToggleRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    // Ends the shown strip on a whole key: the keys past it wait for a scroll, none shows cut.
    void fitKeys();
    void sendText(QString text);
    void refreshLatches();
    void refreshModeButton();

    providers::ProviderContainer& container_;
    TerminalSessionPtr session_;
    TerminalInputMode mode_;
    bool ctrl_ = false;
    bool alt_ = false;
    QmInteractive* area_ = nullptr;
    QHBoxLayout* areaLayout_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QmElidedLabel* hint_ = nullptr;
    QList<KeyBarKeyCap*> caps_;
    QmInteractive* chip_ = nullptr;
    QmIconButton* modeButton_ = nullptr;
    Subscription keysSub_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm
