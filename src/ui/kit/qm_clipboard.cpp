/*
 * Holds the clipboard the kit copies through and a list of timed clearings for the secrets put on
 * it. When a clearing's timer fires, its entry leaves the list, the clipboard is read back, and an
 * empty text is written only if the secret is still there. The slot and the list are
 * function-local statics without a lock, so calls belong on the application's thread, where the
 * timers live too.
 */
#include "ui/kit/qm_clipboard.h"

#include "ui/kit/platform/system_clipboard.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace qm {
namespace {

std::shared_ptr<Clipboard>& clipboardSlot()
{
    static std::shared_ptr<Clipboard> slot = std::make_shared<SystemClipboard>();
    return slot;
}

struct PendingClear {
    QTimer* timer = nullptr;
    std::shared_ptr<Clipboard> clipboard;
    QString text;
};

// The clearings waiting to run, oldest first.
std::vector<PendingClear>& pending()
{
    static std::vector<PendingClear> list;
    return list;
}

// Both parameters are taken by value because fire() does not await the task: the coroutine has to
// own them while the read is under way.
QCoro::Task<void> clearIfStillHeld(std::shared_ptr<Clipboard> clipboard, QString text)
{
    const std::optional<QString> now = co_await clipboard->readText();
    if (now && *now == text) {
        co_await clipboard->writeText(QString());
    }
}

// Takes the clearing of `timer` off the list and runs it.
void fire(QTimer* timer)
{
    auto& list = pending();
    const auto it = std::find_if(list.begin(), list.end(), [&](const PendingClear& p) { return p.timer == timer; });
    if (it == list.end()) {
        return;
    }
    // Moved out and erased before the clearing runs, so an entry runs once and the loop in
    // runPendingSecretClipboardClear() gets a shorter list on each pass.
    PendingClear clear = std::move(*it);
    list.erase(it);
    clear.timer->stop();
    // Deleted later, since this may be running inside the timer's own timeout signal.
    clear.timer->deleteLater();
    clearIfStillHeld(std::move(clear.clipboard), clear.text);
}

} // namespace

std::shared_ptr<Clipboard> kitClipboard()
{
    return clipboardSlot();
}

void setKitClipboard(std::shared_ptr<Clipboard> clipboard)
{
    // A null pointer brings the system clipboard back.
    clipboardSlot() = clipboard ? std::move(clipboard) : std::make_shared<SystemClipboard>();
}

QCoro::Task<void> writeSecretText(std::shared_ptr<Clipboard> clipboard, QString text)
{
    auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (dynamic_cast<SystemClipboard*>(clipboard.get()) != nullptr && gui != nullptr) {
        auto* data = new QMimeData();
        data->setText(text);
        data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
        // The clipboard takes ownership of `data`.
        QGuiApplication::clipboard()->setMimeData(data);
        co_return;
    }
    co_await clipboard->writeText(std::move(text));
}

void scheduleSecretClipboardClear(std::shared_ptr<Clipboard> clipboard, QString text)
{
    auto& list = pending();
    // A new copy of the same text restarts its wait instead of clearing it early.
    for (auto it = list.begin(); it != list.end();) {
        if (it->clipboard == clipboard && it->text == text) {
            it->timer->stop();
            it->timer->deleteLater();
            it = list.erase(it);
        } else {
            ++it;
        }
    }
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, QCoreApplication::instance(), [timer] { fire(timer); });
    // With A copied at 0 s and B at 10 s, A's clearing at 30 s finds B and leaves it; B's own runs
    // at 40 s.
    list.push_back({timer, std::move(clipboard), std::move(text)});
    timer->start(secretClipboardClearMs);
}

std::optional<int> pendingSecretClipboardClearMs()
{
    const auto& list = pending();
    if (list.empty()) {
        return std::nullopt;
    }
    return list.back().timer->remainingTime();
}

int pendingSecretClipboardClearCount()
{
    return static_cast<int>(pending().size());
}

void runPendingSecretClipboardClear()
{
    while (!pending().empty()) {
        fire(pending().front().timer);
    }
}

} // namespace qm
