#pragma once

#include "core/contracts/session_records.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace qm {

// What installing a public key on a host came to.
using InstallKeyOutcome = KeyInstallOutcome;

struct InstallKeyResult {
    InstallKeyOutcome outcome = InstallKeyOutcome::failed;
    std::optional<QString> message;

    bool operator==(const InstallKeyResult&) const = default;
    // "InstallKeyResult(installed)" or "InstallKeyResult(failed, timeout)".
    QString toString() const;
};

// "InstallKeyOutcome.installed".
QString toString(InstallKeyOutcome outcome);

// One key line of an authorized_keys file or a public-key file.
struct AuthorizedKeyLine {
    QString keyType;
    QString keyData;
    std::optional<QString> comment;
    std::optional<QString> options;

    bool operator==(const AuthorizedKeyLine&) const = default;
};

// Reading and checking OpenSSH public-key lines, and the remote script that adds a key to the
// user's ~/.ssh/authorized_keys once, with the parser of its marker lines. Pure functions.
namespace AuthorizedKeys {

inline constexpr const char* kMarkerInstalled = "quillmere:installed";
inline constexpr const char* kMarkerPresent = "quillmere:present";
inline constexpr const char* kMarkerError = "quillmere:error:";

// The lock every writer of the user's ~/.ssh files holds for a whole read, change and rename (this
// program's scripts on hosts and its own writes on this computer): a file in ~/.ssh that is never
// replaced, locked with flock.
inline constexpr const char* kLockFileName = ".quillmere-lock";
// The script lines that take that lock on descriptor 9 for the rest of the script, waiting at most
// 10 s; `h` holds the home folder and "$h/.ssh" exists. Where flock(1) lacks -E and -w (BusyBox,
// the BSDs, macOS) the script goes on without it. A lock still held after the wait prints
// `errorMarker` + "cannot lock <path>" and exits 2.
QStringList lockLines(const QString& errorMarker);

// None for blank lines, comment lines and lines without a key.
std::optional<AuthorizedKeyLine> parseLine(const QString& line);
// "<type> <data>" of a key line, or none.
std::optional<QString> keyPrefixOfLine(const QString& line);
std::optional<QString> commentOfLine(const QString& line);
// The first two white-space-separated words joined by one space.
QString matchPrefix(const QString& publicKeyLine);
// The trimmed key; std::invalid_argument "public key must be a single line" or
// "not an OpenSSH public key line".
QString normalizePublicKey(const QString& publicKey);
// The POSIX sh script that installs the key; std::invalid_argument as normalizePublicKey.
QString installScript(const QString& publicKey);
InstallKeyResult parseInstallResult(const QString& stdoutText, const QString& stderrText,
                                    std::optional<int> exitCode);

} // namespace AuthorizedKeys
} // namespace qm
