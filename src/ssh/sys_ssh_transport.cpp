#include "ssh/sys_ssh_transport.h"

#include <QMetaMethod>
#include <QPointer>

#include "core/log_categories.h"
#include "ssh/async_wait.h"
#include "ssh/relay_socket.h"
#include "ssh/ssh_io_worker.h"

#include <QCoreApplication>
#include <QTcpSocket>
#include <QThread>

#include <mutex>
#include <set>

#include <qcoro/qcorosignal.h>

#include <fcntl.h>
#include <type_traits>
#include <openssl/crypto.h>

namespace qm {
namespace {

// How long the session may take to finish after `close` has been asked for.
constexpr std::chrono::milliseconds kCloseBound{3000};
// At exit, how long each I/O thread still winding down is waited for.
constexpr unsigned long kExitJoinMs = 5000;

// I/O threads told to stop. Each deletes itself (on the UI thread) once it has stopped. Those
// still running when the application object goes are stopped and waited for then, while it still
// exists: once it is gone, Qt delivers no more events to other threads, so a queued stop would
// never arrive and the thread would run on until the process ended.
class RetiringThreads {
public:
    ~RetiringThreads() { joinAll(); }
    void add(QThread* thread)
    {
        {
            const std::lock_guard lock(mutex_);
            threads_.insert(thread);
        }
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) {
            return; // joined by joinAll, from this object's end
        }
        QObject::connect(thread, &QThread::finished, app, [this, thread] {
            {
                const std::lock_guard lock(mutex_);
                if (threads_.erase(thread) == 0) {
                    return;
                }
            }
            thread->wait();
            delete thread;
        });
    }
    // Ends every thread still winding down: the quit is asked for directly (no event needed),
    // and the worker goes on its own thread as the thread finishes.
    void joinAll()
    {
        std::set<QThread*> left;
        {
            const std::lock_guard lock(mutex_);
            left.swap(threads_);
        }
        for (QThread* thread : left) {
            thread->quit();
            if (thread->wait(kExitJoinMs)) {
                delete thread;
            }
        }
    }

private:
    std::mutex mutex_;
    std::set<QThread*> threads_;
};

RetiringThreads& retiringThreads()
{
    static RetiringThreads threads;
    return threads;
}

void joinRetiringThreads()
{
    retiringThreads().joinAll();
}

// Runs once per application object, from its destructor while it still exists.
void joinBeforeApplicationEnds()
{
    static QCoreApplication* registeredFor = nullptr;
    QCoreApplication* app = QCoreApplication::instance();
    if (app && app != registeredFor) {
        registeredFor = app;
        qAddPostRoutine(joinRetiringThreads);
    }
}

std::optional<int> statusOf(qint64 status)
{
    return status >= 0 ? std::optional<int>(static_cast<int>(status)) : std::nullopt;
}

// A stream channel (shell or process) as seen from the UI thread.
class StreamChannel {
public:
    StreamChannel(SysSshTransport* transport, int id) : transport_(transport), id_(id) {}

    template <typename F>
    void post(const char* step, F fn)
    {
        if (transport_ && !done_) {
            SshIoWorker* worker = transport_->worker();
            const int id = id_;
            worker->post(step, [worker, id, fn] { fn(worker, id); });
        }
    }
    void release()
    {
        if (transport_) {
            transport_->unregisterStream(id_);
            post("stream release", [](SshIoWorker* w, int id) { w->channels().closeChannel(id); });
        }
    }

    QPointer<SysSshTransport> transport_;
    int id_;
    bool done_ = false;
    std::optional<int> status_;
};

class SysSshShell : public SshShell {
public:
    SysSshShell(SysSshTransport* transport, int id) : c_(transport, id)
    {
        transport->registerStream(id, {[this](QByteArray bytes, bool) { Q_EMIT output(bytes); },
                                       [this](std::optional<int> status) {
                                           c_.done_ = true;
                                           c_.status_ = status;
                                           Q_EMIT finished(status);
                                       }});
    }
    ~SysSshShell() override { c_.release(); }
    void write(const QByteArray& bytes) override
    {
        c_.post("stream write", [bytes](SshIoWorker* w, int id) { w->channels().writeChannel(id, bytes); });
    }
    void resize(int columns, int rows) override
    {
        c_.post("pty resize", [columns, rows](SshIoWorker* w, int id) { w->channels().resizePty(id, columns, rows); });
    }
    void close() override
    {
        c_.post("stream close", [](SshIoWorker* w, int id) { w->channels().closeChannel(id); });
    }
    bool isDone() const override { return c_.done_; }
    std::optional<int> exitStatus() const override { return c_.status_; }

