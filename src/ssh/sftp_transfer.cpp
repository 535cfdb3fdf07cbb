/*
 * Moves files over an open libssh SFTP session in small steps, so that the caller can do other
 * work in between. A job opens its files when built, is driven by step until that returns true,
 * and is then completed by finish, which does not itself test that all bytes came. Downloads keep
 * several libssh reads in flight; uploads and the posix rename build packets by hand and read the
 * answers straight from the channel, so no other request may be awaiting an answer on that session
 * meanwhile. Replacing uploads and downloads to disk write under a temporary name and rename at
 * the end.
 */
#include "ssh/sftp_transfer.h"

#include "ssh/ssh_transport.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtEndian>

#include <cerrno>
#include <exception>
#include <optional>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {
namespace {

using Clock = std::chrono::steady_clock;

// Packet types and the OK code of the SFTP protocol, for packets built and read here without
// libssh.
constexpr char kFxpWrite = 6;
constexpr unsigned char kFxpExtended = 200;
constexpr unsigned char kFxpStatus = 101;
constexpr quint32 kFxOk = 0;
// An answer to a write is a status: small. Anything larger is not one of ours.
constexpr quint32 kMaxAnswer = 64 * 1024;

void putU32(char* at, quint32 value)
{
    qToBigEndian(value, at);
}

bool spent(const SftpStepBudget& budget, quint64 moved, Clock::time_point started)
{
    return moved >= budget.bytes || Clock::now() - started >= budget.time;
}

} // namespace

// Never returns. A refusal by the server becomes SftpStatusException with its code, which
// renameOver relies on to choose another way; a lost link becomes SshChannelException. libssh must
// still hold the error of the failed call, so no other call on the session may come in between.
// Status 2 with "SFTP server: No such file" gives code 2 and the text "No such file".
void throwSftpError(sftp_session session, const QString& what)
{
    const QString library = QString::fromUtf8(ssh_get_error(session->session));
    const int status = sftp_get_error(session);
    QString message = QStringLiteral("sftp error %1: %2").arg(status).arg(library);
    if (!what.isEmpty()) {
        message = what + QStringLiteral(": ") + message;
    }
    // libssh words a server's status as "SFTP server: <its message>" (or with no message at all).
    static const QLatin1String kServer("SFTP server: ");
    if (status > SSH_FX_OK && library.startsWith(kServer)) {
        throw SftpStatusException(status, library.mid(kServer.size()).trimmed(), message);
    }
    // A code without the server's wording is believed only while the link is up; after a lost link
    // it may be left from an earlier request.
    if (status > SSH_FX_OK && ssh_is_connected(session->session)) {
        throw SftpStatusException(status, QString(), message);
    }
    throw SshChannelException(ChannelError::sftpFailed, message);
}

namespace {

// The channel may take fewer bytes than it is given, so the rest goes out in further calls. A
// packet cut short would make the server read the next one as part of it.
void writeAll(sftp_session session, const char* p, qsizetype length)
{
    qsizetype written = 0;
    while (written < length) {
        const int n = ssh_channel_write(session->channel, p + written, static_cast<uint32_t>(length - written));
        if (n <= 0) {
            throwSftpError(session, QStringLiteral("write"));
        }
        written += n;
    }
}

// An SFTP string is a four-byte length, high byte first, and then the bytes with no terminator:
// "ab" becomes 0 0 0 2 a b.
void appendString(QByteArray& out, const QByteArray& value)
{
    char length[4];
    putU32(length, static_cast<quint32>(value.size()));
    out.append(length, 4).append(value);
}

} // namespace

