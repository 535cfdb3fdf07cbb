/*
 * Reads and writes clipboard text in coroutines that finish without suspending, looking the
 * clipboard up again on each call.
 */
#include "ui/kit/platform/system_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace qm {

namespace {

QClipboard* systemClipboard()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

} // namespace

QCoro::Task<std::optional<QString>> SystemClipboard::readText()
{
    auto* clipboard = systemClipboard();
    if (!clipboard) {
        co_return std::nullopt;
    }
    const QString value = clipboard->text();
    // Only a null string counts as no text; an empty string that isn't null is returned as a
    // value.
    if (value.isNull()) {
        co_return std::nullopt;
    }
    co_return value;
}

QCoro::Task<void> SystemClipboard::writeText(QString value)
{
    if (auto* clipboard = systemClipboard()) {
        clipboard->setText(value);
    }
    co_return;
}

} // namespace qm
