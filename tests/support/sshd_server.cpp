/*
 * Runs a private sshd for tests, with its own keys, configuration, log and home, in a temporary
 * folder. start() clears any earlier run, makes the folder and keys, creates a throw-away account
 * when run as root, and then tries launch() on up to five ports. launch() writes the configuration
 * from the options and the account, starts the process and watches its log until the server
 * listens. halt() and relaunch() take the server down and up again with the same folder, port and
 * account, while stop() also removes the account. Key, path and argument helpers read files under
 * the folder, so they need a start() first; failing steps leave their reason in error_.
 */
#include "sshd_server.h"
#include "echo_server.h"
#include "test_files.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QLockFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QThread>

#include <algorithm>
#include <map>
#include <vector>
#include <utility>

#include <unistd.h>

#include <signal.h>
#include <sys/prctl.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>

namespace qm::test {
namespace {

const QString kSshd = QStringLiteral("/usr/sbin/sshd");

// Runs a short helper program to its end; false with a message when it fails.
bool runTool(const QString& program, const QStringList& args, QString* error,
             const QByteArray& input = {})
{
    QProcess process;
    // The error stream is merged into the output, so the failure message below carries what the
    // tool complained about.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForStarted(10000)) {
        *error = program + QStringLiteral(" did not start");
        return false;
    }
    if (!input.isEmpty()) {
        process.write(input);
    }
    // Closing the channel gives the tool end of input. A tool that reads its input to the end,
    // such as chpasswd, would otherwise wait until the 60-second limit.
    process.closeWriteChannel();
    // The exit code means something only after a normal exit, so a timeout and a crash are tested
    // before it.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        *error = program + QStringLiteral(" failed: ") + QString::fromUtf8(process.readAll());
        return false;
    }
    return true;
}

// The file ends up with mode 0644 whatever the umask is, because sessions under another uid must
// be able to read files such as authorized_keys. The default mode replaces the content; passing
// Append as well keeps it.
bool writeText(const QString& path, const QString& text, QIODevice::OpenMode mode = QIODevice::WriteOnly)
{
    QFile file(path);
    if (!file.open(mode)) {
        return false;
    }
    file.write(text.toUtf8());
    file.close();
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                               | QFile::ReadOther);
}

QString randomText(int length, const char* alphabet)
{
    const int size = static_cast<int>(qstrlen(alphabet));
    QString out;
    for (int i = 0; i < length; ++i) {
        // bounded(size) stops at size - 1, so the index never reaches the terminating null. The
        // alphabet must hold at least one character.
        out.append(QLatin1Char(alphabet[QRandomGenerator::system()->bounded(size)]));
    }
    return out;
}

// useradd and userdel of parallel test processes must not race for /etc/passwd.
QLockFile accountsLock()
{
    // QLockFile can be neither copied nor moved; returning the temporary directly builds it in the
    // caller's variable. The lock is released when that variable goes out of scope.
    return QLockFile(QDir::tempPath() + QStringLiteral("/qm-test-accounts.lock"));
}

// Whether sshd, run by this user, would fail every login that asks for a terminal: it gives each
// new terminal to the "tty" group, which only root or a member of that group may do, unless the
// terminal is made in that group already (/dev/pts mounted without gid=, as in many containers).
bool terminalsNeedTtyGroup()
{
    const group* tty = ::getgrnam("tty");
    if (!tty || ::getegid() == tty->gr_gid) {
        return false;
    }
    // The id is copied because getgrnam returns storage that a later group lookup may overwrite.
    const gid_t ttyGid = tty->gr_gid;
    // The first getgroups call asks just for the number of groups, and max() turns its -1 on
    // failure into an empty list.
    std::vector<gid_t> groups(std::size_t(std::max(::getgroups(0, nullptr), 0)));
    if (::getgroups(int(groups.size()), groups.data()) >= 0 && std::find(groups.begin(), groups.end(), ttyGid) != groups.end()) {
        return false;
    }
    // The group rule is tested on a real terminal. O_NOCTTY keeps it from becoming the controlling
    // terminal of the test process. A failed probe answers false, which leaves sshd started in the
    // plain way.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) {
        return false;
    }
    bool needed = false;
    struct stat terminal {};
    if (::grantpt(master) == 0 && ::unlockpt(master) == 0) {
        const char* name = ::ptsname(master);
        // With "tty" as group 5, a terminal made in group 1000 gives true, and one made in group 5
        // gives false, since sshd then has nothing to change.
        needed = name && ::stat(name, &terminal) == 0 && terminal.st_gid != ttyGid;
    }
    ::close(master);
    return needed;
}

} // namespace