    StreamChannel c_;
};

class SysSshProcess : public SshProcess {
public:
    SysSshProcess(SysSshTransport* transport, int id) : c_(transport, id)
    {
        transport->registerStream(id, {[this](QByteArray bytes, bool isStderr) {
                                           if (!released_) {
                                               held_.push_back({bytes, isStderr});
                                           } else if (isStderr) {
                                               Q_EMIT stderrData(bytes);
                                           } else {
                                               Q_EMIT stdoutData(bytes);
                                           }
                                       },
                                       [this](std::optional<int> status) {
                                           c_.done_ = true;
                                           c_.status_ = status;
                                           if (!released_) {
                                               heldEnd_ = true;
                                               return;
                                           }
                                           Q_EMIT finished(status);
                                       }});
    }
    ~SysSshProcess() override { c_.release(); }
    void write(const QByteArray& bytes) override
    {
        c_.post("stream write", [bytes](SshIoWorker* w, int id) { w->channels().writeChannel(id, bytes); });
    }
    void closeStdin() override
    {
        c_.post("stdin close", [](SshIoWorker* w, int id) { w->channels().closeStdin(id); });
    }
    void kill() override
    {
        c_.post("process kill", [](SshIoWorker* w, int id) { w->channels().closeChannel(id); });
    }
    bool isDone() const override { return c_.done_; }
    std::optional<int> exitStatus() const override { return c_.status_; }

    StreamChannel c_;

protected:
    // A fast command's output can arrive before the caller of `openProcess` got the process and
    // connected to it: the signals that come before the first listener are held and sent a turn
    // later (`isDone` and `exitStatus` are current throughout).
    void connectNotify(const QMetaMethod& signal) override
    {
        if (listening_ || (signal != QMetaMethod::fromSignal(&SshProcess::stdoutData)
                           && signal != QMetaMethod::fromSignal(&SshProcess::stderrData)
                           && signal != QMetaMethod::fromSignal(&SshProcess::finished))) {
            return;
        }
        listening_ = true;
        QMetaObject::invokeMethod(this, [this] {
            released_ = true;
            for (const auto& [bytes, isStderr] : std::exchange(held_, {})) {
                Q_EMIT(isStderr ? stderrData(bytes) : stdoutData(bytes));
            }
            if (std::exchange(heldEnd_, false)) {
                Q_EMIT finished(c_.status_);
            }
        }, Qt::QueuedConnection);
    }

private:
    bool listening_ = false;
    bool released_ = false;
    std::vector<std::pair<QByteArray, bool>> held_;
    bool heldEnd_ = false;
};

class SysForwardHandle : public ForwardHandle {
public:
    SysForwardHandle(SysSshTransport* transport, int id, int port) : transport_(transport), id_(id), port_(port) {}
    ~SysForwardHandle() override { close(); }
    int boundPort() const override { return port_; }
    void close() override
    {
        if (transport_ && !closed_) {
            closed_ = true;
            SshIoWorker* worker = transport_->worker();
            const int id = id_;
            worker->post("forward close", [worker, id] { worker->forwards().close(id); });
        }
    }

private:
    QPointer<SysSshTransport> transport_;
    int id_;
    int port_;
    bool closed_ = false;
};

// Partial files of uploads cut off with their link, by account ("user@address:port"); the next
// connection to that account removes them. Only touched on the UI thread.
QHash<QString, QStringList>& leftoverParts()
{
    static QHash<QString, QStringList> parts;
    return parts;
}

void noteLeftoverPart(const QString& account, const QString& part)
{
    if (isSftpPartName(part) && !leftoverParts()[account].contains(part)) {
        leftoverParts()[account].append(part);
    }
}

// Best effort: a removal that fails is not retried; a connection that fails first keeps the list.
QCoro::Task<> removeLeftoverParts(SshIoWorker* worker, int id, QString account)
{
    const QStringList parts = leftoverParts().take(account);
    if (parts.isEmpty()) {
        co_return;
    }
    const std::function<void()> job = [worker, id, parts] {
        worker->sftp().open(id);
        sftp_session session = worker->sftp().client(id);
        for (const QString& part : parts) {
            sftp_unlink(session, part.toUtf8().constData());
        }
        worker->sftp().close(id);
    };
    const QFuture<void> removed = worker->call<void>(job);
    try {
        co_await awaitFuture(removed);
    } catch (const std::exception&) {
        for (const QString& part : parts) {
            noteLeftoverPart(account, part);
        }
    }
}

SftpClientEntry entryOf(sftp_attributes a, const QString& name)
{
    SftpClientEntry e;
    e.name = name;
    e.flags = a->flags;
    e.size = a->size;
    e.mode = a->permissions;
    e.permissions = a->permissions & 07777;
    e.isDirectory = a->type == SSH_FILEXFER_TYPE_DIRECTORY;
    e.isSymlink = a->type == SSH_FILEXFER_TYPE_SYMLINK;
    e.modifiedSeconds = a->mtime;
    e.uid = a->uid;
    e.gid = a->gid;
    e.owner = a->owner ? QString::fromUtf8(a->owner) : QString();
    e.group = a->group ? QString::fromUtf8(a->group) : QString();
    return e;
}

class SysSftpClient : public SftpClient {
public:
    using Make = std::function<std::unique_ptr<SftpJob>(sftp_session)>;