// Uses OpenSSH's extension, which replaces an existing target in one step. It reads its one answer
// from the channel itself and takes any other answer for an error, so nothing may be unanswered
// when it is called.
void sftpPosixRename(sftp_session session, const QString& from, const QString& to)
{
    // Drawn from libssh's own counter, so that ids made here and ids made by the library do not
    // clash.
    const uint32_t id = ++session->id_counter;
    // Room for length, type and id, 4 + 1 + 4 bytes. The length is filled in last and does not
    // count itself: renaming "a" to "b" makes 9 + 28 + 5 + 5 = 47 bytes and a length of 43.
    QByteArray packet(9, '\0');
    packet[4] = char(kFxpExtended);
    putU32(packet.data() + 5, id);
    appendString(packet, QByteArrayLiteral("posix-rename@openssh.com"));
    appendString(packet, from.toUtf8());
    appendString(packet, to.toUtf8());
    putU32(packet.data(), static_cast<quint32>(packet.size() - 4));
    writeAll(session, packet.constData(), packet.size());

    QByteArray answer;
    quint32 length = 0;
    for (;;) {
        if (answer.size() >= 4) {
            length = qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(answer.constData()));
            // A status has at least 13 bytes after the length: type 1, id 4, code 4 and message
            // length 4. Testing this before the body is complete keeps a wrong length from making
            // the loop wait for bytes that never come.
            if (length < 13 || length > kMaxAnswer) {
                throw SshChannelException(ChannelError::sftpFailed, QStringLiteral("malformed sftp answer"));
            }
            if (answer.size() >= qsizetype(4 + length)) {
                break;
            }
        }
        char chunk[4096];
        const int n = ssh_channel_read(session->channel, chunk, sizeof chunk, 0);
        if (n < 0 || (n == 0 && ssh_channel_is_eof(session->channel))) {
            throwSftpError(session, QStringLiteral("rename"));
        }
        answer.append(chunk, n);
    }
    const auto* p = reinterpret_cast<const uchar*>(answer.constData());
    if (p[4] != kFxpStatus || qFromBigEndian<quint32>(p + 5) != id) {
        throw SshChannelException(ChannelError::sftpFailed, QStringLiteral("unexpected sftp answer"));
    }
    const quint32 code = qFromBigEndian<quint32>(p + 9);
    if (code == kFxOk) {
        return;
    }
    QString text;
    if (length >= 17) {
        const quint32 textLength = qFromBigEndian<quint32>(p + 13);
        if (17 + textLength <= length) {
            text = QString::fromUtf8(reinterpret_cast<const char*>(p + 17), textLength);
        }
    }
    throw SftpStatusException(int(code), text, QStringLiteral("rename: sftp refused (%1): %2").arg(code).arg(text));
}

// --- download ---

SftpDownload::SftpDownload(sftp_session session, const QString& path, Sink sink)
    : session_(session), sink_(std::move(sink)), buffer_(kRequest)
{
    file_ = sftp_open(session_, path.toUtf8().constData(), O_RDONLY, 0);
    if (!file_) {
        throwSftpError(session_);
    }
    // The size steers how many reads go out at once and the progress shown. step corrects it by
    // what arrives, so getting no attributes is not an error.
    if (sftp_attributes a = sftp_fstat(file_)) {
        total_ = a->size;
        sftp_attributes_free(a);
    }
}

SftpDownload::~SftpDownload()
{
    close();
}

void SftpDownload::close()
{
    if (file_) {
        // Answers still due are dropped with the file's requests when the client is freed.
        sftp_close(file_);
        file_ = nullptr;
    }
}

// Sends one read without waiting for its answer. fill asks for fresh pieces, step for the rest of
// a short one; the entry in inFlight_ ties the answer's id to its offset.
void SftpDownload::request(quint64 offset, quint32 length)
{
    // libssh asks from the file's own offset and moves it on: point it at the piece wanted.
    const quint64 keep = file_->offset;
    file_->offset = offset;
    const int id = sftp_async_read_begin(file_, length);
    file_->offset = keep;
    if (id < 0) {
        throwSftpError(session_);
    }
    inFlight_.push_back({static_cast<uint32_t>(id), offset, length});
}

void SftpDownload::fill()
{
    // Up to the size the server gave, many requests at once; past it (a file that grew), one at
    // a time until the end is seen.
    while (!eof_ && static_cast<int>(inFlight_.size()) < kInFlight && (next_ < total_ || inFlight_.empty())) {
        request(next_, kRequest);
        // Moves on by a whole piece whatever the answer will bring, since step asks for missing
        // parts itself. Thus no two requests cover the same bytes.
        next_ += kRequest;
    }
}