SshdServer::SshdServer() : SshdServer(Options{}) {}

SshdServer::SshdServer(Options options) : options_(options) {}

// Tries a real bind on ::1 with a port chosen by the system. The probe closes when it goes out of
// scope, so the port is not kept.
bool SshdServer::hasIpv6Loopback()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHostIPv6, 0);
}

SshdServer::~SshdServer()
{
    // The server has to end here, before the members are destroyed and the temporary folder is
    // deleted with them.
    stop();
}

QString SshdServer::path(const QString& name) const
{
    // Before the folder exists this is a null string, not a path relative to the current
    // directory.
    return dir_ ? dir_->filePath(name) : QString();
}

QString SshdServer::homeDir() const
{
    if (!loginUser_.isEmpty()) {
        const QByteArray name = loginUser_.toLocal8Bit();
        // The account database says where useradd put the home. Without a login user, or without
        // an entry for it, the home is a folder inside the temporary one.
        if (const passwd* entry = ::getpwnam(name.constData())) {
            return QString::fromLocal8Bit(entry->pw_dir);
        }
    }
    return path(QStringLiteral("home"));
}

QProcessEnvironment SshdServer::sessionEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), homeDir());
    if (loginUser_.isEmpty()) {
        env.insert(QStringLiteral("TMUX_TMPDIR"), path(QStringLiteral("tmux")));
        env.insert(QStringLiteral("SCREENDIR"), path(QStringLiteral("screen")));
    } else {
        env.insert(QStringLiteral("USER"), loginUser_);
        env.insert(QStringLiteral("LOGNAME"), loginUser_);
    }
    return env;
}

// Gives the exit code and the trimmed standard output; the error stream is left out. A non-zero
// code is a valid answer for the caller to judge, while a timeout or crash aborts the test
// program.
std::pair<int, QString> SshdServer::runAsSessionUser(const QString& command) const
{
    QProcess sh;
    startAsSessionUser(sh, QStringLiteral("sh"), {QStringLiteral("-c"), command});
    if (!sh.waitForFinished(60000) || sh.exitStatus() != QProcess::NormalExit) {
        // A probe that hangs or crashes has no answer; none may be taken for one.
        qFatal("did not end: %s", qPrintable(command));
    }
    return {sh.exitCode(), QString::fromUtf8(sh.readAllStandardOutput()).trimmed()};
}

void SshdServer::startAsSessionUser(QProcess& process, const QString& program, const QStringList& arguments) const
{
    process.setProcessEnvironment(sessionEnvironment());
    if (!loginUser_.isEmpty()) {
        // Switch users in the child itself (no wrapper process), so killing `process` kills the program.
        const QByteArray name = loginUser_.toLocal8Bit();
        if (const passwd* entry = ::getpwnam(name.constData())) {
            // The ids are copied into the lambda, so that the child needs no account lookup
            // between fork and exec and does not depend on getpwnam's shared storage.
            const uid_t uid = entry->pw_uid;
            const gid_t gid = entry->pw_gid;
            process.setChildProcessModifier([uid, gid] {
                // The order matters: once setuid has given up root, the process may no longer
                // change its groups. If a step fails the child exits with 127, so the program
                // never runs with root's rights.
                if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
                    ::_exit(127);
                }
            });
            process.setWorkingDirectory(QString::fromLocal8Bit(entry->pw_dir));
        }
    }
    process.start(program, arguments);
}

QString SshdServer::dir() const
{
    return dir_ ? dir_->path() : QString();
}

QString SshdServer::user() const
{
    // Without a throw-away account the name comes from USER, which must therefore be set: the
    // "Match User" block and the ssh arguments both use it.
    return loginUser_.isEmpty() ? qEnvironmentVariable("USER") : loginUser_;
}

QString SshdServer::clientKeyPath() const
{
    return path(QStringLiteral("client_ed25519"));
}

QString SshdServer::clientPrivateKey() const
{
    return test::readText(clientKeyPath());
}

