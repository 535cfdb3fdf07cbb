/*
 * Offers a sheet with two file sources and runs the upload of the picked files into the remote
 * home folder. The flow is one coroutine: it checks the connection, awaits the sheet, then the
 * picker, then one transfer after another, and last types the collected paths into the session.
 * The widget it started from is held through a guarded pointer, since it may be destroyed during
 * any of these waits. Failures are reported as toasts rather than thrown to the caller.
 */
#include "ui/screens/session/terminal_upload.h"

#include "core/contracts/pane_sftp_browser.h"
#include "core/coded_exception.h"
#include "platform/file_pickers.h"
#include "ui/screens/session/file_drop_upload.h"
#include "ui/screens/session/phone_key_bar.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_toasts.h"

#include <QFile>
#include <QPointer>
#include <QSet>
#include <QVBoxLayout>

#include <stdexcept>

namespace qm {

QString toString(TerminalUploadSource source)
{
    return QStringLiteral("TerminalUploadSource.") + enumNameQ(source);
}

namespace {

QmIcon photoLibraryIcon()
{
    static const QmIcon icon = QmIcon::stroked(QStringLiteral("M7 7h14v14H7zM3 3h14M3 3v14M7 17l4-5 3 3 2-2 5 4M16 11h.01"));
    return icon;
}

// Bytes that came with the picked file win over its path. A file that cannot be opened throws,
// which in runTerminalUpload ends the loop for the files after it as well.
QByteArray bytesOf(const PickedFile& file)
{
    if (file.bytes) {
        return *file.bytes;
    }
    QFile local(file.path);
    if (!local.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(QStringLiteral("cannot read %1").arg(file.name).toStdString());
    }
    return local.readAll();
}

// The text is built only while the widget still exists, as its localizations are looked up through
// it; once it is gone the message is dropped.
void toast(const QPointer<QWidget>& view, const std::function<QString(const AppLocalizations&)>& text)
{
    if (view) {
        QmToasts::show(view, text(kitL10n(view)));
    }
}

} // namespace

TerminalUploadSourceSheet::TerminalUploadSourceSheet(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("terminal-upload-source"));
    const AppLocalizations& l10n = kitL10n(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 12);
    column->setSpacing(0);
    column->addWidget(new QmSheetHeader(l10n.uploadToTerminal(), l10n.uploadToTerminalHint(),
                                        [this] { Q_EMIT closeRequested(); }, {}, this));
    photos_ = new PhoneSheetRow(photoLibraryIcon(), l10n.uploadFromPhotos(), false, this);
    photos_->setObjectName(QStringLiteral("upload-photos"));
    files_ = new PhoneSheetRow(KeyBarIcons::folder(), l10n.uploadFromFiles(), false, this);
    files_->setObjectName(QStringLiteral("upload-files"));
    for (PhoneSheetRow* row : {photos_, files_}) {
        row->setFixedHeight(PhoneSheetRow::kHeight);
        column->addWidget(row);
    }
    photos_->setOnTap([this] { Q_EMIT chosen(TerminalUploadSource::photos); });
    files_->setOnTap([this] { Q_EMIT chosen(TerminalUploadSource::files); });
}