// Takes answers in the order of the requests, at least one per call, and returns true once the
// whole file went to the sink. The sink can get pieces out of order, as the rest of a short read
// joins the back of the queue. If kRequest were 100, a file announced with 300 bytes but cut to
// 250 would answer 100, 100 and 50, then 0 for the request at 250: total_ drops to 250, which
// equals done_.
bool SftpDownload::step(const SftpStepBudget& budget)
{
    const auto started = Clock::now();
    quint64 moved = 0;
    fill();
    while (!inFlight_.empty()) {
        const Request r = inFlight_.front();
        inFlight_.pop_front();
        // libssh answers every read after the first end-of-file with 0 without reading it; each
        // answer is wanted, as one past a short read may still carry data.
        file_->eof = 0;
        const int n = sftp_async_read(file_, buffer_.data(), r.length, r.id);
        if (n < 0) {
            throwSftpError(session_);
        }
        // The first end-of-file stops new requests, but those in flight are still read. Several
        // may answer 0, and the lowest offset counts.
        if (n == 0) {
            eof_ = true;
            total_ = std::min(total_, r.offset);
        } else {
            sink_(r.offset, buffer_.data(), static_cast<quint64>(n));
            done_ += static_cast<quint64>(n);
            moved += static_cast<quint64>(n);
            // A server may give less than asked even before the end of the file. The answer for
            // the rest shows which it was: more data, or 0.
            if (static_cast<quint32>(n) < r.length) {
                request(r.offset + n, r.length - static_cast<quint32>(n));
            }
            // Raises the size for a file that grew. Data beyond an offset that answered 0 raises
            // it too, so a hole leaves done_ below total_ and fails the check at the end.
            total_ = std::max(total_, r.offset + static_cast<quint64>(n));
        }
        fill();
        if (spent(budget, moved, started)) {
            break;
        }
    }
    // fill keeps at least one request open until the end is seen, so an empty queue means it was.
    // Otherwise the budget ran out and the next call goes on from here.
    if (!inFlight_.empty()) {
        return false;
    }
    // Every answer is in: the file ended where the first end-of-file was seen, and every byte
    // before it came (the pieces never overlap).
    if (done_ != total_) {
        throw SshChannelException(ChannelError::sftpFailed,
                                  QStringLiteral("sftp read ended at %1 of %2 bytes").arg(done_).arg(total_));
    }
    return true;
}

// --- upload ---

SftpUpload::SftpUpload(sftp_session session, const QString& path, quint32 permissions, quint64 total, Source source,
                       bool exclusive)
    : session_(session), source_(std::move(source)), total_(total)
{
    // An exclusive open fails when the name exists and leaves that file alone; otherwise an
    // existing file is emptied.
    const int flags = O_WRONLY | O_CREAT | (exclusive ? O_EXCL : O_TRUNC);
    file_ = sftp_open(session_, path.toUtf8().constData(), flags, permissions);
    if (!file_) {
        throwSftpError(session_);
    }
}

SftpUpload::~SftpUpload()
{
    close();
}

void SftpUpload::close()
{
    if (file_) {
        // After a failed link this only frees the file; the client itself is freed after a
        // failure, as writes of ours may still be unanswered.
        sftp_close(file_);
        file_ = nullptr;
    }
}

// Sends one write without awaiting its answer. The data is read straight into its place behind the
// header. A source that gives less than asked makes a shorter packet, and the next offset follows
// the bytes really read; 0 means its end.
void SftpUpload::send()
{
    const auto handleLength = static_cast<quint32>(ssh_string_len(file_->handle));
    // Length, type, id, handle length, handle, offset and data length. A 4-byte handle makes 29
    // bytes, and with 100 bytes of data the length field holds 29 - 4 + 100 = 125.
    const qsizetype header = 4 + 1 + 4 + 4 + handleLength + 8 + 4;
    if (packet_.size() < header + qsizetype(kRequest)) {
        packet_.resize(header + qsizetype(kRequest));
    }
    char* p = packet_.data();
    const qint64 got = source_(sent_, p + header, kRequest);
    if (got < 0) {
        throw SshChannelException(ChannelError::sftpFailed, QStringLiteral("could not read the file to upload"));
    }
    if (got == 0) {
        sourceEnded_ = true;
        return;
    }
    const uint32_t id = ++session_->id_counter;
    putU32(p, static_cast<quint32>(header - 4 + got));
    p[4] = kFxpWrite;
    putU32(p + 5, id);
    putU32(p + 9, handleLength);
    memcpy(p + 13, ssh_string_data(file_->handle), handleLength);
    qToBigEndian<quint64>(sent_, p + 13 + handleLength);
    putU32(p + 21 + handleLength, static_cast<quint32>(got));
    writePacket(p, header + got);
    inFlight_.emplace(id, static_cast<quint32>(got));
    sent_ += static_cast<quint64>(got);
}

