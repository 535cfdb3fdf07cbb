#pragma once

#include <QByteArray>
#include <QString>

#include <libssh/sftp.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace qm {

// Pipelined SFTP file transfers over one libssh SFTP client. Everything here runs on the I/O
// thread of the connection, one step at a time: a step moves data until its byte or time
// budget is spent and returns, so the connection's other channels are served in between and
// the caller reports progress per step. Failures throw SshChannelException "sftp_failed".
struct SftpStepBudget {
    quint64 bytes = 16 * 1024 * 1024;
    std::chrono::milliseconds time{20};
};

// Reads a remote file with many read requests in flight. Short answers are asked for again
// from where they stopped, so the data has no holes; `sink` gets each piece with its offset
// (pieces can come out of order after a short answer).
class SftpDownload {
public:
    using Sink = std::function<void(quint64 offset, const char* data, quint64 size)>;
    // The server shortens larger requests (OpenSSH's limit is 255 KiB).
    static constexpr quint32 kRequest = 255 * 1024;
    static constexpr int kInFlight = 64;

    // Opens `path` for reading; `sizeHint` is the size reported by the server.
    SftpDownload(sftp_session session, const QString& path, Sink sink);
    ~SftpDownload();
    SftpDownload(const SftpDownload&) = delete;
    SftpDownload& operator=(const SftpDownload&) = delete;

    // True once the whole file has been handed to the sink.
    bool step(const SftpStepBudget& budget = {});
    quint64 done() const { return done_; }
    quint64 total() const { return total_; }
    // Closes the remote file; without it the destructor does.
    void close();

private:
    struct Request {
        uint32_t id;
        quint64 offset;
        quint32 length;
    };
    void request(quint64 offset, quint32 length);
    void fill();

    sftp_session session_;
    sftp_file file_ = nullptr;
    Sink sink_;
    quint64 total_ = 0;
    quint64 next_ = 0;
    quint64 done_ = 0;
    bool eof_ = false;
    std::deque<Request> inFlight_;
    std::vector<char> buffer_;
};

// Writes a remote file with many write requests in flight. libssh 0.10 only writes
// synchronously (one request, then its answer), so this sends SSH_FXP_WRITE requests itself on
// the SFTP client's channel and reads their SSH_FXP_STATUS answers; the client must be one of
// its own (no other request may run on it meanwhile), as libssh would not know these ids.
class SftpUpload {
public:
    // Fills `into` with up to `max` bytes of the source at `offset`; returns how many (0: end).
    using Source = std::function<qint64(quint64 offset, char* into, qint64 max)>;
    // The payload of one write, below the 256 KiB message limit of OpenSSH's server.
    static constexpr quint32 kRequest = 255 * 1024;
    static constexpr int kInFlight = 64;

    // Creates (or truncates) `path` with `permissions`; `exclusive` refuses an existing path.
    SftpUpload(sftp_session session, const QString& path, quint32 permissions, quint64 total, Source source,
               bool exclusive = false);
    ~SftpUpload();
    SftpUpload(const SftpUpload&) = delete;
    SftpUpload& operator=(const SftpUpload&) = delete;

    // True once every byte has been written and acknowledged.
    bool step(const SftpStepBudget& budget = {});
    quint64 done() const { return acked_; }
    quint64 total() const { return total_; }
    void close();
    // Once done: renames `from` over `to`, replacing it in one step where the server can. Where
    // it cannot, the old file is moved aside until `from` has its name and put back when that
    // fails; `keepFrom` turns true when even that failed and `from` must not be removed.
    void renameOver(const QString& from, const QString& to, bool& keepFrom);

private:
    void send();
    void writePacket(const char* p, qsizetype length);
    // Reads answers; with `wait`, blocks until at least one arrived.
    void receive(bool wait);

    sftp_session session_;
    sftp_file file_ = nullptr;
    Source source_;
    quint64 total_ = 0;
    quint64 sent_ = 0;
    quint64 acked_ = 0;
    bool sourceEnded_ = false;
    std::map<uint32_t, quint32> inFlight_; // id → bytes
    QString refused_;
    QByteArray packet_;
    QByteArray inbox_;
};

// One transfer as the I/O worker runs it: steps until done, then `finish` (which makes the
// result visible: the file renamed to its final name). Destroyed unfinished, it leaves nothing
// under the final name.
class SftpJob {
public:
    virtual ~SftpJob() = default;
    virtual bool step() = 0;
    virtual void finish() = 0;
    virtual quint64 done() const = 0;
    virtual quint64 total() const = 0;
};

// Remote file → local file: written under a temporary name in the target folder, then renamed.
std::unique_ptr<SftpJob> sftpDownloadToFile(sftp_session session, const QString& remotePath, const QString& localPath);
// Remote file → `into` (reserved to the file's size up front).
std::unique_ptr<SftpJob> sftpDownloadToBytes(sftp_session session, const QString& remotePath,
                                             std::shared_ptr<QByteArray> into);
// Local file or bytes → remote file: written under the temporary name `partPath` (from
// sftpPartNameFor) in the remote folder, then renamed over the target (keeping the target's
// permissions when it exists).
std::unique_ptr<SftpJob> sftpUploadFromFile(sftp_session session, const QString& localPath, const QString& remotePath,
                                            const QString& partPath);
std::unique_ptr<SftpJob> sftpUploadBytes(sftp_session session, QByteArray bytes, const QString& remotePath,
                                         const QString& partPath);

// `bytes` as the new file `path`, opened exclusively; destroyed unfinished, it removes the file.
std::unique_ptr<SftpJob> sftpCreateBytes(sftp_session session, QByteArray bytes, const QString& path);

// Renames `from` over `to` with the posix-rename@openssh.com extension (the target replaced in
// one step). The client must be one of its own: the request's id is not libssh's.
void sftpPosixRename(sftp_session session, const QString& from, const QString& to);

// The hidden temporary name an upload to `path` is written under: ".<name>.<random>.part" in the
// same folder.
QString sftpPartNameFor(const QString& path);
// Whether `path` names a file of that pattern (and nothing else may be removed as a leftover).
bool isSftpPartName(const QString& path);

// Throws "sftp_failed" with the client's error: SftpStatusException when the server refused.
[[noreturn]] void throwSftpError(sftp_session session, const QString& what = {});

} // namespace qm