    SysSftpClient(SysSshTransport* transport, int id) : transport_(transport), id_(id) {}
    ~SysSftpClient() override
    {
        *alive_ = false;
        close();
    }

    // Runs one SFTP request on the I/O thread; a failed request throws "sftp_failed".
    template <typename T>
    QCoro::Task<T> run(std::function<T(sftp_session)> fn)
    {
        if (!transport_ || closed_) {
            throw SshChannelException(ChannelError::sftpFailed, QStringLiteral("sftp closed"));
        }
        SshIoWorker* worker = transport_->worker();
        const int id = id_;
        const std::function<T()> job = [worker, id, fn] { return fn(worker->sftp().client(id)); };
        const QFuture<T> future = worker->call<T>(job);
        if constexpr (std::is_void_v<T>) {
            co_await awaitFuture(future);
        } else {
            T value = co_await awaitFuture(future);
            co_return value;
        }
    }
    [[noreturn]] static void failed(sftp_session s) { throwSftpError(s); }
    static QByteArray bytes(const QString& path) { return path.toUtf8(); }

    QCoro::Task<QString> realPath(QString path) override
    {
        const std::function<QString(sftp_session)> op = [path](sftp_session s) {
            char* real = sftp_canonicalize_path(s, bytes(path).constData());
            if (!real) {
                failed(s);
            }
            const QString out = QString::fromUtf8(real);
            ssh_string_free_char(real);
            return out;
        };
        QString real = co_await run<QString>(op);
        co_return real;
    }
    QCoro::Task<QString> home() override
    {
        if (home_.isEmpty()) {
            const std::function<QString(sftp_session)> op = [](sftp_session s) {
                char* path = sftp_canonicalize_path(s, ".");
                if (!path) {
                    failed(s);
                }
                const QString out = QString::fromUtf8(path);
                ssh_string_free_char(path);
                return out;
            };
            const std::shared_ptr<bool> alive = alive_;
            const QString found = co_await run<QString>(op);
            if (!*alive) {
                co_return found; // the client went meanwhile: nothing of it is left to cache in
            }
            home_ = found;
        }
        // A copy: returning the member itself would move the cached path out of it.
        const QString home = home_;
        co_return home;
    }
    QCoro::Task<std::vector<SftpClientEntry>> list(QString path) override
    {
        const std::function<std::vector<SftpClientEntry>(sftp_session)> op = [path](sftp_session s) {
            sftp_dir dir = sftp_opendir(s, bytes(path).constData());
            if (!dir) {
                failed(s);
            }
            std::vector<SftpClientEntry> entries;
            while (sftp_attributes a = sftp_readdir(s, dir)) {
                const QString name = QString::fromUtf8(a->name);
                if (name != QStringLiteral(".") && name != QStringLiteral("..")) {
                    entries.push_back(entryOf(a, name));
                }
                sftp_attributes_free(a);
            }
            const bool complete = sftp_dir_eof(dir);
            sftp_closedir(dir);
            if (!complete) {
                failed(s);
            }
            return entries;
        };
        std::vector<SftpClientEntry> entries = co_await run<std::vector<SftpClientEntry>>(op);
        co_return entries;
    }
    QCoro::Task<SftpClientEntry> stat(QString path) override
    {
        SftpClientEntry entry = co_await attributes(path, true);
        co_return entry;
    }
    QCoro::Task<SftpClientEntry> lstat(QString path) override
    {
        SftpClientEntry entry = co_await attributes(path, false);
        co_return entry;
    }
    QCoro::Task<SftpClientEntry> attributes(QString path, bool follow)
    {
        const std::function<SftpClientEntry(sftp_session)> op = [path, follow](sftp_session s) {
            sftp_attributes a = follow ? sftp_stat(s, bytes(path).constData()) : sftp_lstat(s, bytes(path).constData());
            if (!a) {
                failed(s);
            }
            SftpClientEntry e = entryOf(a, path.section(QLatin1Char('/'), -1));
            sftp_attributes_free(a);
            return e;
        };
        SftpClientEntry entry = co_await run<SftpClientEntry>(op);
        co_return entry;
    }
    QCoro::Task<void> simple(std::function<int(sftp_session)> fn)
    {
        const std::function<void(sftp_session)> op = [fn](sftp_session s) {
            if (fn(s) != 0) {
                failed(s);
            }
        };
        co_await run<void>(op);
    }
    QCoro::Task<void> mkdir(QString path, quint32 permissions) override
    {
        const std::function<int(sftp_session)> op = [=](sftp_session s) { return sftp_mkdir(s, bytes(path).constData(), permissions); };
        co_await simple(op);
    }
    // Where the server offers it, the target is replaced in one step (a plain SFTP rename refuses
    // an existing one). That request's id is not libssh's, so it runs on a client of its own.
    QCoro::Task<void> rename(QString from, QString to) override
    {
        if (!transport_ || closed_) {
            throw SshChannelException(ChannelError::sftpFailed, QStringLiteral("sftp closed"));
        }
        SshIoWorker* worker = transport_->worker();
        const int id = id_;
        const int own = transport_->nextId();
        const std::function<void()> job = [worker, id, own, from, to] {
            sftp_session s = worker->sftp().client(id);
            if (!sftp_extension_supported(s, "posix-rename@openssh.com", "1")) {
                if (sftp_rename(s, bytes(from).constData(), bytes(to).constData()) != 0) {
                    failed(s);
                }
                return;
            }
            worker->sftp().open(own);
            try {
                sftpPosixRename(worker->sftp().client(own), from, to);
            } catch (...) {
                worker->sftp().close(own);
                throw;
            }
            worker->sftp().close(own);
        };
        const QFuture<void> done = worker->call<void>(job);
        co_await awaitFuture(done);
    }
    QCoro::Task<void> renameNoReplace(QString from, QString to) override
    {
        const std::function<int(sftp_session)> op = [=](sftp_session s) {
            return sftp_rename(s, bytes(from).constData(), bytes(to).constData());
        };
        co_await simple(op);
    }
    QCoro::Task<void> removeFile(QString path) override
    {
        const std::function<int(sftp_session)> op = [=](sftp_session s) { return sftp_unlink(s, bytes(path).constData()); };
        co_await simple(op);
    }
    QCoro::Task<void> removeDirectory(QString path) override
    {
        const std::function<int(sftp_session)> op = [=](sftp_session s) { return sftp_rmdir(s, bytes(path).constData()); };
        co_await simple(op);
    }
    QCoro::Task<void> chmod(QString path, quint32 permissions) override
    {
        const std::function<int(sftp_session)> op = [=](sftp_session s) { return sftp_chmod(s, bytes(path).constData(), permissions); };
        co_await simple(op);
    }
    QCoro::Task<void> chown(QString path, int uid, int gid) override
    {
        const std::function<int(sftp_session)> op = [=](sftp_session s) { return sftp_chown(s, bytes(path).constData(), uid, gid); };
        co_await simple(op);
    }