void SftpUpload::writePacket(const char* p, qsizetype length)
{
    // Waits for the server's window as needed; its answers meanwhile wait in the channel.
    writeAll(session_, p, length);
}

namespace {

// Stays in the target's folder, so that the rename does not cross file systems: /srv/a.txt gives
// /srv/.a.txt., a random number and .old. Without a slash lastIndexOf is -1, and the whole path is
// the name.
QString asideNameFor(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return path.left(slash + 1) + QLatin1Char('.') + path.mid(slash + 1) + QLatin1Char('.')
           + QString::number(QRandomGenerator::global()->generate64(), 36) + QStringLiteral(".old");
}

} // namespace

// Tries the posix rename, then a plain one if the target name is free; else it moves the old file
// aside, renames, and removes the old one. keepFrom is set only when the new file did not get the
// name and the old one could not be put back. The caller must then leave from in place.
void SftpUpload::renameOver(const QString& from, const QString& to, bool& keepFrom)
{
    if (sftp_extension_supported(session_, "posix-rename@openssh.com", "1")) {
        try {
            sftpPosixRename(session_, from, to);
            return;
        } catch (const SftpStatusException& e) {
            // A server told to deny the request (or not knowing it) may still do a plain rename.
            if (e.status() != SSH_FX_PERMISSION_DENIED && e.status() != SSH_FX_OP_UNSUPPORTED) {
                throw;
            }
        }
    }
    // A plain SFTP rename refuses an existing target. The old file is moved aside rather than
    // removed, so that until the new one has the name one of them always holds it.
    const QByteArray target = to.toUtf8();
    // lstat looks at the name itself, so a link counts as existing even when its target is gone.
    // With no attributes or a directory nothing is moved aside, and the server decides on the
    // plain rename.
    sftp_attributes existing = sftp_lstat(session_, target.constData());
    const bool moveAside = existing && existing->type != SSH_FILEXFER_TYPE_DIRECTORY;
    sftp_attributes_free(existing);
    if (!moveAside) {
        if (sftp_rename(session_, from.toUtf8().constData(), target.constData()) != 0) {
            throwSftpError(session_, QStringLiteral("rename"));
        }
        return;
    }
    const QString aside = asideNameFor(to);
    const QByteArray asideBytes = aside.toUtf8();
    if (sftp_rename(session_, target.constData(), asideBytes.constData()) != 0) {
        throwSftpError(session_, QStringLiteral("rename"));
    }
    if (sftp_rename(session_, from.toUtf8().constData(), target.constData()) != 0) {
        // The error is captured before the next call on the session replaces it, and thrown once
        // the old file has its name back.
        std::exception_ptr failure;
        try {
            throwSftpError(session_, QStringLiteral("rename"));
        } catch (...) {
            failure = std::current_exception();
        }
        if (sftp_rename(session_, asideBytes.constData(), target.constData()) != 0) {
            // Neither file may go now: the new one stays under its temporary name.
            keepFrom = true;
            throw SshChannelException(ChannelError::sftpFailed,
                                      QStringLiteral("rename: %1 could not be replaced; the old file is kept as %2, "
                                                     "the new one as %3")
                                          .arg(to, aside, from));
        }
        std::rethrow_exception(failure);
    }
    // Best effort: a leftover copy of the old file is harmless.
    sftp_unlink(session_, asideBytes.constData());
}

