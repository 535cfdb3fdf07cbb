#pragma once

// Composition input: a whole command line written in an ordinary field and sent at once, with a
// history of the sent lines shared by every bar of the provider container.

#include <QCoro/QCoroTask>
#include <QPointF>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "core/observable.h"
#include "providers/provider.h"


#include <memory>
#include <optional>

class QLineEdit;

namespace qm {

class QmIconButton;
class QmElidedLabel;

// The sent lines, oldest first; held in memory only.
class ComposeHistory {
public:
    static constexpr int capacity = 50;

    // Trailing white space is dropped; a blank line is not kept; an equal earlier entry moves to
    // the newest place.
    void add(const QString& text);
    const QStringList& entries() const { return entries_.value(); }
    Observable<QStringList>& observable() { return entries_; }

private:
    Observable<QStringList> entries_{QStringList{}};
};

extern const providers::Provider<std::shared_ptr<ComposeHistory>> composeHistoryProvider;

// Runs an action when a pointer rests on the watched widget for half a second without moving
// more than 18 pixels; a second pointer, a release or a cancel forgets the hold. Every event goes
// on to the widget, so its own gestures keep working.
class HoldDetector : public QObject {
    Q_OBJECT
public:
    static constexpr int holdMs = 500;
    static constexpr qreal slop = 18;

    explicit HoldDetector(QWidget* target, QObject* parent = nullptr);

    bool isTracking() const { return down_.has_value(); }

Q_SIGNALS:
    void held();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void start(QPointF position);
    void reset();

    std::optional<QPointF> down_;
    QTimer timer_;
};

class ComposeBar : public QWidget {
    Q_OBJECT
public:
    ComposeBar(providers::ProviderContainer& container, bool autofocus, bool sendEnabled, QWidget* parent = nullptr);
    ~ComposeBar() override;

    void setSendEnabled(bool enabled);
    bool sendEnabled() const { return sendEnabled_; }

    QLineEdit* field() const { return field_; }
    QmIconButton* historyButton() const { return historyButton_; }
    QmIconButton* sendButton() const { return sendButton_; }
    bool browsing() const { return index_.has_value(); }
    HoldDetector* holdDetector() const { return hold_; }

    // Sends the field's text followed by a line feed, when sending is enabled.
    void send();
    // -1 older, +1 newer.
    void recall(int direction);
    // Newest first; one empty value when the history is empty.
    QList<std::pair<QString, QString>> historyItems() const;
    // Shows a history entry picked from the menu.
    void pick(const QString& value);
    QCoro::Task<> showHistory(QWidget* anchor);

    QSize sizeHint() const override;

Q_SIGNALS:
    // A line to send, with its line feed.
    void sendRequested(const QString& text);
    void directInputRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void setText(const QString& text);
    void refresh();

    std::shared_ptr<ComposeHistory> history_;
    bool autofocus_;
    bool sendEnabled_;
    bool shown_ = false;
    std::optional<int> index_;
    QString pending_;
    QLineEdit* field_ = nullptr;
    QmElidedLabel* placeholder_ = nullptr;
    QmIconButton* historyButton_ = nullptr;
    QmIconButton* sendButton_ = nullptr;
    QmIconButton* directButton_ = nullptr;
    HoldDetector* hold_ = nullptr;
    Subscription historySub_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm
