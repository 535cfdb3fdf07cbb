/*
 * Keeps a file tree in memory, in a map sorted by normalized path, and answers the file-browser
 * contract from it. Children are found by path prefix, so a folder's contents are a run of
 * neighbouring keys. The seeding calls change the tree at once; the contract calls here first
 * await tick(), which adds the latency and throws once the browser is closed or destroyed. Other
 * calls may run during that wait, so lookups and changes come after it and run to the end without
 * suspending again. Each node also carries an order number, which lets list() go back from path
 * order to order of creation.
 */
#include "files/memory_sftp_browser.h"

#include <QCoro/QCoroTimer>

#include <algorithm>

namespace qm {
namespace {

SftpFailure notFound(const QString& message, const QString& path)
{
    return SftpFailure(SftpFailureKind::notFound, message, path);
}

} // namespace

// A fixed instant, so seeded links and the folders made above seeded entries carry the same time
// in every run.
UtcTime MemorySftpBrowser::referenceTime()
{
    using namespace std::chrono;
    return UtcTime(sys_days(year(2026) / September / 21) + hours(10));
}

MemorySftpBrowser::Node MemorySftpBrowser::Node::dir(UtcTime modified, quint32 uid, quint32 gid, quint32 mode)
{
    Node n;
    n.isDirectory = true;
    n.modified = modified;
    n.uid = uid;
    n.gid = gid;
    n.mode = mode;
    return n;
}

// The target is kept as text and not checked: it may be relative, missing or added later, and is
// resolved at each use.
MemorySftpBrowser::Node MemorySftpBrowser::Node::link(const QString& target)
{
    Node n;
    n.target = target;
    n.mode = 0777;
    n.modified = referenceTime();
    return n;
}

MemorySftpBrowser::MemorySftpBrowser(QString home, std::chrono::milliseconds latency, Clock clock)
    : home_(std::move(home)), latency_(latency), clock_(std::move(clock))
{
    QStringList paths = SftpPaths::ancestors(home_);
    paths.append(QStringLiteral("/"));
    for (const QString& path : paths) {
        // Only what is missing is put, so a path that occurs twice in the list keeps its first
        // node.
        if (!find(path)) {
            put(path, Node::dir());
        }
    }
}

MemorySftpBrowser::~MemorySftpBrowser()
{
    *alive_ = false;
}

// --- seeding ---

void MemorySftpBrowser::makeAncestors(const QString& path, quint32 uid, quint32 gid)
{
    // Folders made on the way take the owner of the entry being added; those already there keep
    // theirs. A file added for uid 33 under a missing /srv makes /srv belong to 33 too.
    for (const QString& step : SftpPaths::ancestors(SftpPaths::parent(path))) {
        if (!find(step)) {
            put(step, Node::dir(referenceTime(), uid, gid));
        }
    }
}

void MemorySftpBrowser::addFile(const QString& path, const QByteArray& content, UtcTime modified,
                                std::optional<quint32> uid, std::optional<quint32> gid, std::optional<quint32> mode)
{
    const quint32 owner = uid.value_or(1000);
    const quint32 group = gid.value_or(1000);
    // Before the file itself, so the folders above it get the lower order numbers.
    makeAncestors(path, owner, group);
    Node n;
    n.bytes = content;
    n.mode = mode.value_or(0644);
    n.uid = owner;
    n.gid = group;
    n.modified = modified;
    put(SftpPaths::normalize(path), std::move(n));
}

void MemorySftpBrowser::addFile(const QString& path, const QString& text, UtcTime modified, std::optional<quint32> uid,
                                std::optional<quint32> gid, std::optional<quint32> mode)
{
    addFile(path, text.toUtf8(), modified, uid, gid, mode);
}

// Adding a folder that exists replaces its time, owners and mode but keeps its contents, since
// those are separate keys of the map.
void MemorySftpBrowser::addDir(const QString& path, UtcTime modified, std::optional<quint32> uid,
                               std::optional<quint32> gid, std::optional<quint32> mode)
{
    const quint32 owner = uid.value_or(1000);
    const quint32 group = gid.value_or(1000);
    makeAncestors(path, owner, group);
    put(SftpPaths::normalize(path), Node::dir(modified, owner, group, mode.value_or(0755)));
}

// Unlike addFile() and addDir() this makes no folders above the link, so add its folder first if
// it is to be listed there.
void MemorySftpBrowser::addSymlink(const QString& path, const QString& target)
{
    put(SftpPaths::normalize(path), Node::link(target));
}

// --- the tree ---

MemorySftpBrowser::Node* MemorySftpBrowser::find(const QString& normalized)
{
    // Keys are compared exactly: pass a normalized path, or another spelling of the same place is
    // missed. Links are not followed.
    const auto at = nodes_.find(normalized);
    return at == nodes_.end() ? nullptr : &at->second.node;
}

// The prefix should end in '/': "/a/" takes in "/a/b" and "/a/b/c" but not "/ab", which "/a"
// would.
std::pair<MemorySftpBrowser::Nodes::iterator, MemorySftpBrowser::Nodes::iterator>
MemorySftpBrowser::below(const QString& prefix)
{
    // Paths that start with the prefix sort together, right after it.
    const auto first = nodes_.lower_bound(prefix);
    auto last = first;
    while (last != nodes_.end() && last->first.startsWith(prefix)) {
        ++last;
    }
    return {first, last};
}

const MemorySftpBrowser::Node* MemorySftpBrowser::find(const QString& normalized) const
{
    return const_cast<MemorySftpBrowser*>(this)->find(normalized);
}

// The returned reference is into the tree, so assigning to it changes the stored node. A link at
// the path is returned itself, not its target.
MemorySftpBrowser::Node& MemorySftpBrowser::need(const QString& path)
{
    Node* node = find(SftpPaths::normalize(path));
    if (!node) {
        throw notFound(QStringLiteral("No such file: ") + path, path);
    }
    return *node;
}

bool MemorySftpBrowser::isDirectoryAt(const QString& normalized) const
{
    const Node* node = find(normalized);
    return node && node->isDirectory;
}

void MemorySftpBrowser::put(const QString& normalized, Node node)
{
    // A replaced node keeps its order number and so its place among its siblings; only a new path
    // draws the next number.
    if (Node* existing = find(normalized)) {
        *existing = std::move(node);
        return;
    }
    nodes_.emplace(normalized, Placed{nextOrder_++, std::move(node)});
}

// Follows a link at the whole path, not one among the folders before it. The result need not
// exist: a dangling link gives its missing target, for the caller to look up.
QString MemorySftpBrowser::resolveLink(const QString& path) const
{
    QString current = SftpPaths::normalize(path);
    // The limit ends a loop of links; the path returned then still names a link.
    for (int hop = 0; hop < kLinkHops; ++hop) {
        const Node* node = find(current);
        if (!node || !node->target) {
            break;
        }
        const QString& target = *node->target;
        // A relative target starts from the link's own folder: "c" in the link /a/b/l leads to
        // /a/b/c.
        current = SftpPaths::normalize(target.startsWith(QLatin1Char('/'))
                                           ? target
                                           : SftpPaths::join(SftpPaths::parent(current), target));
    }
    return current;
}

SftpEntry MemorySftpBrowser::entry(const QString& path, const Node& node) const
{
    SftpEntry e;
    e.name = SftpPaths::baseName(path);
    e.path = SftpPaths::normalize(path);
    e.isDirectory = node.isDirectory;
    e.isLink = node.target.has_value();
    // Sizes are made up where there are no bytes: a folder has 4096, a link the length of its
    // target's text, so a link to "/etc" has 4.
    if (node.isDirectory) {
        e.size = 4096;
    } else if (node.bytes) {
        e.size = quint64(node.bytes->size());
    } else if (node.target) {
        e.size = quint64(node.target->size());
    } else {
        e.size = 0;
    }
    e.modified = node.modified;
    e.uid = node.uid;
    e.gid = node.gid;
    e.mode = node.mode & 07777;
    return e;
}

QCoro::Task<void> MemorySftpBrowser::tick()
{
    // A copy of the shared flag, since the browser may be destroyed while this sleeps. After the
    // wait the flag is tested first, because closed_ may be read only if the browser still exists.
    // The throw also keeps the calling operation from touching members.
    const std::shared_ptr<bool> alive = alive_;
    co_await QCoro::sleepFor(latency_);
    if (!*alive || closed_) {
        throw SftpFailure(SftpFailureKind::other, QStringLiteral("SFTP closed"));
    }
}

// --- the contract ---

QCoro::Task<QString> MemorySftpBrowser::home()
{
    co_await tick();
    QString home = home_;
    co_return home;
}

QCoro::Task<std::vector<SftpEntry>> MemorySftpBrowser::list(QString path)
{
    co_await tick();
    // The children are built from the resolved folder: listing a link /l to /a gives /a/x, not
    // /l/x.
    const QString folder = resolveLink(path);
    const Node& self = need(folder);
    if (!self.isDirectory) {
        throw SftpFailure(SftpFailureKind::other, QStringLiteral("Not a directory: ") + path, path);
    }
    // The root already ends in '/'; adding another would give "//", which matches no key.
    const QString prefix = folder == QLatin1String("/") ? folder : folder + QLatin1Char('/');
    std::vector<std::pair<quint64, SftpEntry>> children;
    auto at = nodes_.lower_bound(prefix);
    while (at != nodes_.end() && at->first.startsWith(prefix)) {
        // Only for the root does the prefix equal the folder's own key, which is not a child of
        // itself.
        if (at->first == folder) {
            ++at;
            continue;
        }
        // For the prefix "/a/" and the key "/a/b/c" the next slash is at 4, so the search goes on
        // from "/a/b0" and skips everything under "/a/b/" in one step, however large it is.
        const qsizetype slash = at->first.indexOf(QLatin1Char('/'), prefix.size());
        if (slash >= 0) {
            // Deeper down: past everything under this child, whose paths go on with '/' ('0' follows it).
            at = nodes_.lower_bound(at->first.left(slash) + QLatin1Char('0'));
            continue;
        }
        children.emplace_back(at->second.order, entry(at->first, at->second.node));
        ++at;
    }
    // The map gives path order; this puts the children in order of creation before sortListing()
    // arranges them.
    std::sort(children.begin(), children.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<SftpEntry> out;
    out.reserve(children.size());
    for (auto& child : children) {
        out.push_back(std::move(child.second));
    }
    sortListing(out);
    co_return out;
}

QCoro::Task<std::optional<SftpEntry>> MemorySftpBrowser::stat(QString path, bool followLink)
{
    co_await tick();
    const QString n = SftpPaths::normalize(path);
    const Node* node = find(followLink ? resolveLink(n) : n);
    if (!node) {
        co_return std::nullopt;
    }
    // The entry keeps the path that was asked for: following a link /l to a file of 10 bytes gives
    // the path /l, size 10 and isLink false. A dangling link gives no entry when followed.
    std::optional<SftpEntry> e = entry(n, *node);
    co_return e;
}

QCoro::Task<void> MemorySftpBrowser::mkdir(QString path)
{
    co_await tick();
    const QString n = SftpPaths::normalize(path);
    if (find(n)) {
        throw SftpFailure(SftpFailureKind::exists, QStringLiteral("Already exists: ") + path, path);
    }
    const QString parent = SftpPaths::parent(n);
    // The parent is looked up without following links, so a link to a folder is not accepted as
    // one.
    const Node* above = find(parent);
    if (!above || !above->isDirectory) {
        throw notFound(QStringLiteral("No such directory: ") + parent, n);
    }
    // Owners come from the folder above, the time from the clock, and the mode is the default of
    // dir().
    put(n, Node::dir(clock_(), above->uid, above->gid));
}

QCoro::Task<void> MemorySftpBrowser::rename(QString from, QString to)
{
    co_await tick();
    renameNow(from, to);
}

QCoro::Task<void> MemorySftpBrowser::renameNoReplace(QString from, QString to)
{
    co_await tick();
    // Checked first, so a missing source is reported as such even when the target's name is taken.
    // Nothing suspends between these checks and renameNow(), so no other call can take the name
    // meanwhile.
    need(SftpPaths::normalize(from));
    if (find(SftpPaths::normalize(to))) {
        throw SftpFailure(SftpFailureKind::exists, QStringLiteral("Already exists: ") + to, to);
    }
    renameNow(from, to);
}

void MemorySftpBrowser::renameNow(const QString& from, const QString& to)
{
    const QString source = SftpPaths::normalize(from);
    const QString target = SftpPaths::normalize(to);
    const Node& moving = need(source);
    const QString parent = SftpPaths::parent(target);
    if (!isDirectoryAt(parent)) {
        throw notFound(QStringLiteral("No such directory: ") + parent, target);
    }
    // A folder at the target is never replaced; a file or link there is, also by a folder.
    if (isDirectoryAt(target)) {
        throw SftpFailure(SftpFailureKind::exists, QStringLiteral("Already exists: ") + to, to);
    }
    if (!moving.isDirectory) {
        // Copied before the erase, which destroys the node that `moving` refers to. With the copy
        // in hand, renaming a file onto itself ends with the same content.
        Node node = moving;
        nodes_.erase(source);
        nodes_.erase(target);
        nodes_.emplace(target, Placed{nextOrder_++, std::move(node)});
        return;
    }
    // The whole subtree moves, and comes last, in the order it was made.
    std::vector<std::pair<QString, Placed>> moved;
    // The source part of each path is swapped for the target: moving /a to /x turns "/a/b/c" into
    // "/x" plus "/b/c". All nodes are taken out before any is put back, so that a new path cannot
    // fall into the range being walked.
    const auto take = [&](Nodes::iterator from, Nodes::iterator to) {
        for (auto it = from; it != to; ++it) {
            moved.emplace_back(target + it->first.mid(source.size()), std::move(it->second));
        }
        nodes_.erase(from, to);
    };
    // The folder's own key lacks the final '/', so below() does not include it and it is taken
    // separately.
    const auto self = nodes_.find(source);
    take(self, std::next(self));
    const auto [first, last] = below(source + QLatin1Char('/'));
    take(first, last);
    nodes_.erase(target);
    std::sort(moved.begin(), moved.end(), [](const auto& a, const auto& b) { return a.second.order < b.second.order; });
    for (auto& [path, placed] : moved) {
        // Numbers are drawn in the sorted order, so the moved nodes keep their order among
        // themselves.
        nodes_.insert_or_assign(path, Placed{nextOrder_++, std::move(placed.node)});
    }
}

QCoro::Task<void> MemorySftpBrowser::remove(QString path)
{
    co_await tick();
    const QString n = SftpPaths::normalize(path);
    const Node& node = need(n);
    if (node.isDirectory) {
        const QString below = n == QLatin1String("/") ? n : n + QLatin1Char('/');
        // In a sorted map one look is enough: if the folder has contents, the first key from the
        // prefix on is one of them. For the root that key may be the root itself, which is stepped
        // over.
        auto next = nodes_.lower_bound(below);
        if (next != nodes_.end() && next->first == n) {
            ++next;
        }
        const bool full = next != nodes_.end() && next->first.startsWith(below);
        if (full) {
            throw SftpFailure(SftpFailureKind::notEmpty, QStringLiteral("Directory not empty: ") + path, path);
        }
    }
    nodes_.erase(n);
}

QCoro::Task<void> MemorySftpBrowser::chmod(QString path, quint32 mode)
{
    co_await tick();
    // Acts on the node at the path itself: for a link, the link's mode changes and not its
    // target's.
    need(SftpPaths::normalize(path)).mode = mode & 07777;
}

QCoro::Task<void> MemorySftpBrowser::chown(QString path, std::optional<quint32> uid, std::optional<quint32> gid)
{
    co_await tick();
    Node& node = need(SftpPaths::normalize(path));
    node.uid = uid.value_or(node.uid);
    node.gid = gid.value_or(node.gid);
}

QCoro::Task<void> MemorySftpBrowser::upload(QString path, QByteArray bytes, Progress onProgress, SftpWrite write)
{
    co_await tick();
    const QString n = SftpPaths::normalize(path);
    // Any node counts as taken, a dangling link included.
    if (write == SftpWrite::exclusive && find(n)) {
        throw SftpFailure(SftpFailureKind::exists, QStringLiteral("Already exists: ") + path, path);
    }
    const QString parent = SftpPaths::parent(n);
    const Node* above = find(parent);
    if (!above || !above->isDirectory) {
        throw notFound(QStringLiteral("No such directory: ") + parent, n);
    }
    // Taken now, because the bytes are moved into the node before progress is reported.
    const auto total = quint64(bytes.size());
    Node* existing = find(n);
    if (existing && existing->isDirectory) {
        throw SftpFailure(SftpFailureKind::other, QStringLiteral("Is a directory: ") + path, path);
    }
    // Overwriting a file changes only its content and time; mode, owners and order stay.
    if (existing && !existing->target) {
        existing->bytes = std::move(bytes);
        existing->modified = clock_();
    } else {
        // A new file; a link at the path is replaced by it, as a host's upload does, instead of
        // holding bytes that a read through the link never finds.
        Node node;
        node.bytes = std::move(bytes);
        node.mode = 0644;
        node.uid = above->uid;
        node.gid = above->gid;
        node.modified = clock_();
        put(n, std::move(node));
    }
    if (onProgress) {
        onProgress(total, total);
    }
}

QCoro::Task<QByteArray> MemorySftpBrowser::download(QString path, Progress onProgress)
{
    co_await tick();
    const QString file = resolveLink(path);
    const Node& node = need(file);
    if (node.isDirectory) {
        throw SftpFailure(SftpFailureKind::other, QStringLiteral("Is a directory: ") + path, path);
    }
    // A node without bytes reads as empty, for example a link still not resolved after kLinkHops
    // steps.
    QByteArray bytes = node.bytes.value_or(QByteArray());
    if (onProgress) {
        onProgress(quint64(bytes.size()), quint64(bytes.size()));
    }
    co_return bytes;
}

QCoro::Task<QString> MemorySftpBrowser::realPath(QString path)
{
    co_await tick();
    const QString real = resolveLink(path);
    // resolveLink() also returns paths that do not exist; this lookup makes a dangling link fail
    // with notFound.
    need(real);
    co_return real;
}

} // namespace qm