// Reads at most one chunk and handles each whole answer in it. Answers can be cut anywhere, so the
// bytes of an unfinished one stay in inbox_ for the next call. With wait it blocks until something
// comes; without, it returns when there is nothing.
void SftpUpload::receive(bool wait)
{
    char chunk[4096];
    const int n = wait ? ssh_channel_read(session_->channel, chunk, sizeof chunk, 0)
                       : ssh_channel_read_nonblocking(session_->channel, chunk, sizeof chunk, 0);
    if (n < 0 || (wait && n == 0 && ssh_channel_is_eof(session_->channel))) {
        throwSftpError(session_, QStringLiteral("write"));
    }
    inbox_.append(chunk, n);
    while (inbox_.size() >= 4) {
        const auto* p = reinterpret_cast<const uchar*>(inbox_.constData());
        const quint32 length = qFromBigEndian<quint32>(p);
        if (length < 9 || length > kMaxAnswer) {
            throw SshChannelException(ChannelError::sftpFailed, QStringLiteral("malformed sftp answer"));
        }
        if (inbox_.size() < qsizetype(4 + length)) {
            break;
        }
        const uchar type = p[4];
        const quint32 id = qFromBigEndian<quint32>(p + 5);
        const auto it = inFlight_.find(id);
        // A server may answer in any order, so answers are matched by id and not by position.
        if (type != kFxpStatus || it == inFlight_.end() || length < 13) {
            throw SshChannelException(ChannelError::sftpFailed, QStringLiteral("unexpected sftp answer"));
        }
        const quint32 code = qFromBigEndian<quint32>(p + 9);
        // Only the first refusal is kept. Its text starts with fixed words and so is never empty,
        // which is what step tests.
        if (code != kFxOk && refused_.isEmpty()) {
            QString text;
            if (length >= 17) {
                const quint32 textLength = qFromBigEndian<quint32>(p + 13);
                if (17 + textLength <= length) {
                    text = QString::fromUtf8(reinterpret_cast<const char*>(p + 17), textLength);
                }
            }
            refused_ = QStringLiteral("sftp refused (%1): %2").arg(code).arg(text);
        }
        acked_ += it->second;
        inFlight_.erase(it);
        inbox_.remove(0, 4 + length);
    }
}

// Sends until kInFlight writes are open or the budget is used, then waits for answers, and
// repeats. True means that the source ended and every write was accepted. A refusal is thrown only
// once nothing is in flight, which can be some calls later.
bool SftpUpload::step(const SftpStepBudget& budget)
{

    const auto started = Clock::now();
    // Counting from here makes bytes left in flight by the last call use up this call's budget:
    // with 1000 bytes allowed and 600 in flight, sending stops after about 400 more.
    const quint64 ackedBefore = acked_;
    for (;;) {
        // After a refusal nothing more is sent; the answers still due are read so that the
        // client stays in step.
        while (!sourceEnded_ && refused_.isEmpty() && static_cast<int>(inFlight_.size()) < kInFlight
               && !spent(budget, sent_ - ackedBefore, started)) {
            send();
            receive(false);
        }
        if (inFlight_.empty()) {
            break;
        }
        receive(true);
        if (spent(budget, acked_ - ackedBefore, started)) {
            break;
        }
    }
    if (!refused_.isEmpty() && inFlight_.empty()) {
        throw SshChannelException(ChannelError::sftpFailed, refused_);
    }
    if (!sourceEnded_ || !inFlight_.empty()) {
        return false;
    }
    // The source may have held more or less than was announced; the real count replaces it.
    total_ = acked_;
    return true;
}

} // namespace qm

// --- jobs ---

