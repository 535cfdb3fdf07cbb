#include "ui/screens/session/compose_bar.h"

#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_icons.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_menu.h"

#include <QCoro/QCoroTask>
#include <QHBoxLayout>
#include <QLineF>
#include <QMouseEvent>
#include <QTouchEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>

#include <algorithm>

namespace qm {

const providers::Provider<std::shared_ptr<ComposeHistory>> composeHistoryProvider{
    "composeHistory", [](providers::Ref&) { return std::make_shared<ComposeHistory>(); }};

void ComposeHistory::add(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace()) {
        --end;
    }
    const QString line = text.left(end);
    if (line.isEmpty()) {
        return;
    }
    QStringList next = entries_.value();
    next.removeAll(line);
    next.append(line);
    if (next.size() > capacity) {
        next = next.mid(next.size() - capacity);
    }
    entries_.set(next);
}

namespace {
constexpr int barHeight = 48;
constexpr int fieldHeight = 36;
constexpr int buttonSide = 40;
} // namespace

ComposeBar::ComposeBar(providers::ProviderContainer& container, bool autofocus, bool sendEnabled, QWidget* parent)
    : QWidget(parent)
    , history_(container.read(composeHistoryProvider))
    , autofocus_(autofocus)
    , sendEnabled_(sendEnabled)
{
    setObjectName(QStringLiteral("compose-bar"));
    setFixedHeight(barHeight);
    const AppLocalizations& l10n = kitL10n(this);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 6, 4, 6);
    row->setSpacing(4);

    historyButton_ = new QmIconButton(QmIcons::sheets(), l10n.composeHistory(), this);
    historyButton_->setObjectName(QStringLiteral("compose-history"));
    historyButton_->setSize(buttonSide);
    // Kept for the bar's life: refresh() greys it out while the history is empty.
    historyButton_->setOnPressed([this] { showHistory(historyButton_); });
    row->addWidget(historyButton_);

    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("compose-field"));
    field_->setFrame(false);
    // The bar draws the field's frame around it; the field itself paints only its text.
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0px; }"));
    field_->setFixedHeight(fieldHeight);
    field_->setAccessibleName(l10n.composePlaceholder());
    field_->setAttribute(Qt::WA_InputMethodEnabled, true);
    field_->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText | Qt::ImhPreferLatin);
    field_->installEventFilter(this);
    // Holding the field opens the history too: the way to it on a touch screen.
    hold_ = new HoldDetector(field_, this);
    connect(hold_, &HoldDetector::held, this, [this] { showHistory(field_); });
    row->addWidget(field_, 1);

    placeholder_ = new QmElidedLabel(l10n.composePlaceholder(), [](const Qm& q) { return q.type.bodyMuted(); }, field_);
    placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);

    sendButton_ = new QmIconButton(QmIcons::arrowUp(), l10n.actionSend(), this);
    sendButton_->setObjectName(QStringLiteral("compose-send"));
    sendButton_->setSize(buttonSide);
    sendButton_->setOnPressed([this] { send(); });
    row->addWidget(sendButton_);

    directButton_ = new QmIconButton(QmIcons::prompt(), l10n.inputModeDirect(), this);
    directButton_->setObjectName(QStringLiteral("compose-direct"));
    directButton_->setSize(buttonSide);
    directButton_->setOnPressed([this] { Q_EMIT directInputRequested(); });
    row->addWidget(directButton_);

    connect(field_, &QLineEdit::returnPressed, this, [this] { send(); });
    connect(field_, &QLineEdit::textChanged, this, [this] { refresh(); });
    historySub_ = history_->observable().subscribe([this](const QStringList&) { refresh(); });
    refresh();
}

HoldDetector::HoldDetector(QWidget* target, QObject* parent) : QObject(parent)
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(holdMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        reset();
        Q_EMIT held();
    });
    target->setAttribute(Qt::WA_AcceptTouchEvents);
    target->installEventFilter(this);
}

void HoldDetector::start(QPointF position)
{
    down_ = position;
    timer_.start();
}

void HoldDetector::reset()
{
    timer_.stop();
    down_.reset();
}

bool HoldDetector::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // A second button while one is held counts as a second pointer.
        if (down_) {
            reset();
        } else {
            start(static_cast<QMouseEvent*>(event)->position());
        }
        break;
    case QEvent::MouseMove:
        if (down_ && QLineF(*down_, static_cast<QMouseEvent*>(event)->position()).length() > slop) {
            reset();
        }
        break;
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate: {
        const auto* touch = static_cast<QTouchEvent*>(event);
        if (touch->points().size() > 1) {
            reset();
        } else if (!down_ && event->type() == QEvent::TouchBegin && !touch->points().isEmpty()) {
            start(touch->points().front().position());
        } else if (down_ && !touch->points().isEmpty() &&
                   QLineF(*down_, touch->points().front().position()).length() > slop) {
            reset();
        }
        break;
    }
    case QEvent::MouseButtonRelease:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::Hide:
        reset();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

