#pragma once

#include "core/contracts/sftp_browser.h"
#include "core/utc_time.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace qm {

// A file tree held in memory behind the browser contract: demo sessions browse it, and tests use
// it for any side. Every call but `close` waits `latency` first, so that callers meet the same
// asynchrony as over a host. Paths are normalized; only a path's last link is followed (at most
// 8 hops).
class MemorySftpBrowser final : public SftpBrowser {
public:
    using Clock = std::function<UtcTime()>;
    static constexpr std::chrono::milliseconds kDefaultLatency{40};
    static constexpr int kLinkHops = 8;
    // The time of seeded folders and links unless one is given: 2026-09-21T10:00:00Z.
    static UtcTime referenceTime();

    // The home folder and its ancestors exist from the start.
    explicit MemorySftpBrowser(QString home, std::chrono::milliseconds latency = kDefaultLatency,
                               Clock clock = nowUtc);
    ~MemorySftpBrowser() override;

    // Seeding, at once and unchecked; a node already at the path is replaced. Missing ancestors
    // of files and folders are made with the same owner.
    void addFile(const QString& path, const QByteArray& content, UtcTime modified, std::optional<quint32> uid = {},
                 std::optional<quint32> gid = {}, std::optional<quint32> mode = {});
    void addFile(const QString& path, const QString& text, UtcTime modified, std::optional<quint32> uid = {},
                 std::optional<quint32> gid = {}, std::optional<quint32> mode = {});
    void addDir(const QString& path, UtcTime modified = referenceTime(), std::optional<quint32> uid = {},
                std::optional<quint32> gid = {}, std::optional<quint32> mode = {});
    void addSymlink(const QString& path, const QString& target);
    void setLatency(std::chrono::milliseconds latency) { latency_ = latency; }

    QCoro::Task<QString> home() override;
    QCoro::Task<std::vector<SftpEntry>> list(QString path) override;
    QCoro::Task<std::optional<SftpEntry>> stat(QString path, bool followLink = true) override;
    QCoro::Task<void> mkdir(QString path) override;
    QCoro::Task<void> rename(QString from, QString to) override;
    QCoro::Task<void> renameNoReplace(QString from, QString to) override;
    QCoro::Task<void> remove(QString path) override;
    QCoro::Task<void> chmod(QString path, quint32 mode) override;
    QCoro::Task<void> chown(QString path, std::optional<quint32> uid, std::optional<quint32> gid) override;
    QCoro::Task<void> upload(QString path, QByteArray bytes, Progress onProgress = {},
                             SftpWrite write = SftpWrite::replace) override;
    QCoro::Task<QByteArray> download(QString path, Progress onProgress = {}) override;
    QCoro::Task<QString> realPath(QString path) override;
    void close() override { closed_ = true; }
    bool isClosed() const override { return closed_; }

private:
    struct Node {
        std::optional<QByteArray> bytes;
        bool isDirectory = false;
        std::optional<QString> target;
        quint32 mode = 0;
        quint32 uid = 1000;
        quint32 gid = 1000;
        UtcTime modified;

        static Node dir(UtcTime modified = referenceTime(), quint32 uid = 1000, quint32 gid = 1000,
                        quint32 mode = 0755);
        static Node link(const QString& target);
    };

    // Waits the latency; fails with "SFTP closed" when the browser was closed (or went) meanwhile.
    QCoro::Task<void> tick();
    Node* find(const QString& normalized);
    const Node* find(const QString& normalized) const;
    Node& need(const QString& path);
    // The rename itself, in one step: nothing else runs in between.
    void renameNow(const QString& from, const QString& to);
    bool isDirectoryAt(const QString& normalized) const;
    void put(const QString& normalized, Node node);
    void makeAncestors(const QString& path, quint32 uid, quint32 gid);
    QString resolveLink(const QString& path) const;
    SftpEntry entry(const QString& path, const Node& node) const;

    QString home_;
    std::chrono::milliseconds latency_;
    Clock clock_;
    // A node and when it came: listings hand out entries that sort alike (names differing only
    // in case) in the order they were made, as the host's directory does.
    struct Placed {
        quint64 order = 0;
        Node node;
    };
    // The paths beneath a folder's path followed by '/'.
    using Nodes = std::map<QString, Placed>;
    std::pair<Nodes::iterator, Nodes::iterator> below(const QString& prefix);
    // By path, so a lookup and a folder's listing never walk the whole tree; a node's parent is the
    // node at its path's parent.
    Nodes nodes_;
    quint64 nextOrder_ = 0;
    bool closed_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm
