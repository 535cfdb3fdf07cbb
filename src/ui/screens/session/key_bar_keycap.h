#pragma once

// A key of the phone key bar as it is drawn, shared by the bar and its customise sheet: the cap, the
// key's label and icon, the glyphs of the phone sheets and their rows.

#include <QWidget>

#include "ui/state/key_bar_keys.h"
#include "ui/kit/qm_icons.h"
#include "ui/kit/qm_interactive.h"

namespace qm {

class AppLocalizations;

// Takes a view off the screen now and deletes it once the event in hand is done: views replaced
// in answer to a tap, whose handler may still be running inside them.
void retireView(QWidget* view);

// The text drawn for a key: the translated word for the keys that have one, else its label.
QString keyBarLabel(const AppLocalizations& l10n, const KeyBarKey& key);
// The icon drawn in place of the label (arrows, enter, paste, file); null for every other key.
QmIcon keyBarIcon(const KeyBarKey& key);

// The glyphs of the key bar, its customise sheet and the phone session pages.
namespace KeyBarIcons {
QmIcon arrowLeft();
QmIcon arrowRight();
QmIcon keyboard();
QmIcon shortText();
QmIcon tune();
QmIcon dragHandle();
QmIcon uploadFile();
QmIcon returnKey();
QmIcon refresh();
QmIcon textIncrease();
QmIcon textDecrease();
QmIcon fontSize();
QmIcon stop();
QmIcon devices();
QmIcon moreVertical();
QmIcon upload();
QmIcon folder();
QmIcon error();
} // namespace KeyBarIcons

// A row of the phone sheets: 52 px high, a 20 px icon 16 px from the edge, 12 px gap, the label;
// highlighted while pressed.
class PhoneSheetRow : public QmInteractive {
    Q_OBJECT
public:
    static constexpr int kHeight = 52;
    PhoneSheetRow(QmIcon icon, QString label, bool danger, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {360, kHeight}; }

protected:
    void paintContent(QPainter& p, const QmInteractionState& state) override;

private:
    QmIcon icon_;
    QString label_;
    bool danger_;
};

// One key of the bar, or a catalogue chip of the customise sheet: a cap at least 44 px wide
// holding the key's icon or its label in the monospaced face.
class KeyBarKeyCap : public QmInteractive {
    Q_OBJECT
public:
    // The bar's cap: its least width and its height, and the side of a key's icon.
    static constexpr int kMinWidth = 44;
    static constexpr int kHeight = 34;
    static constexpr int kIconSide = 18;

    enum class Look { bar, chip, plain };

    KeyBarKeyCap(KeyBarKey key, Look look, QWidget* parent = nullptr);

    const KeyBarKey& key() const { return key_; }
    // Drawn flat and muted with a check mark (a chip whose key is already on the bar).
    void setMuted(bool muted);
    bool muted() const { return muted_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintContent(QPainter& painter, const QmInteractionState& state) override;
    void showEvent(QShowEvent* event) override;

private:
    KeyBarKey key_;
    Look look_;
    bool muted_ = false;
};

} // namespace qm