    QCoro::Task<QByteArray> download(QString path, Progress progress) override
    {
        auto bytes = std::make_shared<QByteArray>();
        const Make make = [path, bytes](sftp_session s) { return sftpDownloadToBytes(s, path, bytes); };
        co_await transfer(make, progress);
        QByteArray out = std::move(*bytes);
        co_return out;
    }
    QCoro::Task<void> upload(QString path, QByteArray data, Progress progress) override
    {
        const QString part = sftpPartNameFor(path);
        const Make make = [path, data, part](sftp_session s) { return sftpUploadBytes(s, data, path, part); };
        co_await transfer(make, progress, part);
    }
    QCoro::Task<void> create(QString path, QByteArray data) override
    {
        const Make make = [path, data](sftp_session s) { return sftpCreateBytes(s, data, path); };
        co_await transfer(make, {}, path);
    }
    QCoro::Task<void> downloadToFile(QString remotePath, QString localPath, Progress progress) override
    {
        const Make make = [=](sftp_session s) { return sftpDownloadToFile(s, remotePath, localPath); };
        co_await transfer(make, progress);
    }
    QCoro::Task<void> uploadFromFile(QString localPath, QString remotePath, Progress progress) override
    {
        const QString part = sftpPartNameFor(remotePath);
        const Make make = [=](sftp_session s) { return sftpUploadFromFile(s, localPath, remotePath, part); };
        co_await transfer(make, progress, part);
    }
    void close() override
    {
        if (transport_ && !closed_) {
            SshIoWorker* worker = transport_->worker();
            const int id = id_;
            const std::set<int> transfers = transfers_;
            worker->post("sftp close", [worker, id, transfers] {
                for (const int transfer : transfers) {
                    worker->sftp().cancelTransfer(transfer);
                }
                worker->sftp().close(id);
            });
        }
        closed_ = true;
    }
    bool isClosed() const override { return closed_ || !transport_ || transport_->isClosed(); }

private:
    // Each transfer runs on an SFTP client of its own: its pipelined writes use request ids that
    // the shared client's other requests must never meet. The client itself may be destroyed
    // while a step runs (its session declared the link dead): after each wait the frame touches
    // only its own copies until `alive` says the client is still there. An upload cut off with
    // its link leaves its partial file `part` behind, removed by the next connection.
    QCoro::Task<void> transfer(Make make, Progress progress, QString part = {})
    {
        if (!transport_ || closed_) {
            throw SshChannelException(ChannelError::sftpFailed, QStringLiteral("sftp closed"));
        }
        const std::shared_ptr<bool> alive = alive_;
        const QPointer<SysSshTransport> transport = transport_;
        const QString account = transport->account();
        SshIoWorker* worker = transport->worker();
        const int id = transport->nextId();
        const std::function<void()> start = [worker, id, make] { worker->sftp().startTransfer(id, make); };
        const QFuture<void> started = worker->call<void>(start);
        transfers_.insert(id); // a close while it starts cancels it too
        bool lost = false;
        try {
            co_await awaitFuture(started);
            for (;;) {
                if (!*alive || !transport || transport->isClosed()) {
                    lost = true;
                    throw SshChannelException(ChannelError::connectionClosed, QStringLiteral("connection lost"));
                }
                if (closed_) {
                    throw SshChannelException(ChannelError::sftpFailed, QStringLiteral("sftp closed"));
                }
                SshIoWorker* current = transport->worker();
                const std::function<SftpStep()> step = [current, id] { return current->sftp().transferStep(id); };
                const QFuture<SftpStep> stepped = current->call<SftpStep>(step);
                const SftpStep done = co_await awaitFuture(stepped);
                if (!*alive) {
                    lost = true;
                    throw SshChannelException(ChannelError::connectionClosed, QStringLiteral("connection lost"));
                }
                if (progress) {
                    progress(done.done, std::max(done.total, done.done));
                }
                if (done.finished) {
                    break;
                }
            }
        } catch (const SshChannelException& error) {
            lost = lost || error.is(ChannelError::connectionClosed);
            if (*alive) {
                transfers_.erase(id);
            }
            if (lost && !part.isEmpty()) {
                noteLeftoverPart(account, part);
            }
            throw;
        } catch (...) {
            if (*alive) {
                transfers_.erase(id);
            }
            throw;
        }
        transfers_.erase(id);
    }