QString SshdServer::clientPublicKey() const
{
    return test::readText(clientKeyPath() + QStringLiteral(".pub")).trimmed();
}

QString SshdServer::knownHostsPath() const
{
    return path(QStringLiteral("known_hosts"));
}

QString SshdServer::logText() const
{
    return test::readText(path(QStringLiteral("sshd.log")));
}

// Takes a line of the form "type base64 comment" and hashes the decoded second field, giving the
// form OpenSSH prints. A SHA-256 digest has 32 bytes, which is 44 base64 characters with one "="
// at the end, so 43 remain after the prefix. A line with fewer than two fields gives an empty
// string.
QString SshdServer::fingerprintOf(const QString& publicKeyLine)
{
    const QStringList fields = publicKeyLine.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (fields.size() < 2) {
        return {};
    }
    const QByteArray blob = QByteArray::fromBase64(fields[1].toLatin1());
    const QByteArray digest = QCryptographicHash::hash(blob, QCryptographicHash::Sha256);
    return QStringLiteral("SHA256:") + QString::fromLatin1(digest.toBase64(QByteArray::OmitTrailingEquals));
}

QString SshdServer::hostKeyFingerprint(const QString& keyType) const
{
    // Every type other than "ssh-rsa" is answered with the ed25519 key. The file is read on each
    // call, so the result follows new keys made by relaunch().
    const QString file = keyType == QStringLiteral("ssh-rsa") ? QStringLiteral("host_rsa.pub")
                                                               : QStringLiteral("host_ed25519.pub");
    return fingerprintOf(test::readText(path(file)));
}

// sshd reads this file at each login, so a key added while the server runs works without a
// restart. The newline keeps the next appended key on a line of its own.
void SshdServer::addAuthorizedKey(const QString& publicKeyLine)
{
    writeText(path(QStringLiteral("authorized_keys")), publicKeyLine.trimmed() + QLatin1Char('\n'),
              QIODevice::WriteOnly | QIODevice::Append);
}

QString SshdServer::generateKey(const QString& name, const QString& type, const QString& passphrase,
                                bool pem, bool authorize)
{
    const QString file = path(name);
    // ssh-keygen asks before it overwrites a key, and runTool gives it no answer, so old files of
    // the same name go first.
    QFile::remove(file);
    QFile::remove(file + QStringLiteral(".pub"));
    QStringList args{QStringLiteral("-q"), QStringLiteral("-t"), type, QStringLiteral("-N"), passphrase,
                     QStringLiteral("-C"), name, QStringLiteral("-f"), file};
    // ed25519 keys have a fixed length, so a size is passed for RSA alone.
    if (type == QStringLiteral("rsa")) {
        args << QStringLiteral("-b") << QStringLiteral("2048");
    }
    if (pem) {
        args << QStringLiteral("-m") << QStringLiteral("PEM");
    }
    if (!runTool(QStringLiteral("ssh-keygen"), args, &error_)) {
        return {};
    }
    if (authorize) {
        addAuthorizedKey(test::readText(file + QStringLiteral(".pub")));
    }
    return file;
}

// Builds a command line that ignores the user's and the system's ssh settings, host lists and
// agent keys. BatchMode makes ssh fail where it would otherwise wait for a prompt, and strict
// checking accepts just the host keys that launch() wrote to known_hosts. The port is the one of
// the latest launch, so build the list anew after a start(). The remote command goes last, as one
// argument.
QStringList SshdServer::sshArgs(const QString& command) const
{
    return {QStringLiteral("-F"), QStringLiteral("/dev/null"),
            QStringLiteral("-o"), QStringLiteral("BatchMode=yes"),
            QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=yes"),
            QStringLiteral("-o"), QStringLiteral("UserKnownHostsFile=") + knownHostsPath(),
            QStringLiteral("-o"), QStringLiteral("GlobalKnownHostsFile=/dev/null"),
            QStringLiteral("-o"), QStringLiteral("IdentitiesOnly=yes"),
            QStringLiteral("-i"), clientKeyPath(),
            QStringLiteral("-p"), QString::number(port_),
            QStringLiteral("-l"), user(),
            host(), command};
}

bool SshdServer::prepareFolder()
{
    // Replacing dir_ deletes the folder of an earlier start(), so keys and logs of that run are
    // gone from here on.
    dir_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/qm-sshd-XXXXXX"));
    if (!dir_->isValid()) {
        error_ = QStringLiteral("cannot create a temporary folder");
        return false;
    }
    // The password user reads authorized_keys under its own uid.
    QFile::setPermissions(dir_->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                            | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                            | QFile::ExeOther);
    if (!makeHostKeys()
        || !runTool(QStringLiteral("ssh-keygen"), {"-q", "-t", "ed25519", "-N", "", "-C", "qm-client", "-f", clientKeyPath()},
                    &error_)) {
        return false;
    }
    // This replaces the whole file, so a fresh server accepts just the client key until
    // addAuthorizedKey() appends others.
    if (!writeText(path(QStringLiteral("authorized_keys")), clientPublicKey() + QLatin1Char('\n'))) {
        error_ = QStringLiteral("cannot write authorized_keys");
        return false;
    }
    if (geteuid() == 0) {
        // sshd needs its privilege-separation folder; a fresh container has none.
        QDir().mkpath(QStringLiteral("/run/sshd"));
    }
    return true;
}

// Used for the first start and for a change of host keys. Old files are removed first because
// ssh-keygen would stop to ask about overwriting them. A running sshd keeps the keys it has
// loaded, so new ones count from the next launch.
bool SshdServer::makeHostKeys()
{
    const QString keygen = QStringLiteral("ssh-keygen");
    for (const char* name : {"host_ed25519", "host_rsa"}) {
        QFile::remove(path(QString::fromLatin1(name)));
        QFile::remove(path(QString::fromLatin1(name) + QStringLiteral(".pub")));
    }
    return runTool(keygen, {"-q", "-t", "ed25519", "-N", "", "-C", "qm-host", "-f", path("host_ed25519")}, &error_)
           && runTool(keygen, {"-q", "-t", "rsa", "-b", "2048", "-N", "", "-C", "qm-host", "-f", path("host_rsa")},
                      &error_);
}

bool SshdServer::createLoginUser()
{
    // The prefix and 9 random characters make 12, well within the 32 that Linux allows for an
    // account name.
    loginUser_ = QStringLiteral("qmt") + randomText(9, "abcdefghijklmnopqrstuvwxyz0123456789");
    QLockFile lock = accountsLock();
    // Zero turns off expiry by age, so a process that holds the lock for long while useradd works
    // is not pushed aside.
    lock.setStaleLockTime(0);
    if (!lock.tryLock(60000)) {
        error_ = QStringLiteral("accounts lock busy");
        return false;
    }
    // "*": no password, but not locked either (sshd refuses key logins of locked accounts).
    if (!runTool(QStringLiteral("useradd"), {"-m", "-s", "/bin/sh", "-p", "*", loginUser_}, &error_)) {
        // No account was made, so the name is cleared and removeLoginUser() has nothing to delete.
        loginUser_.clear();
        return false;
    }
    if (!options_.passwordUser) {
        return true;
    }
    // From here a failure leaves loginUser_ set, and start() uses it to remove the account that
    // already exists.
    passwordUser_ = loginUser_;
    password_ = randomText(20, "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789");
    // chpasswd reads "name:password" lines from its input, which also keeps the password off the
    // command line. Neither alphabet contains a colon or a newline, so the line cannot be split
    // wrongly.
    return runTool(QStringLiteral("chpasswd"), {}, &error_, (passwordUser_ + ':' + password_ + '\n').toUtf8());
}

void SshdServer::removeLoginUser()
{
    // An empty name means there is no account, which makes repeated calls harmless, as from stop()
    // and then the destructor.
    if (loginUser_.isEmpty()) {
        return;
    }
    QLockFile lock = accountsLock();
    lock.setStaleLockTime(0);
    if (lock.tryLock(60000)) {
        QString ignored;
        // The account's processes (a tmux server, say) go with it.
        runTool(QStringLiteral("pkill"), {"-KILL", "-u", loginUser_}, &ignored);
        // This comes after pkill because running processes would still be using the account. -r
        // removes the home too. Errors are ignored, since this is clean-up and must not replace
        // the message in error_.
        runTool(QStringLiteral("userdel"), {"-r", "-f", loginUser_}, &ignored);
    }
    loginUser_.clear();
    passwordUser_.clear();
    password_.clear();
}

