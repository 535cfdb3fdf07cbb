#pragma once

// Database servers refuse to run as root. Run as root (as in CI), the throw-away servers of the
// tests run as "nobody" in a folder handed to it; otherwise as the account that runs the tests.

#include <QProcess>
#include <QString>
#include <QStringList>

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

// Whether the server log at `path` says the server could not bind its port: another process may
// take a free port (`freeLoopbackPort`) before a server binds it, so the server is tried again on
// another.
bool portWasTaken(const QString& path);

// Waits for a started tool: true when it ended with 0. `output` gets what it printed (both
// streams, merged by the caller); on failure `error` says which program failed and why.
bool finishTool(QProcess& process, const QString& program, int timeoutMs, QString* output, QString& error);

} // namespace qm::test
