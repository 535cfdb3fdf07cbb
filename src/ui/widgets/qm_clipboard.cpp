/*
 * Keeps the clipboard shared by the kit, writes secrets to a clipboard and wipes them again after
 * a delay. One pending clear exists per process, so scheduling another replaces its target and
 * text and restarts its timer. Expiry and an early run both end in the same step, which empties
 * the clipboard only if it still holds that secret.
 */
#include "ui/widgets/qm_clipboard.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QTimer>

namespace qm {
namespace {

std::shared_ptr<Clipboard>& clipboardSlot()
{
    static std::shared_ptr<Clipboard> slot = std::make_shared<SystemClipboard>();
    return slot;
}

struct PendingClear {
    QPointer<QTimer> timer;
    std::shared_ptr<Clipboard> clipboard;
    QString text;
};

PendingClear& pending()
{
    static PendingClear p;
    return p;
}

// Compares before writing, so whatever the user copied since then survives. Both arguments are
// taken by value because the coroutine may outlive its caller.
QCoro::Task<void> clearIfStillHeld(std::shared_ptr<Clipboard> clipboard, QString text)
{
    const std::optional<QString> now = co_await clipboard->readText();
    if (now && *now == text) {
        co_await clipboard->writeText(QString());
    }
}

void firePending()
{
    PendingClear& current = pending();
    // Emptied before the asynchronous read begins: the secret does not linger here, and a second
    // call finds no target.
    auto target = std::exchange(current.clipboard, nullptr);
    const QString held = std::exchange(current.text, QString());
    if (target) {
        clearIfStillHeld(std::move(target), held);
    }
}

} // namespace

std::shared_ptr<Clipboard> kitClipboard()
{
    return clipboardSlot();
}

void setKitClipboard(std::shared_ptr<Clipboard> clipboard)
{
    clipboardSlot() = clipboard ? std::move(clipboard) : std::make_shared<SystemClipboard>();
}

QCoro::Task<void> writeSecretText(std::shared_ptr<Clipboard> clipboard, QString text)
{
    auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (dynamic_cast<SystemClipboard*>(clipboard.get()) != nullptr && gui != nullptr) {
        auto* data = new QMimeData();
        data->setText(text);
        // Clipboard managers that know this KDE hint keep the text out of their history;
        // setMimeData takes ownership of the data.
        data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
        QGuiApplication::clipboard()->setMimeData(data);
        co_return;
    }
    co_await clipboard->writeText(std::move(text));
}

void scheduleSecretClipboardClear(std::shared_ptr<Clipboard> clipboard, QString text)
{
    PendingClear& p = pending();
    // The timer belongs to the application object; the QPointer turns null when it is destroyed.
    if (!p.timer) {
        p.timer = new QTimer(QCoreApplication::instance());
        p.timer->setSingleShot(true);
        p.timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(p.timer, &QTimer::timeout, QCoreApplication::instance(), &firePending);
    }
    p.clipboard = std::move(clipboard);
    p.text = std::move(text);
    p.timer->start(secretClipboardClearMs);
}

std::optional<int> pendingSecretClipboardClearMs()
{
    const PendingClear& p = pending();
    if (!p.timer || !p.timer->isActive()) {
        return std::nullopt;
    }
    return p.timer->remainingTime();
}

void runPendingSecretClipboardClear()
{
    PendingClear& p = pending();
    if (p.timer && p.timer->isActive()) {
        p.timer->stop();
        firePending();
    }
}

} // namespace qm
