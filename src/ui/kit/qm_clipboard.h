#pragma once

// The clipboard as the kit's controls use it, and the clearing of secrets copied to it.

#include "platform/clipboard.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace qm {

// The clipboard behind the kit's copy and paste buttons: the system one unless replaced (tests,
// demo mode).
std::shared_ptr<Clipboard> kitClipboard();
void setKitClipboard(std::shared_ptr<Clipboard> clipboard);

// Writes a secret. On the system clipboard it also carries the hint that clipboard managers
// honour ("x-kde-passwordManagerHint: secret") so that they do not keep it in their history.
QCoro::Task<void> writeSecretText(std::shared_ptr<Clipboard> clipboard, QString text);

// After a secret was copied: 30 s later the clipboard is emptied, but only when it still holds
// `text`. Every copy has a clearing of its own, so a later copy of another secret never cancels
// an earlier one; a new copy of the same text restarts that text's wait. A clearing outlives the
// control it was copied from.
void scheduleSecretClipboardClear(std::shared_ptr<Clipboard> clipboard, QString text);
inline constexpr int secretClipboardClearMs = 30000;

// The time left before the latest pending clearing, or none; how many are pending; and running
// them all at once. For tests, which must not sleep for 30 s.
std::optional<int> pendingSecretClipboardClearMs();
int pendingSecretClipboardClearCount();
void runPendingSecretClipboardClear();

} // namespace qm
