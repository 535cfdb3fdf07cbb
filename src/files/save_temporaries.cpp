/*
 * Keeps a list of temporary remote files in a locked local file, one JSON object per line, and
 * removes those whose saves have ended. The list in memory leads: begin() and settle() change it
 * and have store() rewrite the whole file, while leave() only changes a state that the file does
 * not hold. staleOn() first takes over the files of copies that have ended, then picks the ended
 * records of one host. sweep() marks these, removes them over the connection and settles each one.
 * When the folder cannot be used, the list goes on in memory alone.
 */
#include "files/save_temporaries.h"

#include "files/remote_documents.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <map>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {
namespace {

const QLatin1String kSuffix(".records");
constexpr int kMaxHostChars = 1024;

// A 64-bit number in base 36 has at most 13 digits (36^12 is about 4.7e18, 2^64 about 1.8e19), so
// each name openOwn() makes matches. adopt() opens no other file of the folder.
bool isRecordsName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-z]{1,13}\\.records$"));
    return pattern.match(name).hasMatch();
}

// A file of ours that nobody else holds: a regular file of this user, still linked in the folder.
bool lockedAndOurs(int fd)
{
    // LOCK_NB turns a held lock into a refusal at once. The lock lasts until the descriptor is
    // closed, which the system also does when a process ends.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        return false;
    }
    // Looked at only with the lock held: adopt() in another copy unlinks a file before it lets go
    // of the lock, so a link count of 0 tells that the file was taken over between our open and
    // our lock.
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink > 0;
}

// Reads from offset 0 whatever the descriptor's position. An error or the limit ends it with what
// came so far; parse() then skips a line that was cut.
QByteArray readAll(int fd, qint64 limit)
{
    QByteArray out;
    char chunk[16384];
    off_t offset = 0;
    while (out.size() < limit) {
        const ssize_t got = ::pread(fd, chunk, sizeof chunk, offset);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        // With a limit of 20000, the second chunk of 16384 bytes is cut to 3616.
        out.append(chunk, qsizetype(std::min<qint64>(got, limit - out.size())));
        offset += got;
    }
    return out;
}

} // namespace

SaveTemporaries::SaveTemporaries(QString folder) : folder_(std::move(folder)) {}

SaveTemporaries::~SaveTemporaries()
{
    // Closing releases the lock, so another copy may adopt the file, which stays with the records
    // last stored.
    if (ownFd_ >= 0) {
        ::close(ownFd_);
    }
    if (folderFd_ >= 0) {
        ::close(folderFd_);
    }
}

// Opens the folder once. Later calls work relative to the descriptor, so they stay in the folder
// that was checked even if its path comes to name another. A failure here is remembered and not
// tried again.
bool SaveTemporaries::openFolder()
{
    if (folderFd_ >= 0) {
        return true;
    }
    if (folder_.isEmpty() || folderFailed_) {
        return false;
    }
    const QByteArray path = QFile::encodeName(folder_);
    // EEXIST does not prove a folder: O_DIRECTORY and O_NOFOLLOW in the open below refuse a plain
    // file or a link of that name.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        folderFailed_ = true;
        return false;
    }
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // 0022 are the write bits of group and others: mode 0755 passes, while 0775 leaves 0020 and is
    // refused.
    struct stat st {};
    // A folder someone else could write would let them plant records of what to remove.
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 0022) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        folderFailed_ = true;
        return false;
    }
    folderFd_ = fd;
    return true;
}

bool SaveTemporaries::openOwn()
{
    if (ownFd_ >= 0) {
        return true;
    }
    if (!openFolder()) {
        return false;
    }
    // O_EXCL refuses a name in use, and a new random one is tried; any other error ends the loop.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString name = QString::number(QRandomGenerator::global()->generate64(), 36) + kSuffix;
        const QByteArray bytes = QFile::encodeName(name);
        const int fd = ::openat(folderFd_, bytes.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            break;
        }
        // Another copy may have taken the new, empty file for an ended one's before the lock.
        if (lockedAndOurs(fd)) {
            ownFd_ = fd;
            ownName_ = name;
            return true;
        }
        ::close(fd);
    }
    folderFailed_ = true;
    return false;
}

