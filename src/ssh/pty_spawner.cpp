#include "ssh/pty_spawner.h"

#include "core/async_wait.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcessEnvironment>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace qm {

using namespace std::chrono_literals;

namespace {

// How often a running process is checked for its end: a shell whose children still hold the
// terminal open gives no end-of-file when it exits.
constexpr auto kReapInterval = 50ms;

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

// --- LocalShell

QString LocalShell::realHome(const QMap<QString, QString>& environment)
{
    if (const QString home = environment.value(QStringLiteral("HOME")); !home.isEmpty()) {
        return home;
    }
    return environment.value(QStringLiteral("USERPROFILE"));
}

std::optional<QString> LocalShell::passwdShellOfCurrentUser()
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr
        || found->pw_shell == nullptr || *found->pw_shell == '\0') {
        return std::nullopt;
    }
    return QString::fromLocal8Bit(found->pw_shell);
}

LocalShell LocalShell::resolve(QMap<QString, QString> environment, const QString& home,
                               std::optional<QString> passwdShell)
{
    LocalShell shell;
    if (!home.isEmpty()) {
        environment.insert(QStringLiteral("HOME"), home);
    }
    environment.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
    environment.insert(QStringLiteral("COLORTERM"), QStringLiteral("truecolor"));
    environment.insert(QStringLiteral("TERM_PROGRAM"), QStringLiteral("Quillmere"));
    if (!environment.contains(QStringLiteral("LANG"))) {
        environment.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    }
    QString executable = environment.value(QStringLiteral("SHELL")).trimmed();
    if (executable.isEmpty()) {
        executable = passwdShell.value_or(QString()).trimmed();
    }
    if (executable.isEmpty()) {
        executable = QStringLiteral("/bin/sh");
    }
    shell.executable = executable;
    shell.login = true;
    shell.environment = std::move(environment);
    if (!home.isEmpty()) {
        shell.home = home;
    }
    return shell;
}

PtyException::PtyException(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}

// --- PtyProcess

PtyProcess::PtyProcess(qint64 pid, int masterFd) : pid_(pid), masterFd_(masterFd)
{
    readNotifier_ = new QSocketNotifier(masterFd_, QSocketNotifier::Read, this);
    connect(readNotifier_, &QSocketNotifier::activated, this, [this] { readAvailable(); });
    writeNotifier_ = new QSocketNotifier(masterFd_, QSocketNotifier::Write, this);
    writeNotifier_->setEnabled(false);
    connect(writeNotifier_, &QSocketNotifier::activated, this, [this] { flushWrites(); });
    reaper_ = new QTimer(this);
    reaper_->setInterval(kReapInterval);
    connect(reaper_, &QTimer::timeout, this, [this] { checkExit(); });
    reaper_->start();
}

PtyProcess::~PtyProcess()
{
    if (!exited_ && pid_ > 0) {
        // Nobody waits any more: end it now and reap it so that no zombie stays behind.
        ::kill(pid_t(pid_), SIGKILL);
        int status = 0;
        ::waitpid(pid_t(pid_), &status, 0);
    }
    closeMaster();
}

void PtyProcess::closeMaster()
{
    if (readNotifier_) {
        readNotifier_->setEnabled(false);
    }
    if (writeNotifier_) {
        writeNotifier_->setEnabled(false);
    }
    if (masterFd_ >= 0) {
        ::close(masterFd_);
        masterFd_ = -1;
    }
}