namespace qm {
namespace {

// Reads errno, so it must be called right after the failure, before another call changes it.
[[noreturn]] void localFailure(const QString& what, const QString& path)
{
    throw SshChannelException(ChannelError::sftpFailed,
                              what + QStringLiteral(" ") + path + QStringLiteral(": ")
                                  + QString::fromLocal8Bit(strerror(errno)));
}

// A local file written under a temporary name next to its final one.
class LocalPartFile {
public:
    // /tmp/a.txt gives the pattern /tmp/.a.txt.XXXXXX.part. The 5 is the length of .part, which
    // mkostemps leaves alone while it replaces the X's. The shared folder keeps the final rename
    // within one file system.
    explicit LocalPartFile(const QString& finalPath) : finalPath_(finalPath)
    {
        const qsizetype slash = finalPath.lastIndexOf(QLatin1Char('/'));
        QByteArray pattern = QFile::encodeName(finalPath.left(slash + 1) + QLatin1Char('.') + finalPath.mid(slash + 1))
                             + ".XXXXXX.part";
        fd_ = ::mkostemps(pattern.data(), 5, O_CLOEXEC);
        if (fd_ < 0) {
            localFailure(QStringLiteral("cannot create"), finalPath);
        }
        partPath_ = pattern;
    }
    ~LocalPartFile()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        if (!committed_) {
            ::unlink(partPath_.constData());
        }
    }
    // Takes an offset because the rest of a short read can arrive after later pieces. pwrite may
    // write only a part, so the loop goes on behind it.
    void write(quint64 offset, const char* data, quint64 size)
    {
        while (size > 0) {
            const ssize_t n = ::pwrite(fd_, data, size, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                localFailure(QStringLiteral("cannot write"), finalPath_);
            }
            data += n;
            offset += static_cast<quint64>(n);
            size -= static_cast<quint64>(n);
        }
    }
    // mkostemps creates the file for its owner alone, so the usual mode is set here: a umask of
    // 022 gives 0644. A failure before the last line leaves committed_ false, and the destructor
    // removes the temporary file. Setting fd_ to -1 keeps it from closing the descriptor twice.
    void commit()
    {
        // On disk before it takes the final name: a crash leaves the old file or the whole new one.
        if (::fdatasync(fd_) != 0 || ::fchmod(fd_, 0666 & ~currentUmask()) != 0) {
            localFailure(QStringLiteral("cannot write"), finalPath_);
        }
        ::close(std::exchange(fd_, -1));
        if (::rename(partPath_.constData(), QFile::encodeName(finalPath_).constData()) != 0) {
            localFailure(QStringLiteral("cannot rename to"), finalPath_);
        }
        committed_ = true;
    }

private:
    static mode_t currentUmask()
    {
        // The umask can be read only by setting it, and it belongs to the whole process, so it is
        // fetched once and put back.
        static const mode_t mask = [] {
            const mode_t m = ::umask(0);
            ::umask(m);
            return m;
        }();
        return mask;
    }

