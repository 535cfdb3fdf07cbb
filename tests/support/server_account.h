#pragma once

// Database servers refuse to run as root. Run as root (as in CI), the throw-away servers of the
// tests run as "nobody" in a folder handed to it; otherwise as the account that runs the tests.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

namespace qm::test {

class ServerAccount {
public:
    // Starts `program` as the server account, with HOME and TMPDIR set to `home`.
    static void start(QProcess& process, const QString& program, const QStringList& arguments, const QString& home);
    // Makes the folder (and its parents) and gives it to the server account.
    static bool prepareFolder(const QString& path);
    // Gives an existing file or folder to the server account.
    static void handOver(const QString& path);
};

// Starts a server on a free loopback port: `launch(port)` starts it there and says whether it
// answers. Another process may take the port before the server binds it; when the server's log at
// `log` says so, the server is started again on another port (a few times).
bool startOnFreePort(const QString& log, const std::function<bool(quint16)>& launch, QString& error);

// Waits for a started tool: true when it ended with 0. `output` gets what it printed on its
// output (on failure its error stream too, unless the caller merged the two); on failure `error`
// says which program failed and why.
bool finishTool(QProcess& process, const QString& program, int timeoutMs, QString* output, QString& error);

} // namespace qm::test