QCoro::Task<> runTerminalUpload(QWidget* context, TerminalSessionPtr session, SftpFactory sftpFor,
                                std::shared_ptr<FilePickers> pickers)
{
    if (!session || context == nullptr) {
        co_return;
    }
    const QPointer<QWidget> view(context);
    if (session->link().value().state != LinkState::connected) {
        toast(view, [](const AppLocalizations& l10n) { return l10n.uploadNeedsConnection(); });
        co_return;
    }

    const QmRouteBuilder builder = [](QmRoute& route) -> QWidget* {
        auto* sheet = new TerminalUploadSourceSheet();
        // The route is the connection's context object, so the lambda holding a reference to it is
        // disconnected when the route is destroyed.
        QObject::connect(sheet, &TerminalUploadSourceSheet::chosen, &route,
                         [&route](TerminalUploadSource source) { route.pop(source); });
        QObject::connect(sheet, &TerminalUploadSourceSheet::closeRequested, &route, [&route] { route.pop(); });
        return sheet;
    };
    QmSheetOptions sheetOptions;
    sheetOptions.side = QmSheetSide::bottom;
    const std::optional<TerminalUploadSource> source =
        co_await showQmSheet<TerminalUploadSource>(context, builder, sheetOptions);
    // No source means the sheet was closed without a choice. The widget is checked again because
    // it may have gone while the sheet was open, and kitL10n needs it next.
    if (!source || !view || !pickers) {
        co_return;
    }

    OpenFileOptions options;
    options.title = kitL10n(view).uploadToTerminal();
    options.type = *source == TerminalUploadSource::photos ? PickedFileType::media : PickedFileType::any;
    options.multiple = true;
    std::optional<QList<PickedFile>> picked;
    std::optional<QString> pickFailure;
    try {
        picked = co_await pickers->pickFiles(options);
    } catch (const std::exception& error) {
        pickFailure = printedError(error);
    }
    if (pickFailure) {
        toast(view, [&](const AppLocalizations& l10n) { return l10n.uploadFailed(*pickFailure); });
        co_return;
    }
    if (!picked || picked->isEmpty() || !view) {
        co_return;
    }

    // Declared outside the try block so that paths uploaded before an exception are still typed.
    // If the third of four files cannot be read, the first two paths remain in the list.
    QStringList remotePaths;
    int leftOut = 0;
    std::unique_ptr<PaneSftpBrowser> browser;
    try {
        if (!sftpFor) {
            throw std::invalid_argument("no SFTP in this engine");
        }
        browser = sftpFor->paneFor(session);
        const QString home = co_await browser->resolveInitialPath();
        const std::vector<PaneSftpEntry> entries = co_await browser->list(home);
        QSet<QString> taken;
        for (const PaneSftpEntry& entry : entries) {
            taken.insert(entry.name);
        }
        for (const PickedFile& file : *picked) {
            // Its path would carry the control character onto the command line: not sent at all.
            if (holdsControlCharacter(file.name)) {
                ++leftOut;
                continue;
            }
            const QByteArray bytes = bytesOf(file);
            const QString name = freeUploadName(file.name, taken);
            // The name is reserved before the transfer, so two picked files with the same name get
            // different remote names even though the folder is listed only once. A name whose
            // transfer failed stays reserved too.
            taken.insert(name);
            const SftpTransfer transfer = co_await browser->uploadBytes(home, name, bytes);
            if (transfer.error) {
                const QString error = *transfer.error;
                toast(view, [&](const AppLocalizations& l10n) { return l10n.uploadFailed(error); });
                // An error reported by the transfer skips only this file, unlike an exception,
                // which leaves the loop.
                continue;
            }
            remotePaths << SftpPaths::join(home, name);
        }
    } catch (const std::exception& error) {
        const QString printed = printedError(error);
        toast(view, [&](const AppLocalizations& l10n) { return l10n.uploadFailed(printed); });
    }
    // Reached after success and after an exception alike, so the browser is disposed on both ways
    // out.
    if (browser) {
        browser->dispose();
        browser.reset();
    }

    // The host names the home folder: a path holding a control character is not typed either.
    int pathsLeftOut = 0;
    const QString line = terminalDropLine(remotePaths, &pathsLeftOut);
    leftOut += pathsLeftOut;
    if (leftOut > 0) {
        toast(view, [leftOut](const AppLocalizations& l10n) { return l10n.fileNameControlCharacter(leftOut); });
    }
    if (!line.isEmpty()) {
        session->sendText(line);
        // Counts only paths that were typed. With five files picked, two refused for their names
        // and three uploaded, the list holds three, and with no path left out of the line the
        // toast says 3.
        const qint64 count = remotePaths.size() - pathsLeftOut;
        toast(view, [count](const AppLocalizations& l10n) { return l10n.uploadDone(count); });
    }
}

} // namespace qm