// The state is not written: a file is read by another copy only after its owner has ended, when
// none of its saves can be running. Gives false when the file cannot be written; only adopt() acts
// on that.
bool SaveTemporaries::store()
{
    if (!openOwn()) {
        return false;
    }
    QByteArray out;
    for (const Record& record : records_) {
        QJsonObject line;
        line.insert(QStringLiteral("host"), record.host);
        line.insert(QStringLiteral("path"), record.path);
        // A JSON number is a double, exact up to 2^53, which is far above present times in
        // milliseconds.
        line.insert(QStringLiteral("at"), double(record.at));
        out += QJsonDocument(line).toJson(QJsonDocument::Compact);
        out += '\n';
    }
    // Emptied first: a write cut short loses records (a leftover stays) but never brings back
    // one that was given up, whose temporary may hold the only copy of a text.
    if (::ftruncate(ownFd_, 0) != 0) {
        return false;
    }
    off_t offset = 0;
    while (offset < out.size()) {
        const ssize_t put = ::pwrite(ownFd_, out.constData() + offset, size_t(out.size() - offset), offset);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        // A write may take less than asked: if 3000 of 5000 bytes went, the next call writes 2000
        // at offset 3000.
        offset += put;
    }
    return true;
}

// Judges each line by itself, so a damaged one costs one record and not the file.
std::vector<SaveTemporaries::Record> SaveTemporaries::parse(const QByteArray& bytes)
{
    std::vector<Record> out;
    for (const QByteArray& line : bytes.split('\n')) {
        if (line.trimmed().isEmpty()) {
            continue;
        }
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            continue;
        }
        const QJsonObject object = document.object();
        Record record;
        record.host = object.value(QStringLiteral("host")).toString();
        record.path = object.value(QStringLiteral("path")).toString();
        record.at = qint64(object.value(QStringLiteral("at")).toDouble());
        record.state = State::left;
        // These lines decide what sweep() removes on a host, so a path without the form of a
        // temporary's name is dropped here.
        if (record.host.isEmpty() || record.host.size() > kMaxHostChars || !RemoteDocuments::isTemporaryName(record.path)) {
            continue;
        }
        out.push_back(std::move(record));
    }
    return out;
}

// Each file taken stays open and locked until its records are in our own, so two copies that look
// at once cannot both take it.
void SaveTemporaries::adopt()
{
    if (!openFolder()) {
        return;
    }
    const int listing = ::dup(folderFd_);
    if (listing < 0) {
        return;
    }
    // closedir() closes the descriptor it was given, hence the duplicate. The two share one
    // reading position, so without the rewind a second call would start at the end and find
    // nothing.
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return;
    }
    ::rewinddir(dir);
    std::vector<std::pair<int, QByteArray>> taken;
    std::vector<Record> found;
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (!isRecordsName(name) || name == ownName_) {
            continue;
        }
        const int fd = ::openat(folderFd_, entry->d_name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // Held: a copy of the program that runs, whose saves may still be writing.
        if (!lockedAndOurs(fd)) {
            ::close(fd);
            continue;
        }
        std::vector<Record> records = parse(readAll(fd, kMaxFileBytes));
        std::move(records.begin(), records.end(), std::back_inserter(found));
        taken.emplace_back(fd, QByteArray(entry->d_name));
    }
    ::closedir(dir);
    if (taken.empty()) {
        return;
    }
    for (Record& record : found) {
        add(std::move(record));
    }
    // Theirs go only once ours hold what they held.
    const bool kept = found.empty() || store();
    // Unlinked before the close, while still locked: a copy waiting with the file open then sees a
    // link count of 0. If storing failed, the files stay for a later call.
    for (const auto& [fd, name] : taken) {
        if (kept) {
            ::unlinkat(folderFd_, name.constData(), 0);
        }
        ::close(fd);
    }
}

void SaveTemporaries::add(Record record)
{
    const auto same = std::find_if(records_.begin(), records_.end(), [&](const Record& r) { return r.path == record.path && r.host == record.host; });
    if (same != records_.end()) {
        // A save that begins takes the record over. An adopted record changes nothing, so it
        // cannot turn one that is being saved or swept back into a left one.
        if (record.state == State::saving) {
            same->state = State::saving;
        }
        return;
    }
    // Bounded: the oldest ended saves make room; a save in progress is never given up.
    while (int(records_.size()) >= kMaxRecords) {
        const auto oldest = std::find_if(records_.begin(), records_.end(), [](const Record& r) { return r.state == State::left; });
        // With all 512 records in use by saves or sweeps, the new one is not kept.
        if (oldest == records_.end()) {
            return;
        }
        records_.erase(oldest);
    }
    records_.push_back(std::move(record));
}

