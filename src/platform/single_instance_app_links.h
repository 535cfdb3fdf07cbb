#pragma once

#include "platform/app_links.h"

#include <QStringList>

#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace qm {

// App links and the single-instance hand-off. The first start of the program takes a lock file in
// a private folder under the user's runtime folder and listens on a local socket there that only
// this user can reach; a later start finds the lock taken, passes its deep link (or, without one, a
// request to show the window) over that socket and ends. A copy started with another runtime
// folder is not reached here: the data folder's own lock (`FolderLock`) stops that one.
class SingleInstanceAppLinks : public AppLinks {
    Q_OBJECT
public:
    enum class Outcome {
        primary,     // this process is the instance; links from later starts arrive here
        handedOff,   // a running instance took the link: this process should end
        // An instance holds the lock but did not answer. Starting anyway would put two engines
        // on one data folder: the caller should report it and end.
        unreachable,
    };

    // `runtimeFolder`: where the private folder is made; by default $XDG_RUNTIME_DIR.
    explicit SingleInstanceAppLinks(QString runtimeFolder = defaultRuntimeFolder(), QObject* parent = nullptr);
    ~SingleInstanceAppLinks() override;

    static QString defaultRuntimeFolder();
    // The deep link among command-line arguments (program name excluded): the first "quillmere:",
    // "https:" or "file:" address, or an existing file given by its path.
    static std::optional<QUrl> linkFromArguments(const QStringList& arguments);

    // Takes the instance lock or hands the link of `arguments` to the instance that holds it.
    // Waits at most `patienceMs` for a starting instance to answer.
    QCoro::Task<Outcome> start(QStringList arguments, int patienceMs = 3000);

    QCoro::Task<std::optional<QUrl>> initialLink() override;

    QString folder() const { return folder_; }

Q_SIGNALS:
    // A later start asked for the window (with or without a link).
    void activationRequested();

protected:
    // Links that arrive before anyone listens (the engine is still starting) are kept and given to
    // the first receiver.
    void connectNotify(const QMetaMethod& signal) override;

private:
    void deliver(const QUrl& link);

    bool preparePrivateFolder();
    void listen();
    void serve(QLocalSocket* socket);
    QCoro::Task<bool> handOff(QByteArray message, int patienceMs);

    QString folder_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
    std::optional<QUrl> initial_;
    QList<QUrl> unheard_;
};

} // namespace qm
