#include "engine/engine_sftp_browser.h"

#include "core/coded_exception.h"
#include "core/error_codes.h"

#include <stdexcept>

namespace qm {

EngineSftpBrowser::EngineSftpBrowser(std::shared_ptr<SftpBrowser> browser) : browser_(std::move(browser))
{
    if (!browser_) {
        throw std::invalid_argument("EngineSftpBrowser needs a browser");
    }
}

EngineSftpBrowser::~EngineSftpBrowser()
{
    *alive_ = false;
    dispose();
}

void EngineSftpBrowser::dispose()
{
    browser_->close();
}

QCoro::Task<QString> EngineSftpBrowser::resolveInitialPath()
{
    if (home_) {
        QString cached = *home_;
        co_return cached;
    }
    const std::shared_ptr<SftpBrowser> browser = browser_;
    const std::shared_ptr<bool> alive = alive_;
    QString home = co_await browser->home();
    if (*alive) {
        home_ = home;
    }
    co_return home;
}

QCoro::Task<std::vector<SftpBrowserEntry>> EngineSftpBrowser::list(QString folder)
{
    const std::shared_ptr<SftpBrowser> browser = browser_;
    const std::vector<SftpEntry> entries = co_await browser->list(std::move(folder));
    std::vector<SftpBrowserEntry> out;
    out.reserve(entries.size());
    for (const SftpEntry& entry : entries) {
        out.push_back(SftpBrowserEntry{entry.name, entry.size.value_or(0), entry.isDirectory});
    }
    co_return out;
}

void EngineSftpBrowser::update(int id, const std::function<void(SftpTransfer&)>& change)
{
    std::vector<SftpTransfer> next = transfers_.value();
    for (SftpTransfer& transfer : next) {
        if (transfer.id == id) {
            change(transfer);
        }
    }
    transfers_.set(std::move(next));
}

QCoro::Task<SftpTransfer> EngineSftpBrowser::uploadBytes(QString folder, QString name, QByteArray bytes)
{
    const std::shared_ptr<SftpBrowser> browser = browser_;
    const std::shared_ptr<bool> alive = alive_;
    SftpTransfer transfer;
    transfer.id = nextId_++;
    transfer.name = name;
    transfer.direction = SftpDirection::upload;
    transfer.total = quint64(bytes.size());
    {
        std::vector<SftpTransfer> next = transfers_.value();
        next.push_back(transfer);
        transfers_.set(std::move(next));
    }
    const int id = transfer.id;
    const SftpBrowser::Progress progress = [this, alive, id](quint64 done, quint64 total) {
        if (*alive) {
            update(id, [&](SftpTransfer& t) {
                t.done = done;
                t.total = total;
            });
        }
    };
    const QString path = SftpPaths::join(folder, name);
    std::optional<QString> error;
    try {
        co_await browser->upload(path, std::move(bytes), progress);
    } catch (const std::exception& failure) {
        error = printedError(failure);
        if (typedCodeOf<ChannelError>(failure) == ChannelError::connectionClosed) {
            *error += QStringLiteral(" while sending ") + name;
        }
    }
    if (!error) {
        transfer.done = transfer.total;
    }
    transfer.error = error;
    if (*alive) {
        update(id, [&](SftpTransfer& t) {
            t.error = error;
            if (!error) {
                t.done = t.total;
            }
        });
        for (const SftpTransfer& t : transfers_.value()) {
            if (t.id == id) {
                transfer = t;
            }
        }
    }
    co_return transfer;
}

std::shared_ptr<SftpBrowser> SessionSftpBrowsers::browserFor(const std::shared_ptr<TerminalSession>& session)
{
    return open_(session);
}

std::unique_ptr<PaneSftpBrowser> SessionSftpBrowsers::paneFor(const std::shared_ptr<TerminalSession>& session)
{
    return std::make_unique<EngineSftpBrowser>(open_(session));
}

} // namespace qm
