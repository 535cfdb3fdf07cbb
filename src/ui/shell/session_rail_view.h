#pragma once

// The session rail: the column at the left edge of the wide and medium layouts with the brand,
// the entries of the main views, the open sessions by group, the previous, other-device and kept
// sessions, and the vault, account and settings entries at its foot. Expanded it shows labels
// and detail lines; collapsed, icons, monograms and tooltips.

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include "core/contracts/session_manager.h"
#include "core/contracts/vault_items.h"
#include "providers/provider.h"
#include "ui/kit/qm_icons.h"
#include "ui/kit/qm_interactive.h"
#include "ui/screens/common/session_context_menu.h"

#include <functional>
#include <optional>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace qm {

class QmIconButton;
class SignalLine;

// A navigation entry: icon and label (with an optional detail line) expanded, the icon alone with
// its tooltip collapsed.
class RailNavEntry : public QmInteractive {
    Q_OBJECT
public:
    RailNavEntry(bool collapsed, QmIcon icon, QString label, QString tooltip, bool selected, Callback action,
                 std::optional<QString> detail = std::nullopt, QWidget* parent = nullptr);

    QString label() const { return label_; }
    const std::optional<QString>& detail() const { return detail_; }
    bool collapsed() const { return collapsed_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintContent(QPainter& painter, const QmInteractionState& state) override;

private:
    bool collapsed_;
    QmIcon icon_;
    QString label_;
    std::optional<QString> detail_;
};

// One open terminal session: title, endpoint or access path, link status and the link-state
// line expanded; the monogram, the group's dot and the line collapsed.
class RailSessionEntry : public QmInteractive {
    Q_OBJECT
public:
    RailSessionEntry(TerminalSessionPtr session, bool collapsed, std::optional<QColor> groupColor, bool selected,
                     bool splitPartner, QWidget* parent = nullptr);

    const TerminalSessionPtr& session() const { return session_; }
    bool collapsed() const { return collapsed_; }
    bool splitPartner() const { return splitPartner_; }
    // The fill for the current flags; transparent for none.
    QColor entryColor(const QmInteractionState& state) const;
    // The second line's two texts: the access path or endpoint, and the link status.
    QString endpointText() const;
    QString statusText() const;
    QString shownTitle() const;
    QmIconButton* closeButton() const { return close_; }
    QWidget* alsoOpenGlyph() const { return devices_; }
    SignalLine* signalLine() const { return signal_; }
    // Asks for the menu at the entry's centre; nothing while the entry has no size.
    void menuAt();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

Q_SIGNALS:
    void openRequested();
    void closeRequested();
    void menuRequested(QPoint globalPosition);

protected:
    void paintContent(QPainter& painter, const QmInteractionState& state) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void place();

    TerminalSessionPtr session_;
    bool collapsed_;
    std::optional<QColor> groupColor_;
    bool splitPartner_;
    QmIconButton* close_ = nullptr;
    QWidget* devices_ = nullptr;
    QWidget* splitGlyph_ = nullptr;
    SignalLine* signal_ = nullptr;
    Subscription name_;
    Subscription alsoOpen_;
    Subscription link_;
};

// "Sessions" and the "+" button, whose menu starts a connection, a local terminal or an editor.
class RailSessionsHeader : public QWidget {
    Q_OBJECT
public:
    RailSessionsHeader(providers::ProviderContainer& ref, bool collapsed, QWidget* parent = nullptr);

    QmIconButton* openButton() const { return open_; }
    // The values the menu offers here, in order.
    QStringList menuValues() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<> openMenu();

    providers::ProviderContainer& ref_;
    bool collapsed_;
    QmIconButton* open_ = nullptr;
};

class SessionRailView : public QWidget {
    Q_OBJECT
public:
    static constexpr int widthAnimationMs = 160;

    // With `toggle`, the rail offers the collapse and expand buttons and follows the navigation
    // state's collapsed flag from then on.
    SessionRailView(providers::ProviderContainer& ref, bool collapsed, bool toggle, QWidget* parent = nullptr);

    bool collapsed() const { return collapsed_; }
    bool toggle() const { return toggle_; }
    // Switches the form: the content is rebuilt at once at the new width and the rail's width
    // follows over 160 ms (at once when motion is reduced).
    void setCollapsed(bool collapsed);
    int targetWidth() const;
    QVariantAnimation& widthAnimation() { return width_; }
    QWidget* content() const { return content_; }
    // Runs a rebuild that a change scheduled, now.
    void flushRebuild();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void scheduleRebuild();
    void rebuild();
    void buildSessionList(QVBoxLayout* list);
    QWidget* buildHead();
    void addBlockHeader(QVBoxLayout* list, const std::optional<QString>& key, const std::vector<GroupItem>& groups);
    void followNav();

    providers::ProviderContainer& ref_;
    bool collapsed_;
    bool toggle_;
    bool rebuildPending_ = false;
    QWidget* content_ = nullptr;
    QVariantAnimation width_;
    std::vector<Subscription> subscriptions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm
