#pragma once

// Local shells in a pseudo-terminal: which shell to run (`LocalShell`), a running one
// (`PtyProcess`) and the spawner that starts them.

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

class QSocketNotifier;
class QTimer;

namespace qm {

// The shell of this computer and how it is started.
class LocalShell {
public:
    QString executable; // a path or a bare name looked up on PATH
    QStringList arguments;
    // Started as a login shell: its argv[0] is the program name with a leading "-".
    bool login = false;
    std::optional<QString> home; // the working folder; none keeps the caller's
    QMap<QString, QString> environment;

    // The user's shell: $SHELL, else the shell of the user's passwd entry, else /bin/sh; a login
    // shell in `home`. The environment is `environment` with HOME (when `home` is not empty),
    // TERM=xterm-256color, COLORTERM=truecolor and TERM_PROGRAM=Quillmere, and LANG=en_US.UTF-8
    // only when LANG is unset. `passwdShell` stands in for the passwd lookup in tests.
    static LocalShell resolve(QMap<QString, QString> environment, const QString& home,
                              std::optional<QString> passwdShell = std::nullopt);
    // The passwd entry's shell of the user running this process, or none.
    static std::optional<QString> passwdShellOfCurrentUser();
    // HOME, else USERPROFILE, else "".
    static QString realHome(const QMap<QString, QString>& environment);
};

// A process that could not be started; printed as "PtyException(<message>)".
class PtyException : public std::runtime_error {
public:
    explicit PtyException(const QString& message);
    const QString& message() const { return message_; }
    QString toString() const { return QStringLiteral("PtyException(") + message_ + QLatin1Char(')'); }

private:
    QString message_;
};

// A process running in a pseudo-terminal of this computer.
class PtyProcess : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kTerminateGrace{2000};

    ~PtyProcess() override;
    PtyProcess(const PtyProcess&) = delete;
    PtyProcess& operator=(const PtyProcess&) = delete;

    qint64 pid() const { return pid_; }
    bool hasExited() const { return exited_; }
    // The exit code once known; a process ended by a signal reports 128 + the signal.
    std::optional<int> exitCodeNow() const { return exitCode_; }

    // Dropped after the exit.
    void write(const QByteArray& bytes);
    // Ignored after the exit and for sizes of 0 or less.
    void resize(int columns, int rows);
    // Completes with the exit code (none when it could not be read) once the process ended.
    QCoro::Task<std::optional<int>> exitCode();
    // SIGTERM, then SIGKILL when the process is still there after `grace`; completes when it has
    // ended (or at once when it already had). Failing signals are ignored.
    QCoro::Task<> terminate(std::chrono::milliseconds grace = kTerminateGrace);

Q_SIGNALS:
    void output(QByteArray bytes);
    // Once, after the last output.
    void exited(std::optional<int> exitCode);

private:
    friend class PluginPtySpawner;
    PtyProcess(qint64 pid, int masterFd);
    void readAvailable();
    void flushWrites();
    void checkExit();
    void finish(std::optional<int> code);
    void closeMaster();

    qint64 pid_;
    int masterFd_;
    QSocketNotifier* readNotifier_ = nullptr;
    QSocketNotifier* writeNotifier_ = nullptr;
    QTimer* reaper_ = nullptr;
    QByteArray pending_;
    bool exited_ = false;
    std::optional<int> exitCode_;
};

// Starts local shells in pseudo-terminals. The shell is resolved once, from this process's
// environment, on first use.
class PluginPtySpawner {
public:
    virtual ~PluginPtySpawner() = default;

    // The local shell of this computer.
    virtual const LocalShell& shell();
    // Starts `shell` (default: `shell()`) in a pseudo-terminal of that size; PtyException when
    // it cannot be started. A program that cannot be executed starts and exits with 127.
    virtual std::unique_ptr<PtyProcess> spawn(int columns, int rows, std::optional<LocalShell> shell = std::nullopt);

private:
    std::optional<LocalShell> shell_;
};

} // namespace qm