    QString finalPath_;
    QByteArray partPath_;
    int fd_ = -1;
    bool committed_ = false;
};

class DownloadToFile : public SftpJob {
public:
    DownloadToFile(sftp_session session, const QString& remotePath, const QString& localPath)
        : part_(localPath),
          download_(session, remotePath, [this](quint64 offset, const char* data, quint64 size) {
              part_.write(offset, data, size);
          })
    {
    }
    bool step() override { return download_.step(); }
    void finish() override
    {
        download_.close();
        part_.commit();
    }
    quint64 done() const override { return download_.done(); }
    quint64 total() const override { return download_.total(); }

private:
    // Made before download_ and destroyed after it: a local file that cannot be created stops the
    // job before the remote one is opened, and a failed remote open removes the temporary file.
    LocalPartFile part_;
    SftpDownload download_;
};

class DownloadToBytes : public SftpJob {
public:
    DownloadToBytes(sftp_session session, const QString& remotePath, std::shared_ptr<QByteArray> into)
        : into_(std::move(into)),
          download_(session, remotePath, [this](quint64 offset, const char* data, quint64 size) {
              const auto end = static_cast<qsizetype>(offset + size);
              // A later piece can come before an earlier one, so the array grows to the end of
              // each, and finish cuts it to the real size.
              if (into_->size() < end) {
                  into_->resize(end);
              }
              memcpy(into_->data() + offset, data, size);
          })
    {
        into_->reserve(static_cast<qsizetype>(download_.total()));
    }
    bool step() override { return download_.step(); }
    void finish() override
    {
        download_.close();
        into_->resize(static_cast<qsizetype>(download_.total()));
    }
    quint64 done() const override { return download_.done(); }
    quint64 total() const override { return download_.total(); }

private:
    std::shared_ptr<QByteArray> into_;
    SftpDownload download_;
};

// What a replaced file keeps: its permissions (those of a link's target), and its owner and
// group when it is a plain file. Nothing when there is no file yet.
struct KeptAttributes {
    std::optional<quint32> permissions;
    std::optional<std::pair<quint32, quint32>> owner;
};

KeptAttributes keptAttributesOf(sftp_session session, const QString& remotePath)
{
    KeptAttributes kept;
    const QByteArray path = remotePath.toUtf8();
    // stat follows a link to the file it leads to. The mask drops the file type, so 0100644
    // becomes 0644.
    if (sftp_attributes a = sftp_stat(session, path.constData())) {
        kept.permissions = a->permissions & 07777;
        sftp_attributes_free(a);
    }
    if (sftp_attributes a = sftp_lstat(session, path.constData())) {
        if (a->type == SSH_FILEXFER_TYPE_REGULAR && (a->flags & SSH_FILEXFER_ATTR_UIDGID)) {
            kept.owner = std::pair{a->uid, a->gid};
        }
        sftp_attributes_free(a);
    }
    return kept;
}

// Writes to partPath and takes the final name only in finish, so the old file stays whole during
// the transfer. A new file is asked for with 0644, a replaced one with the bits it had at the
// start.
class Upload : public SftpJob {
public:
    Upload(sftp_session session, const QString& remotePath, const QString& partPath, quint64 total,
           SftpUpload::Source source)
        : session_(session), finalPath_(remotePath), partPath_(partPath), kept_(keptAttributesOf(session, remotePath)),
          upload_(std::make_unique<SftpUpload>(session, partPath_, kept_.permissions.value_or(0644), total,
                                               std::move(source)))
    {
    }
    // The reset closes the handle before the part is unlinked. keepPart_ is set by renameOver when
    // the part may be the only file holding the new content.
    ~Upload() override
    {
        if (!committed_) {
            // A link still up gets the partial file removed; a lost one cannot.
            upload_.reset();
            if (ssh_is_connected(session_->session) && !keepPart_) {
                sftp_unlink(session_, partPath_.toUtf8().constData());
            }
        }
    }
    bool step() override { return upload_->step(); }
    // Mode and owner are set on the part, so the target has them from the moment it gets its name.
    // renameOver needs only the session and works after the close.
    void finish() override
    {
        upload_->close();
        const QByteArray part = partPath_.toUtf8();
        // The server's umask applied when the part was created; the old file's bits win. Owner
        // and group only where the server lets this account set them.
        if (kept_.permissions && sftp_chmod(session_, part.constData(), *kept_.permissions) != 0) {
            throwSftpError(session_, QStringLiteral("chmod"));
        }
        if (kept_.owner) {
            sftp_chown(session_, part.constData(), kept_.owner->first, kept_.owner->second);
        }
        upload_->renameOver(partPath_, finalPath_, keepPart_);
        committed_ = true;
    }
    quint64 done() const override { return upload_->done(); }
    quint64 total() const override { return upload_->total(); }

private:
    sftp_session session_;
    QString finalPath_;
    QString partPath_;
    // Must stay declared before upload_, whose construction uses these permissions.
    KeptAttributes kept_;
    std::unique_ptr<SftpUpload> upload_;
    bool committed_ = false;
    bool keepPart_ = false;
};

// A new file written under its own name, opened exclusively: there was nothing there to keep, so
// a failure removes what was written.
class Create : public SftpJob {
public:
    Create(sftp_session session, const QString& path, quint64 total, SftpUpload::Source source)
        : session_(session), path_(path),
          upload_(std::make_unique<SftpUpload>(session, path, 0644, total, std::move(source), true))
    {
    }
    // Runs only if the exclusive open succeeded, so the file removed is one that this job made.
    ~Create() override
    {
        if (!committed_) {
            upload_.reset();
            if (ssh_is_connected(session_->session)) {
                sftp_unlink(session_, path_.toUtf8().constData());
            }
        }
    }
    bool step() override { return upload_->step(); }
    void finish() override
    {
        upload_->close();
        committed_ = true;
    }
    quint64 done() const override { return upload_->done(); }
    quint64 total() const override { return upload_->total(); }

private:
    sftp_session session_;
    QString path_;
    std::unique_ptr<SftpUpload> upload_;
    bool committed_ = false;
};

// The callback holds the bytes itself. Asked for 4 at a time, 10 bytes give 4, 4, 2 and then 0,
// which ends the upload.
SftpUpload::Source bytesSource(QByteArray bytes)
{
    return [bytes](quint64 offset, char* into, qint64 max) {
        const qint64 n = std::min<qint64>(max, bytes.size() - static_cast<qint64>(offset));
        memcpy(into, bytes.constData() + offset, static_cast<size_t>(n));
        return n;
    };
}

class FileSource {
public:
    explicit FileSource(const QString& path) : path_(path)
    {
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
            localFailure(QStringLiteral("cannot read"), path);
        }
        if (!S_ISREG(st.st_mode)) {
            errno = EINVAL;
            localFailure(QStringLiteral("not a file:"), path);
        }
        size_ = static_cast<quint64>(st.st_size);
    }
    ~FileSource()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    quint64 size() const { return size_; }
    // Returns 0 at the end of the file, which tells send to stop. A failure throws and is never
    // returned as a negative count.
    qint64 read(quint64 offset, char* into, qint64 max)
    {
        for (;;) {
            const ssize_t n = ::pread(fd_, into, static_cast<size_t>(max), static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                localFailure(QStringLiteral("cannot read"), path_);
            }
            return n;
        }
    }

private:
    QString path_;
    int fd_ = -1;
    quint64 size_ = 0;
};

} // namespace