void SaveTemporaries::drop(const QString& path)
{
    std::erase_if(records_, [&](const Record& r) { return r.path == path; });
}

void SaveTemporaries::begin(const QString& host, const QString& temporary)
{
    // parse() would refuse such a record when reading it back.
    if (host.isEmpty() || !RemoteDocuments::isTemporaryName(temporary)) {
        return;
    }
    add(Record{host, temporary, QDateTime::currentMSecsSinceEpoch(), State::saving});
    store();
}

void SaveTemporaries::settle(const QString& temporary)
{
    const std::size_t before = records_.size();
    drop(temporary);
    // An unknown name, or one settled before, causes no write.
    if (records_.size() != before) {
        store();
    }
}

// Needs no store(): a record read back from the file counts as left in any case.
void SaveTemporaries::leave(const QString& temporary)
{
    for (Record& record : records_) {
        if (record.path == temporary) {
            record.state = State::left;
        }
    }
}

QStringList SaveTemporaries::staleOn(const QString& host)
{
    adopt();
    QStringList out;
    for (const Record& record : records_) {
        if (record.host == host && record.state == State::left) {
            out << record.path;
        }
    }
    return out;
}

// The hidden partial files that writing the temporaries went through when they were cut:
// ".<temporary's name>.<random>.part" beside each. The temporary's random name makes it ours.
QCoro::Task<int> SaveTemporaries::removeParts(std::shared_ptr<SftpBrowser> browser, QString folder, QStringList names)
{
    std::vector<SftpEntry> entries;
    try {
        entries = co_await browser->list(folder);
    } catch (const SftpFailure&) {
        co_return 0;
    }
    // ".a.txt.quillmere-tmp-x1.k9.part" gives "a.txt.quillmere-tmp-x1", which must be among the
    // names just swept.
    static const QRegularExpression part(QStringLiteral("^\\.(.+)\\.[0-9a-z]{1,13}\\.part$"));
    int removed = 0;
    for (const SftpEntry& entry : entries) {
        const QRegularExpressionMatch match = part.match(entry.name);
        if (entry.isDirectory || entry.isLink || !match.hasMatch() || !names.contains(match.captured(1))) {
            continue;
        }
        try {
            co_await browser->remove(SftpPaths::join(folder, entry.name));
            ++removed;
        } catch (const SftpFailure&) {
            // Gone, or not this user's.
        }
    }
    co_return removed;
}

// The coroutine holds `self` and `browser` as shared pointers, so both live through its waits.
QCoro::Task<int> SaveTemporaries::sweep(std::shared_ptr<SaveTemporaries> self, std::shared_ptr<SftpBrowser> browser,
                                        QString host)
{
    const QStringList paths = self->staleOn(host);
    // Taken for this sweep: a second sweep of the same host leaves them to this one.
    for (Record& record : self->records_) {
        if (paths.contains(record.path) && record.host == host) {
            record.state = State::sweeping;
        }
    }
    int removed = 0;
    bool cut = false;
    std::map<QString, QStringList> byFolder;
    // Runs over the copied paths, since settle() erases from records_ and other saves may add to
    // it during a wait.
    for (const QString& path : paths) {
        if (cut) {
            self->leave(path);
            continue;
        }
        try {
            const std::optional<SftpEntry> there = co_await browser->stat(path, false);
            // Only the file our save made: an entry put in its place is someone else's.
            if (there && !there->isDirectory && !there->isLink) {
                co_await browser->remove(path);
                ++removed;
            }
            // Also reached when the temporary is already gone, as its partial files may still be
            // there.
            byFolder[SftpPaths::parent(path)] << SftpPaths::baseName(path);
            self->settle(path);
        } catch (const SftpFailure&) {
            // Not this user's to remove any more: left as it is.
            self->settle(path);
        } catch (const std::exception&) {
            // Cut again: the next connection tries once more.
            cut = true;
            // Back to left, as are the paths after it, for which no further request is made.
            self->leave(path);
        }
    }
    for (const auto& [folder, names] : byFolder) {
        if (cut) {
            break;
        }
        try {
            removed += co_await removeParts(browser, folder, names);
        } catch (const std::exception&) {
            cut = true;
        }
    }
    co_return removed;
}

} // namespace qm