ComposeBar::~ComposeBar()
{
    *alive_ = false;
}

QSize ComposeBar::sizeHint() const
{
    return {480, barHeight};
}

void ComposeBar::setSendEnabled(bool enabled)
{
    if (sendEnabled_ != enabled) {
        sendEnabled_ = enabled;
        refresh();
    }
}

void ComposeBar::refresh()
{
    const Qm q = qm(this);
    historyButton_->setSurfaceEnabled(!history_->entries().isEmpty());
    sendButton_->setSurfaceEnabled(sendEnabled_);
    QPalette palette = field_->palette();
    QFont font = q.type.mono().font;
    field_->setFont(font);
    palette.setColor(QPalette::Text, sendEnabled_ ? q.colors.ink : withAlpha(q.colors.inkMuted, 0.55));
    palette.setColor(QPalette::Base, Qt::transparent);
    field_->setPalette(palette);
    placeholder_->setVisible(field_->text().isEmpty());
    placeholder_->setGeometry(4, 0, std::max(0, field_->width() - 8), field_->height());
    update();
}

void ComposeBar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!shown_) {
        shown_ = true;
        if (autofocus_) {
            field_->setFocus(Qt::OtherFocusReason);
        }
    }
    refresh();
}

void ComposeBar::paintEvent(QPaintEvent*)
{
    const Qm q = qm(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), q.colors.surface);
    painter.setPen(q.colors.line);
    painter.drawLine(0, 0, width(), 0);
    // Outside the field on every side, so that nothing the field paints covers a border line.
    const QRectF frame = QRectF(field_->geometry()).adjusted(-4.5, -1.5, 4.5, 1.5);
    painter.setPen(QPen(field_->hasFocus() ? q.colors.accent : q.colors.line, 1));
    painter.setBrush(q.colors.background);
    painter.drawRoundedRect(frame, 6, 6);
}

bool ComposeBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == field_) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
                recall(key->key() == Qt::Key_Up ? -1 : 1);
                return true;
            }
        } else if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            update();
        } else if (event->type() == QEvent::Resize) {
            refresh();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ComposeBar::send()
{
    if (!sendEnabled_) {
        return;
    }
    const QString text = field_->text();
    Q_EMIT sendRequested(text + QLatin1Char('\n'));
    history_->add(text);
    index_.reset();
    pending_.clear();
    setText(QString());
    if (!field_->hasFocus()) {
        field_->setFocus(Qt::OtherFocusReason);
    }
}

void ComposeBar::recall(int direction)
{
    const QStringList& entries = history_->entries();
    if (entries.isEmpty()) {
        return;
    }
    int next = 0;
    if (!index_) {
        if (direction > 0) {
            return;
        }
        pending_ = field_->text();
        next = static_cast<int>(entries.size()) - 1;
    } else {
        next = *index_ + direction;
    }
    if (next < entries.size()) {
        next = std::clamp(next, 0, static_cast<int>(entries.size()) - 1);
        index_ = next;
        setText(entries.at(next));
    } else {
        index_.reset();
        setText(pending_);
    }
}

void ComposeBar::setText(const QString& text)
{
    field_->setText(text);
    field_->setCursorPosition(static_cast<int>(text.size()));
    field_->deselect();
}

QList<std::pair<QString, QString>> ComposeBar::historyItems() const
{
    QList<std::pair<QString, QString>> items;
    const QStringList& entries = history_->entries();
    if (entries.isEmpty()) {
        items.append({QString(), kitL10n(this).composeHistoryEmpty()});
        return items;
    }
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        items.append({*it, *it});
    }
    return items;
}

void ComposeBar::pick(const QString& value)
{
    if (value.isEmpty()) {
        return;
    }
    index_.reset();
    setText(value);
    field_->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<> ComposeBar::showHistory(QWidget* anchor)
{
    QmMenuItems<QString> items;
    for (const auto& [value, label] : historyItems()) {
        items.append(QmMenuItem<QString>{value, QmMenuEntry{label, QmIcons::sheets()}});
    }
    const QPoint at = anchor != nullptr ? anchor->mapToGlobal(QPoint(0, 0)) : QPoint(0, 0);
    const std::shared_ptr<bool> alive = alive_;
    const std::optional<QString> chosen = co_await showQmMenu<QString>(this, items, at);
    if (!*alive || !chosen) {
        co_return;
    }
    pick(*chosen);
}

} // namespace qm
