/*
 * Turns pending file links into import dialogs, one at a time. A new link, a change to the
 * unlocked status and a zero-delay timer at construction each call tryHandle(), which takes a link
 * only when the vault is unlocked and nothing is in progress. handle() then reads the file off the
 * interface thread and awaits the dialog. handling_ spans that whole run, from before the read
 * until the dialog closes or fails.
 */
#include "ui/screens/vault/vault_file_open_listener.h"

#include "ui/state/providers.h"
#include "ui/screens/vault/transfer_section.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_toasts.h"

#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <memory>

namespace qm {

const providers::Provider<VaultFileReader> vaultFileReaderProvider(
    "vaultFileReaderProvider", [](providers::Ref&) -> VaultFileReader { return readVaultFile; });

VaultFileOpenListener::VaultFileOpenListener(providers::ProviderContainer& container, QWidget* child, QWidget* parent)
    : QWidget(parent), container_(container)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child) {
        layout->addWidget(child);
    }
    linkSubscription_ = VaultFileOpens::instance().stream().listen([this](const QUrl&) { tryHandle(); });
    statusSubscription_ = container_.listen(vaultStatusProvider,
                                            [this](const std::optional<VaultStatus>& previous, const VaultStatus& next) {
                                                // An empty previous also differs from unlocked, so a
                                                // first report of unlocked counts as a change.
                                                if (next == VaultStatus::unlocked && previous != next) {
                                                    tryHandle();
                                                }
                                            });
    // A file that arrived before this view existed (the one the program was started with).
    QTimer::singleShot(0, this, [this] { tryHandle(); });
}

VaultFileOpenListener::~VaultFileOpenListener()
{
    // Both callbacks capture this, so they must not outlive the widget.
    linkSubscription_.cancel();
    statusSubscription_.cancel();
}

void VaultFileOpenListener::tryHandle()
{
    VaultFileOpens& opens = VaultFileOpens::instance();
    if (handling_ || !opens.hasPending()) {
        return;
    }
    // Returning before take() leaves the link pending, so the unlock callback can pick it up
    // later.
    if (container_.read(vaultStatusProvider) != VaultStatus::unlocked) {
        if (!lockedNoticeShown_) {
            lockedNoticeShown_ = true;
            QmToasts::show(this, kitL10n(this).vaultFileOpenedLocked());
        }
        return;
    }
    const std::optional<QUrl> link = opens.take();
    if (!link) {
        return;
    }
    // Set before the call because the coroutine runs at once up to its first suspension.
    handling_ = true;
    // Lets a later file that arrives while the vault is locked show the notice again.
    lockedNoticeShown_ = false;
    handle(QPointer<VaultFileOpenListener>(this), *link);
}

QCoro::Task<> VaultFileOpenListener::handle(QPointer<VaultFileOpenListener> self, QUrl link)
{
    // Read on a worker thread: the file may sit on a slow or hung network folder. The outcome
    // comes back through a shared slot (exceptions do not cross QtConcurrent unchanged).
    struct Outcome {
        std::optional<PickedTextFile> file;
        // This default is what the user sees when the reader returns nothing or throws another
        // exception type.
        FileReadException error{FileReadError::unreadable};
    };
    auto outcome = std::make_shared<Outcome>();
    const VaultFileReader reader = self->container_.read(vaultFileReaderProvider);
    // The job captures no widget, only values and the shared slot, so it can finish after the
    // listener is gone.
    QFuture<void> job = QtConcurrent::run([reader, link, outcome] {
        try {
            outcome->file = reader(link);
        } catch (const FileReadException& e) {
            outcome->error = e;
        } catch (const std::exception&) {
        }
    });
    co_await job;
    // The widget may have been destroyed during the wait; self is then null and no member may be
    // touched.
    if (!self) {
        co_return;
    }
    std::optional<PickedTextFile> file = std::move(outcome->file);
    if (!file) {
        QmToasts::show(self, fileReadErrorText(kitL10n(self), outcome->error, VaultExportFile::maxBytes));
        self->handling_ = false;
        co_return;
    }
    try {
        co_await showImportEncryptedDialog(self, self->container_, std::move(file));
    } catch (const std::exception&) {
        if (self) {
            QmToasts::show(self, kitL10n(self).fileUnreadable());
        }
    }
    if (self) {
        self->handling_ = false;
    }
}

} // namespace qm