std::unique_ptr<SftpJob> sftpDownloadToFile(sftp_session session, const QString& remotePath, const QString& localPath)
{
    return std::make_unique<DownloadToFile>(session, remotePath, localPath);
}

std::unique_ptr<SftpJob> sftpDownloadToBytes(sftp_session session, const QString& remotePath,
                                             std::shared_ptr<QByteArray> into)
{
    return std::make_unique<DownloadToBytes>(session, remotePath, std::move(into));
}

std::unique_ptr<SftpJob> sftpUploadFromFile(sftp_session session, const QString& localPath, const QString& remotePath,
                                            const QString& partPath)
{
    // The callback can be copied but FileSource cannot, so copies share one through the pointer.
    // It is opened first, so an unreadable local file fails before anything is made on the server.
    auto source = std::make_shared<FileSource>(localPath);
    const quint64 total = source->size();
    return std::make_unique<Upload>(session, remotePath, partPath, total, [source](quint64 offset, char* into, qint64 max) {
        return source->read(offset, into, max);
    });
}

std::unique_ptr<SftpJob> sftpUploadBytes(sftp_session session, QByteArray bytes, const QString& remotePath,
                                         const QString& partPath)
{
    const auto total = static_cast<quint64>(bytes.size());
    return std::make_unique<Upload>(session, remotePath, partPath, total, bytesSource(std::move(bytes)));
}

std::unique_ptr<SftpJob> sftpCreateBytes(sftp_session session, QByteArray bytes, const QString& path)
{
    const auto total = static_cast<quint64>(bytes.size());
    return std::make_unique<Create>(session, path, total, bytesSource(std::move(bytes)));
}

// /srv/a.txt gives /srv/.a.txt., a random base-36 number and .part; a bare a.txt gives a name
// without a folder. isSftpPartName matches this form, so the two must change together.
QString sftpPartNameFor(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash >= 0 ? path.left(slash + 1) : QString();
    const QString name = slash >= 0 ? path.mid(slash + 1) : path;
    return folder + QLatin1Char('.') + name + QLatin1Char('.')
           + QString::number(QRandomGenerator::global()->generate64(), 36) + QStringLiteral(".part");
}

// Judges the last path component alone. A 64-bit number has at most 13 digits in base 36, hence
// the limit: /srv/.a.txt.k3x9.part matches, a.part does not.
bool isSftpPartName(const QString& path)
{
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.[0-9a-z]{1,13}\\.part$"));
    return pattern.match(path.section(QLatin1Char('/'), -1)).hasMatch();
}

} // namespace qm