bool SshdServer::launch(quint16 port)
{
    // Port 0 asks for a new free port, as on each attempt of start(); relaunch() passes the old
    // one to keep it.
    port_ = port != 0 ? port : freeLoopbackPort();
    if (port_ == 0) {
        error_ = QStringLiteral("no free port");
        return false;
    }
    const bool root = geteuid() == 0;
    const bool pam = options_.passwordUser;
    QString config;
    config += QStringLiteral("Port %1\nListenAddress 127.0.0.1\n").arg(port_);
    config += options_.ipv6Loopback ? QStringLiteral("ListenAddress ::1\n") : QString();
    config += QStringLiteral("HostKey %1\nHostKey %2\n").arg(path("host_ed25519"), path("host_rsa"));
    config += QStringLiteral("PidFile %1\n").arg(path("sshd.pid"));
    // The login user's own authorized_keys counts too, so scripts that install keys under ~/.ssh
    // work for real.
    config += QStringLiteral("AuthorizedKeysFile %1 %2/.ssh/authorized_keys\n").arg(path("authorized_keys"), homeDir());
    // StrictModes would make sshd refuse an authorized_keys file below a folder that everyone can
    // write to, as the system's temporary folder usually is.
    config += QStringLiteral("StrictModes no\nUseDNS no\nPrintMotd no\nPrintLastLog no\n");
    config += root ? QStringLiteral("PermitRootLogin yes\n") : QString();
    // Keyboard-interactive logins go through PAM; key-only servers do without it.
    config += pam ? QStringLiteral("UsePAM yes\nKbdInteractiveAuthentication yes\n")
                  : QStringLiteral("UsePAM no\nKbdInteractiveAuthentication no\n");
    // Passwords need both a password user and the password method. With the method off, that user
    // can still log in through keyboard-interactive prompts.
    config += pam && options_.passwordMethod ? QStringLiteral("PasswordAuthentication yes\n")
                                             : QStringLiteral("PasswordAuthentication no\n");
    config += QStringLiteral("PubkeyAuthentication yes\nAllowTcpForwarding yes\nAllowAgentForwarding yes\n");
    config += QStringLiteral("X11Forwarding no\nMaxStartups 100\nMaxSessions 100\nLoginGraceTime 60\n");
    config += options_.sftpDeniedRequests.isEmpty()
                  ? QStringLiteral("Subsystem sftp internal-sftp\n")
                  : QStringLiteral("Subsystem sftp internal-sftp -P %1\n").arg(options_.sftpDeniedRequests);
    config += QStringLiteral("LogLevel VERBOSE\n");
    if (!root) {
        // Without root there is no throw-away account: sessions of the user running the tests get a
        // throw-away HOME (their own start-up files never run, nothing lands in the real home) and
        // private tmux and screen socket folders, so parallel tests never share a server.
        const QProcessEnvironment env = sessionEnvironment();
        QDir().mkpath(homeDir() + QStringLiteral("/.ssh"));
        for (const QString& name : {QStringLiteral("TMUX_TMPDIR"), QStringLiteral("SCREENDIR")}) {
            QDir().mkpath(env.value(name));
            // screen insists on mode 0700 for its socket folder.
            QFile::setPermissions(env.value(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // A Match block runs to the end of the file or the next Match, so general settings have to
        // be added above this point.
        config += QStringLiteral("Match User %1\n    SetEnv HOME=%2 TMUX_TMPDIR=%3 SCREENDIR=%4\n")
                      .arg(user(), homeDir(), env.value(QStringLiteral("TMUX_TMPDIR")),
                           env.value(QStringLiteral("SCREENDIR")));
    }
    if (!writeText(path(QStringLiteral("sshd_config")), config)) {
        error_ = QStringLiteral("cannot write sshd_config");
        return false;
    }
    // Host keys on a port other than 22 are listed as "[address]:port type key". The list is
    // rewritten at each launch because the port or the keys may have changed; the comment field of
    // the key file is dropped.
    QString hosts;
    for (const QString& key : {QStringLiteral("host_ed25519.pub"), QStringLiteral("host_rsa.pub")}) {
        const QStringList fields = test::readText(path(key)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        hosts += QStringLiteral("[127.0.0.1]:%1 %2 %3\n").arg(port_).arg(fields.value(0), fields.value(1));
    }
    writeText(knownHostsPath(), hosts);

    // sshd appends to its log. After a relaunch on the same port, the old "Server listening" line
    // would make the wait below report success at once.
    QFile::remove(path(QStringLiteral("sshd.log")));
    process_ = std::make_unique<QProcess>();
    // sshd logs to its own file (-E). Its output channels stay private: an sshd that outlived a
    // crashed test must not hold the test runner's pipes open. It also dies with the test process.
    process_->setStandardOutputFile(QProcess::nullDevice());
    process_->setStandardErrorFile(QProcess::nullDevice());
    // This runs in the child before exec and stays in force across it. Linux ties the signal to
    // the thread that started the child, so launch() must be called from a thread that lives as
    // long as the server is needed.
    process_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    QString program = kSshd;
    // The unique folder name serves as service name, so parallel servers do not share a file in
    // /etc/pam.d. sshd is started through a link of that name. stop() deletes the service file,
    // which lies outside the temporary folder.
    if (pam && options_.passwordPrompts > 1) {
        // sshd names its PAM service after the name it was started as.
        pamService_ = QFileInfo(dir_->path()).fileName();
        QString stack;
        // One auth line is written per prompt, so passwordPrompts = 2 gives two. "requisite" ends
        // the login at the first one that fails.
        for (int i = 0; i < options_.passwordPrompts; ++i) {
            stack += QStringLiteral("auth requisite pam_unix.so\n");
        }
        stack += QStringLiteral("account required pam_unix.so\nsession required pam_permit.so\n"
                                "password required pam_deny.so\n");
        program = path(pamService_);
        QFile::remove(program); // from an earlier launch
        if (!writeText(QStringLiteral("/etc/pam.d/") + pamService_, stack) || !QFile::link(kSshd, program)) {
            error_ = QStringLiteral("cannot set up the PAM service ") + pamService_;
            return false;
        }
    }
    // -D keeps sshd in the foreground, so process_ is the listener itself and its process id can
    // be used by signalConnections().
    QStringList arguments{QStringLiteral("-D"), QStringLiteral("-f"), path("sshd_config"), QStringLiteral("-E"),
                          path("sshd.log")};
    if (!root && terminalsNeedTtyGroup()) {
        // sshd then sees a group file without "tty" (a namespace of its own, where it is still this
        // user) and leaves each terminal with the user's own group, as the kernel made it.
        QString groups;
        for (const QString& line : test::readText(QStringLiteral("/etc/group")).split(QLatin1Char('\n'))) {
            if (!line.startsWith(QLatin1String("tty:"))) {
                groups += line + QLatin1Char('\n');
            }
        }
        if (!writeText(path(QStringLiteral("group")), groups)) {
            error_ = QStringLiteral("cannot write the group file");
            return false;
        }
        // The outer unshare opens user and mount namespaces in which this user counts as root and
        // may mount. The shell puts the file in "$0" over /etc/group, and the inner unshare maps
        // back to the real user and group before it runs sshd from "$@". Every step replaces the
        // one before with exec, so the process id stays the one QProcess knows.
        arguments = QStringList{QStringLiteral("-U"), QStringLiteral("-m"), QStringLiteral("-r"), QStringLiteral("sh"),
                                QStringLiteral("-c"),
                                QStringLiteral("mount --bind \"$0\" /etc/group && exec unshare -U --map-user=%1 --map-group=%2 \"$@\"")
                                    .arg(::geteuid())
                                    .arg(::getegid()),
                                path(QStringLiteral("group")), program}
                    + arguments;
        program = QStringLiteral("unshare");
    }
    process_->start(program, arguments);
    if (!process_->waitForStarted(10000)) {
        error_ = QStringLiteral("sshd did not start: ") + process_->errorString();
        process_.reset();
        return false;
    }
    // A started process is not yet a listening one, so readiness is read from the log. With IPv6
    // wanted, the line for ::1 must be there as well.
    const QString ready = QStringLiteral("Server listening on 127.0.0.1 port %1").arg(port_);
    QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        const QString ready6 = QStringLiteral("Server listening on ::1 port %1").arg(port_);
        if (logText().contains(ready) && (!options_.ipv6Loopback || logText().contains(ready6))) {
            return true;
        }
        // This wait is also the pause between two looks at the log. If sshd exits early, for
        // instance because the port was taken, the loop ends at once and does not use up the 15
        // seconds.
        if (process_->waitForFinished(20)) {
            break;
        }
    }
    error_ = QStringLiteral("sshd did not come up: ") + logText();
    // After a timeout sshd is still running and would hold the port during the next attempt.
    // Resetting process_ makes isRunning() false.
    process_->kill();
    process_->waitForFinished(5000);
    process_.reset();
    return false;
}

bool SshdServer::start()
{
    // An earlier server and its account go first, so start() can be called again on the same
    // object.
    stop();
    error_.clear();
    if (!prepareFolder()) {
        return false;
    }
    // As root, logins go to a throw-away account with /bin/sh, so that nothing in root's own
    // shell start-up files can slow or break the tests.
    if (geteuid() == 0 && !createLoginUser()) {
        removeLoginUser();
        return false;
    }
    if (options_.passwordUser && passwordUser_.isEmpty()) {
        error_ = QStringLiteral("a password user needs root");
        return false;
    }
    // Another process may take the port between our probe and sshd's bind: try a few.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // A call without a port picks a new one each time. After five failures error_ holds the
        // reason of the last attempt.
        if (launch()) {
            return true;
        }
    }
    removeLoginUser();
    return false;
}

// Signals the processes that descend from the listener, but not the listener itself, so the server
// goes on accepting connections. A process that has detached and now has process 1 as its parent
// is not reached.
void SshdServer::signalConnections(int signal)
{
    if (!process_) {
        return;
    }
    // Parent of every process, then the descendants of the listener.
    std::map<pid_t, pid_t> parents;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool numeric = false;
        const pid_t pid = entry.toInt(&numeric);
        if (!numeric) {
            continue;
        }
        // "pid (comm) state ppid ...": the name may hold spaces, so read after the last ')'.
        const QString stat = test::readText(QStringLiteral("/proc/%1/stat").arg(pid));
        // The text after the last ')' starts with a space, so + 2 lands on the state. "412 (tmux:
        // server) S 1 412" splits into "S", "1" and "412", and the second field is the parent.
        const QStringList fields = stat.mid(stat.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
        if (fields.size() > 1) {
            parents[pid] = fields[1].toInt();
        }
    }
    const pid_t listener = pid_t(process_->processId());
    for (const auto& [pid, parent] : parents) {
        // Climbs from parent to parent. With listener 100, process 120 under it and 130 under 120,
        // the walk for 130 goes 120, then 100, and 130 is signalled. An unknown parent becomes 0
        // and ends the walk; contains() keeps the lookup from adding entries to the map being
        // iterated.
        for (pid_t up = parent; up > 1; up = parents.contains(up) ? parents[up] : 0) {
            if (up == listener) {
                ::kill(pid, signal);
                break;
            }
        }
    }
}

void SshdServer::halt()
{
    // Connections go first: once the listener is dead its children get another parent, and they
    // could no longer be found through it.
    signalConnections(SIGKILL);
    if (process_) {
        process_->kill();
        process_->waitForFinished(5000);
        process_.reset();
    }
}

// The address stays the same, so clients can reconnect to it. With new host keys the server looks
// like a changed host to a client that remembers the old ones, while known_hosts is rewritten to
// match. If making keys fails, the server stays down.
bool SshdServer::relaunch(bool newHostKeys)
{
    halt();
    if (newHostKeys && !makeHostKeys()) {
        return false;
    }
    return launch(port_);
}

bool SshdServer::isRunning() const
{
    return process_ && process_->state() == QProcess::Running;
}

void SshdServer::stop()
{
    if (process_) {
        // sshd gets 5 seconds to end by itself before it is killed. The temporary folder is left
        // in place, so the log can still be read after stop().
        process_->terminate();
        if (!process_->waitForFinished(5000)) {
            process_->kill();
            process_->waitForFinished(5000);
        }
        process_.reset();
    }
    if (!pamService_.isEmpty()) {
        // exchange() hands over the name and clears it in one step, so a second stop() does not
        // try to delete the file again.
        QFile::remove(QStringLiteral("/etc/pam.d/") + std::exchange(pamService_, QString()));
    }
    removeLoginUser();
}

} // namespace qm::test