    QPointer<SysSshTransport> transport_;
    int id_;
    bool closed_ = false;
    QString home_;
    std::set<int> transfers_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace

SshConnectException::SshConnectException(SshConnectFailure failure, std::optional<QString> detail)
    : failure_(failure), detail_(std::move(detail)), what_(toString().toStdString())
{
}

QString SshConnectException::toString() const
{
    return QStringLiteral("SshConnectException(") + enumNameQ(failure_) + QLatin1Char(')');
}

QCoro::Task<std::optional<int>> SshShell::done()
{
    if (!isDone()) {
        const std::chrono::milliseconds forever(-1);
        co_await waitForSignal(this, &SshShell::finished, forever);
    }
    co_return exitStatus();
}

QCoro::Task<std::optional<int>> SshProcess::exitCode()
{
    if (!isDone()) {
        const std::chrono::milliseconds forever(-1);
        co_await waitForSignal(this, &SshProcess::finished, forever);
    }
    co_return exitStatus();
}

// --- transport ---

SysSshTransport::SysSshTransport(std::shared_ptr<SshAgentHandler> agent, std::unique_ptr<WebSocketSshSocket> relay)
    : agent_(std::move(agent)), relay_(std::move(relay))
{
    thread_ = new QThread();
    thread_->setObjectName(QStringLiteral("ssh-io"));
    worker_ = new SshIoWorker();
    worker_->moveToThread(thread_);
    // The worker goes on its own thread when the thread ends, however it was told to end.
    SshIoWorker* worker = worker_;
    QObject::connect(
        thread_, &QThread::finished, thread_,
        [worker] {
            delete worker;
            // Free what OpenSSL keeps for this thread now, while it runs: left to the thread's
            // exit, it would race the end of the process that waits for this thread.
            OPENSSL_thread_stop();
        },
        Qt::DirectConnection);
    joinBeforeApplicationEnds();
    thread_->start();
    SshChannels* channels = &worker_->channels();
    QObject::connect(channels, &SshChannels::streamData, this, [this](int id, QByteArray bytes, bool isStderr) {
        if (const auto it = streams_.find(id); it != streams_.end()) {
            const auto data = it->data;
            data(bytes, isStderr);
        }
        // Taken (or dropped): the worker may read that much more of this stream.
        if (worker_) {
            SshIoWorker* worker = worker_;
            const qint64 size = bytes.size();
            QMetaObject::invokeMethod(worker, [worker, id, size] { worker->ackStream(id, size); }, Qt::QueuedConnection);
        }
    });
    QObject::connect(channels, &SshChannels::streamClosed, this, [this](int id, qint64 status) {
        if (const auto it = streams_.find(id); it != streams_.end()) {
            const auto closed = it->closed;
            streams_.erase(it);
            closed(statusOf(status));
        }
    });
    QObject::connect(worker_, &SshIoWorker::sessionEnded, this, &SysSshTransport::onSessionEnded);
    QObject::connect(channels, &SshChannels::agentRequest, this, [this](int channelId, QByteArray message) {
        // One channel's requests are answered one after another, in order: a request waiting for
        // the user holds back the later ones.
        AgentQueue& queue = agentQueues_[channelId];
        queue.pending.push_back(std::move(message));
        if (!queue.busy) {
            queue.busy = true;
            answerAgent(this, agent_, channelId);
        }
    });
}

QCoro::Task<> SysSshTransport::answerAgent(QPointer<SysSshTransport> self, std::shared_ptr<SshAgentHandler> agent,
                                           int channelId)
{
    while (self) {
        auto it = self->agentQueues_.find(channelId);
        if (it == self->agentQueues_.end() || it->pending.empty()) {
            self->agentQueues_.remove(channelId);
            co_return;
        }
        QByteArray message = std::move(it->pending.front());
        it->pending.pop_front();
        QByteArray reply;
        try {
            if (agent) {
                reply = co_await agent->handleRequest(message);
            }
        } catch (...) {
            // The host hears only SSH_AGENT_FAILURE; why stays in the log.
            logCaughtFailure(lcSsh(), "agent request");
            reply.clear();
        }
        if (reply.isEmpty()) {
            reply = QByteArray(1, char(5)); // SSH_AGENT_FAILURE
        }
        if (self) {
            SshIoWorker* worker = self->worker();
            const std::function<void()> job = [worker, channelId, reply] {
                worker->channels().sendAgentReply(channelId, reply);
            };
            worker->post("agent reply", job);
        }
    }
}

SysSshTransport::~SysSshTransport()
{
    stopThread();
}

void SysSshTransport::stopThread()
{
    if (!thread_) {
        return;
    }
    // Never waits here: shutting the socket ends any call blocked on it, and the thread then
    // deletes its worker and stops; the thread object goes once it has.
    worker_->abortSocket();
    SshIoWorker* worker = worker_;
    QThread* thread = thread_;
    retiringThreads().add(thread);
    // Queued behind the work already asked of the worker, so that runs first.
    QMetaObject::invokeMethod(worker, [thread] { thread->quit(); }, Qt::QueuedConnection);
    thread_ = nullptr;
    worker_ = nullptr;
}

void SysSshTransport::onSessionEnded(const QString& error)
{
    if (closed_) {
        return;
    }
    closed_ = true;
    const auto streams = streams_;
    streams_.clear();
    for (const auto& sink : streams) {
        sink.closed(std::nullopt);
    }
    if (relay_) {
        relay_->close();
    }
    Q_EMIT done(error);
}

QCoro::Task<SshExecResult> SysSshTransport::exec(QString command, std::optional<QString> stdinText,
                                                 std::chrono::milliseconds timeout)
{
    if (closed_) {
        throw SshChannelException(ChannelError::connectionClosed);
    }
    const int id = nextId();
    auto promise = std::make_shared<QPromise<SshExecResult>>();
    QFuture<SshExecResult> result = promise->future();
    promise->start();
    std::optional<QByteArray> input;
    if (stdinText) {
        input = stdinText->toUtf8();
    }
    SshIoWorker* worker = worker_;
    const QPointer<SysSshTransport> self(this);
    const auto started = std::chrono::steady_clock::now();
    const std::function<void()> job = [worker, id, command, input, promise] {
        worker->channels().startExec(id, command, input, promise);
    };
    const QFuture<void> future = worker->call<void>(job);
    co_await awaitFuture(future,
                         timeout, QStringLiteral("exec"));
    const auto left = timeout - std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    try {
        const std::chrono::milliseconds remaining = std::max(left, std::chrono::milliseconds(1));
        SshExecResult answer = co_await awaitFuture(result, remaining, QStringLiteral("exec"));
        co_return answer;
    } catch (const SshTimeoutException&) {
        // A command that outlives its time-out is not left running on the channel (unless the
        // whole connection went away meanwhile).
        if (self && self->worker_) {
            self->worker_->post("exec close after its time-out", [worker, id] { worker->channels().closeChannel(id); });
        }
        throw;
    }
}

QCoro::Task<std::unique_ptr<SshShell>> SysSshTransport::openShell(int columns, std::optional<QString> command, int rows)
{
    if (closed_) {
        throw SshChannelException(ChannelError::connectionClosed);
    }
    const int id = nextId();
    auto shell = std::make_unique<SysSshShell>(this, id);
    SshIoWorker* worker = worker_;
    const std::function<void()> job = [=] { worker->channels().openStream(id, command, true, columns, rows); };
    const QFuture<void> future = worker->call<void>(job);
    co_await awaitFuture(future);
    co_return shell;
}

QCoro::Task<std::unique_ptr<SshProcess>> SysSshTransport::openProcess(QString command)
{
    if (closed_) {
        throw SshChannelException(ChannelError::connectionClosed);
    }
    const int id = nextId();
    auto process = std::make_unique<SysSshProcess>(this, id);
    SshIoWorker* worker = worker_;
    const std::function<void()> job = [=] { worker->channels().openStream(id, command, false, 0, 0); };
    const QFuture<void> future = worker->call<void>(job);
    co_await awaitFuture(future);
    co_return process;
}

QCoro::Task<std::unique_ptr<ForwardHandle>> SysSshTransport::openLocalForward(QString bindAddress, int bindPort,
                                                                              QString destinationAddress,
                                                                              int destinationPort)
{
    const int id = nextId();
    SshIoWorker* worker = worker_;
    const std::function<int()> job =
        [=] { return worker->forwards().openLocal(id, bindAddress, bindPort, destinationAddress, destinationPort); };
    const QFuture<int> future = worker->call<int>(job);
    const int port = co_await awaitFuture(future);
    co_return std::make_unique<SysForwardHandle>(this, id, port);
}

QCoro::Task<std::unique_ptr<ForwardHandle>> SysSshTransport::openRemoteForward(QString bindAddress, int bindPort,
                                                                               QString destinationAddress,
                                                                               int destinationPort)
{
    const int id = nextId();
    SshIoWorker* worker = worker_;
    const std::function<int()> job =
        [=] { return worker->forwards().openRemote(id, bindAddress, bindPort, destinationAddress, destinationPort); };
    const QFuture<int> future = worker->call<int>(job);
    const int port = co_await awaitFuture(future);
    co_return std::make_unique<SysForwardHandle>(this, id, port);
}

QCoro::Task<std::unique_ptr<ForwardHandle>> SysSshTransport::openDynamicForward(QString bindAddress, int bindPort)
{
    const int id = nextId();
    SshIoWorker* worker = worker_;
    const std::function<int()> job = [=] { return worker->forwards().openDynamic(id, bindAddress, bindPort); };
    const QFuture<int> future = worker->call<int>(job);
    const int port = co_await awaitFuture(future);
    co_return std::make_unique<SysForwardHandle>(this, id, port);
}

QCoro::Task<std::unique_ptr<SftpClient>> SysSshTransport::openSftp()
{
    const int id = nextId();
    SshIoWorker* worker = worker_;
    const std::function<void()> job = [=] { worker->sftp().open(id); };
    const QFuture<void> future = worker->call<void>(job);
    co_await awaitFuture(future);
    co_return std::make_unique<SysSftpClient>(this, id);
}

QCoro::Task<void> SysSshTransport::ping(std::chrono::milliseconds timeout)
{
    if (closed_) {
        throw SshChannelException(ChannelError::connectionClosed);
    }
    SshIoWorker* worker = worker_;
    auto answered = std::make_shared<QPromise<void>>();
    const QFuture<void> answer = answered->future();
    answered->start();
    const std::function<void()> job = [worker, answered] { worker->keepalive(answered); };
    const QFuture<void> sent = worker->call<void>(job);
    const auto started = std::chrono::steady_clock::now();
    co_await awaitFuture(sent, timeout, QStringLiteral("ping"));
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    const std::chrono::milliseconds left = std::max(timeout - spent, std::chrono::milliseconds(1));
    co_await awaitFuture(answer, left, QStringLiteral("ping"));
}

QCoro::Task<void> SysSshTransport::close()
{
    if (!worker_) {
        co_return;
    }
    SshIoWorker* worker = worker_;
    const QPointer<SysSshTransport> self(this);
    const std::function<void()> job = [worker] { worker->disconnectSession(); };
    const QFuture<void> future = worker->call<void>(job);
    co_await awaitFuture(future, kCloseBound, QStringLiteral("close"));
    if (self) {
        self->onSessionEnded(QString());
    }
}

void SysSshTransport::destroy()
{
    if (worker_) {
        worker_->abortSocket();
        SshIoWorker* worker = worker_;
        worker->post("disconnect", [worker] { worker->disconnectSession(); });
    }
    if (relay_) {
        relay_->destroy();
    }
    onSessionEnded(QString());
}

// --- connector ---

SysSshConnector::SysSshConnector(std::shared_ptr<RelayDialer> relayDialer) : relayDialer_(std::move(relayDialer))
{
    ssh_init();
}

QCoro::Task<std::unique_ptr<SshTransport>> SysSshConnector::connect(SshCredentials credentials, SshEndpoint endpoint,
                                                                    std::chrono::milliseconds timeout,
                                                                    HostKeyCheck hostKeyCheck,
                                                                    std::shared_ptr<SshAgentHandler> agent,
                                                                    StageReport onStage)
{
    const auto stage = [onStage](ConnectStage s) {
        if (onStage) {
            onStage(s);
        }
    };
    std::unique_ptr<WebSocketSshSocket> relay;
    if (RelayPaths::isRelay(endpoint.address)) {
        const auto deviceId = RelayPaths::deviceIdOf(endpoint.address);
        if (!deviceId || !relayDialer_) {
            throw SshConnectException(SshConnectFailure::unreachable, QStringLiteral("relay unavailable"));
        }
        stage(ConnectStage::openingRelay);
        relay = co_await relayDialer_->dial(*deviceId, timeout);
    }

    SshIoWorker::ConnectParams params;
    // A host stored as "[v6]" is dialled by its address.
    params.address = unbracketedAddress(endpoint.address);
    params.port = endpoint.port;
    params.username = endpoint.username;
    params.timeout = timeout;
    params.credentials = std::move(credentials);
    params.agentForwarding = agent != nullptr;
    if (relay) {
        params.socketFd = relay->takeSshFd();
    }
    WebSocketSshSocket* relaySocket = relay.get();
    std::unique_ptr<SysSshTransport> transport(new SysSshTransport(agent, std::move(relay)));
    transport->timeout_ = timeout;
    transport->account_ = endpoint.username + QLatin1Char('@') + endpoint.address + QLatin1Char(':')
                          + QString::number(endpoint.port);
    QPointer<SysSshTransport> context = transport.get();
    SshIoWorker* worker = transport->worker();

    // Both run on the UI thread, posted by the worker.
    auto stageFromWorker = [context, stage](ConnectStage s) {
        QMetaObject::invokeMethod(context.data(), [context, stage, s] {
            if (context) {
                stage(s);
            }
        }, Qt::QueuedConnection);
    };
    // An error of the check itself (its pin could not be written) is the connect's error.
    auto checkError = std::make_shared<std::exception_ptr>();
    auto askHostKey = [context, hostKeyCheck, checkError](QString keyType, QString fingerprint,
                                                          std::shared_ptr<std::promise<bool>> answer) {
        QMetaObject::invokeMethod(context.data(), [hostKeyCheck, keyType, fingerprint, answer, checkError] {
            [](HostKeyCheck check, QString type, QString print, std::shared_ptr<std::promise<bool>> out,
               std::shared_ptr<std::exception_ptr> error) -> QCoro::Task<> {
                bool accepted = false;
                try {
                    if (check) {
                        accepted = co_await check(type, print);
                    }
                } catch (...) {
                    *error = std::current_exception();
                    accepted = false;
                }
                out->set_value(accepted);
            }(hostKeyCheck, keyType, fingerprint, answer, checkError);
        }, Qt::QueuedConnection);
    };

    std::optional<SshConnectException> failure;
    try {
        const std::function<void()> job = [worker, params, askHostKey, stageFromWorker] {
            worker->connectSession(params, askHostKey, stageFromWorker);
        };
        const QFuture<void> future = worker->call<void>(job);
        co_await awaitFuture(future,
                             2 * timeout + std::chrono::milliseconds(500), QStringLiteral("handshake"));
    } catch (const SshConnectException& e) {
        failure = e;
    } catch (const SshTimeoutException&) {
        failure = SshConnectException(SshConnectFailure::timeout, QStringLiteral("handshake"));
    } catch (const std::exception& e) {
        failure = SshConnectException(SshConnectFailure::other, QString::fromUtf8(e.what()));
    }
    if (failure) {
        worker->abortSocket();
        if (*checkError) {
            std::rethrow_exception(*checkError);
        }
        // A relay that closed with one of its own codes says more than the SSH failure does.
        if (relaySocket && failure->failure() != SshConnectFailure::authFailed
            && failure->failure() != SshConnectFailure::hostKeyRejected) {
            try {
                co_await relaySocket->waitDone(std::chrono::milliseconds(1000));
            } catch (...) {
                // Without the relay's own close code the SSH failure is reported as it is.
                logCaughtFailure(lcSsh(), "waiting for the relay's close");
            }
            if (relaySocket->closeCode().value_or(0) >= 4000) {
                failure = SshConnectException(SshConnectFailure::unreachable,
                                              QStringLiteral("relay close ") + QString::number(*relaySocket->closeCode()));
            }
        }
        throw *failure;
    }
    removeLeftoverParts(worker, transport->nextId(), transport->account_);
    co_return transport;
}

QCoro::Task<void> SysSshConnector::reach(SshEndpoint endpoint, std::chrono::milliseconds timeout)
{
    if (RelayPaths::isRelay(endpoint.address)) {
        if (!RelayPaths::deviceIdOf(endpoint.address)) {
            throw SshConnectException(SshConnectFailure::unreachable, QStringLiteral("relay unavailable"));
        }
        co_return;
    }
    QTcpSocket socket;
    socket.connectToHost(unbracketedAddress(endpoint.address), static_cast<quint16>(endpoint.port));
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (socket.state() != QAbstractSocket::ConnectedState && socket.state() != QAbstractSocket::UnconnectedState) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            socket.abort();
            throw SshConnectException(SshConnectFailure::timeout, QStringLiteral("tcp preflight"));
        }
        const std::chrono::milliseconds step = std::min(left, std::chrono::milliseconds(100));
        co_await waitForSignal(&socket, &QAbstractSocket::stateChanged, step);
    }
    if (socket.state() == QAbstractSocket::ConnectedState) {
        socket.abort();
        co_return;
    }
    throw SshConnectException(SshConnectFailure::unreachable, socket.errorString());
}

} // namespace qm
