#pragma once

// The strip across the top of a session while its link is down, and the one-line label that says
// where a session is connected.

#include "core/contracts/session_manager.h"
#include "core/contracts/session_records.h"
#include "ui/kit/tokens.h"
#include "ui/kit/qm_icons.h"

#include <QWidget>

#include <optional>

namespace qm {

class LinkCountdown;
class QmInteractive;

// Wrapped text of at most `maxLines` lines, the last one cut with an ellipsis.
class QmClampedText : public QWidget {
    Q_OBJECT
public:
    QmClampedText(const QmTextStyle& style, int maxLines, QWidget* parent = nullptr);

    void setText(const QString& text);
    void setTextStyle(const QmTextStyle& style);
    QString text() const { return text_; }
    // The lines as drawn at the current width.
    QStringList shownLines() const { return linesFor(width()); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList linesFor(int width) const;

    QmTextStyle style_;
    int maxLines_;
    QString text_;
};

// What is happening with the link and when the next attempt comes, that typed input is held back
// (not in the compact form, nor while offline), the Tailscale hint when it applies, and a link that
// reconnects at once. The status line counts down by itself.
class ReconnectBanner : public QWidget {
    Q_OBJECT
public:
    enum class Glyph { offline, waitingForNetwork, paused };

    ReconnectBanner(LinkStatus status, QString address, bool compact, QWidget* parent = nullptr);

    // A new status (the banner is rebuilt from its fields).
    void setStatus(LinkStatus status);

    Glyph glyph() const { return glyph_; }
    QmClampedText* statusText() const { return status_; }
    QmClampedText* pausedText() const { return paused_; }
    QmClampedText* hintText() const { return hint_; }
    QmInteractive* reconnectLink() const { return reconnect_; }
    LinkCountdown* countdown() const { return countdown_; }

    static QmIcon glyphIcon(Glyph glyph);

    // The wrapped lines decide the height.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    void reconnectRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void refreshStatusLine();
    void layoutChildren();
    int textColumnWidth(int width) const;

    LinkStatus status_value_;
    QString address_;
    bool compact_;
    Glyph glyph_ = Glyph::paused;
    QWidget* icon_ = nullptr;
    QmClampedText* status_ = nullptr;
    QmClampedText* paused_ = nullptr;
    QmClampedText* hint_ = nullptr;
    QmInteractive* reconnect_ = nullptr;
    LinkCountdown* countdown_ = nullptr;
};

// Where a session is connected: its endpoint and, when the link reports one, the access path in
// use or being tried. Follows the session's link.
class SessionEndpointLabel : public QWidget {
    Q_OBJECT
public:
    SessionEndpointLabel(TerminalSessionPtr session, std::optional<QmTextStyle> style = std::nullopt,
                         std::optional<QmTextStyle> pathStyle = std::nullopt, bool pathOnly = false,
                         QWidget* parent = nullptr);

    QString endpointShown() const { return endpointShown_; }
    QString pathShown() const { return pathShown_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    QmTextStyle endpointStyle() const;
    QmTextStyle pathStyle() const;

    TerminalSessionPtr session_;
    std::optional<QmTextStyle> style_;
    std::optional<QmTextStyle> pathStyle_;
    bool pathOnly_;
    QString endpointShown_;
    QString pathShown_;
    Subscription subscription_;
};

} // namespace qm