void PtyProcess::readAvailable()
{
    if (masterFd_ < 0) {
        return;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(masterFd_, buffer, sizeof buffer);
        if (n > 0) {
            Q_EMIT output(QByteArray(buffer, int(n)));
            if (n < ssize_t(sizeof buffer)) {
                return;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
        // End of file or EIO: every holder of the terminal's other side has gone.
        readNotifier_->setEnabled(false);
        checkExit();
        return;
    }
}

void PtyProcess::checkExit()
{
    if (exited_) {
        return;
    }
    int status = 0;
    const pid_t result = ::waitpid(pid_t(pid_), &status, WNOHANG);
    if (result == 0) {
        return;
    }
    std::optional<int> code;
    if (result == pid_t(pid_)) {
        if (WIFEXITED(status)) {
            code = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            code = 128 + WTERMSIG(status);
        }
    }
    finish(code);
}

void PtyProcess::finish(std::optional<int> code)
{
    exited_ = true;
    exitCode_ = code;
    reaper_->stop();
    readAvailable(); // what the process wrote just before it ended
    closeMaster();
    pending_.clear();
    Q_EMIT exited(code);
}

void PtyProcess::write(const QByteArray& bytes)
{
    if (exited_ || masterFd_ < 0 || bytes.isEmpty()) {
        return;
    }
    pending_.append(bytes);
    flushWrites();
}

void PtyProcess::flushWrites()
{
    while (!pending_.isEmpty() && masterFd_ >= 0) {
        const ssize_t n = ::write(masterFd_, pending_.constData(), size_t(pending_.size()));
        if (n > 0) {
            pending_.remove(0, qsizetype(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            writeNotifier_->setEnabled(true);
            return;
        }
        pending_.clear(); // the terminal is gone; the exit follows
    }
    if (writeNotifier_) {
        writeNotifier_->setEnabled(false);
    }
}

void PtyProcess::resize(int columns, int rows)
{
    if (exited_ || masterFd_ < 0 || columns <= 0 || rows <= 0) {
        return;
    }
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ::ioctl(masterFd_, TIOCSWINSZ, &size);
}

QCoro::Task<std::optional<int>> PtyProcess::exitCode()
{
    if (!exited_) {
        QPointer<PtyProcess> self(this);
        co_await waitForSignal(this, &PtyProcess::exited, std::chrono::milliseconds(-1));
        if (!self) {
            co_return std::nullopt;
        }
    }
    co_return exitCode_;
}

QCoro::Task<> PtyProcess::terminate(std::chrono::milliseconds grace)
{
    if (exited_) {
        co_return;
    }
    QPointer<PtyProcess> self(this);
    ::kill(pid_t(pid_), SIGTERM);
    const bool ended = co_await waitForSignal(this, &PtyProcess::exited, grace);
    if (ended || !self || exited_) {
        co_return;
    }
    ::kill(pid_t(pid_), SIGKILL);
    co_await waitForSignal(this, &PtyProcess::exited, 5000ms);
}

// --- PluginPtySpawner

const LocalShell& PluginPtySpawner::shell()
{
    if (!shell_) {
        QMap<QString, QString> environment;
        const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
        for (const QString& key : system.keys()) {
            environment.insert(key, system.value(key));
        }
        shell_ = LocalShell::resolve(environment, LocalShell::realHome(environment), LocalShell::passwdShellOfCurrentUser());
    }
    return *shell_;
}

std::unique_ptr<PtyProcess> PluginPtySpawner::spawn(int columns, int rows, std::optional<LocalShell> given)
{
    const LocalShell shellToRun = given ? std::move(*given) : shell();

    // Everything the child needs is prepared here: after the fork only async-signal-safe calls.
    QString program = shellToRun.executable;
    if (!program.contains(QLatin1Char('/'))) {
        const QStringList searchPath =
            shellToRun.environment.value(QStringLiteral("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
        const QString found = QStandardPaths::findExecutable(program, searchPath);
        if (!found.isEmpty()) {
            program = found;
        }
    }
    const QByteArray programBytes = QFile::encodeName(program);
    QByteArray argv0 = QFile::encodeName(QFileInfo(shellToRun.executable).fileName());
    if (shellToRun.login) {
        argv0.prepend('-');
    }
    std::vector<QByteArray> argStore{argv0};
    for (const QString& argument : shellToRun.arguments) {
        argStore.push_back(argument.toLocal8Bit());
    }
    std::vector<char*> argv;
    for (QByteArray& argument : argStore) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::vector<QByteArray> envStore;
    for (auto it = shellToRun.environment.cbegin(); it != shellToRun.environment.cend(); ++it) {
        envStore.push_back((it.key() + QLatin1Char('=') + it.value()).toLocal8Bit());
    }
    std::vector<char*> envp;
    for (QByteArray& entry : envStore) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    const QByteArray folder = shellToRun.home ? QFile::encodeName(*shellToRun.home) : QByteArray();

    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns > 0 ? columns : 80);
    size.ws_row = static_cast<unsigned short>(rows > 0 ? rows : 24);
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) {
        throw PtyException(QStringLiteral("forkpty failed: ") + errnoText(errno));
    }
    if (pid == 0) {
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int signal : {SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGCHLD, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU}) {
            struct sigaction action {};
            action.sa_handler = SIG_DFL;
            sigaction(signal, &action, nullptr);
        }
        close_range(3, ~0U, 0);
        if (!folder.isEmpty() && chdir(folder.constData()) != 0) {
            // A missing home folder leaves the shell where it is, as a login would.
        }
        execve(programBytes.constData(), argv.data(), envp.data());
        _exit(127);
    }
    const int flags = ::fcntl(master, F_GETFL);
    ::fcntl(master, F_SETFL, flags | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    return std::unique_ptr<PtyProcess>(new PtyProcess(pid, master));
}

} // namespace qm
