#pragma once

// The values the self-update passes around: versions, release records, the check result, the
// running build, and the states of the check controller and of the installer, with the two
// contracts the interface reaches them through, from the update screens to the shell's banner
// and notices.

#include "core/enum_names.h"
#include "core/json.h"
#include "core/observable.h"
#include "core/store_channel.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QMap>
#include <QString>

#include <compare>
#include <optional>
#include <utility>
#include <vector>

namespace qm::selfupdate {

struct SemVer {
    int major = 0;
    int minor = 0;
    int patch = 0;

    // Trimmed, three numbers of one to six ASCII digits, an optional "-…" or "+…" suffix dropped.
    static std::optional<SemVer> tryParse(const std::optional<QString>& text);
    // True only when both parse and `a` orders strictly before `b`.
    static bool isOlder(const std::optional<QString>& a, const std::optional<QString>& b);
    std::strong_ordering operator<=>(const SemVer&) const = default;
    bool operator==(const SemVer&) const = default;
    QString toString() const;
};

// The version, and " · " and the trimmed token when there is one.
QString buildLabel(const QString& version, const std::optional<QString>& buildToken);

struct ReleaseInfo {
    QString version; // as sent; always parses
    std::optional<qint64> build;
    QString legacyFr;
    QString legacyEn;
    // Lower-cased key → text, in the order sent (a later key with the same lower-cased form wins).
    std::vector<std::pair<QString, QString>> notes;
    std::optional<QString> url; // https with a host
    std::optional<QString> buildToken;
    std::optional<QString> sha256; // lower case
    std::optional<qint64> size;    // at least 1
    std::optional<QString> edSignature;

    static std::optional<ReleaseInfo> fromJson(const Json& value);
    QMap<QString, QString> allNotes() const;
    bool hasNotes() const { return !allNotes().isEmpty(); }
    QString notesFor(const QString& language) const;
    QString label() const { return buildLabel(version, buildToken); }
    // URL, SHA-256, size and signature are all there.
    bool hasInstallFields() const { return url && sha256 && size && edSignature; }
    bool operator==(const ReleaseInfo&) const = default;
};

struct ReleaseCheck {
    std::optional<ReleaseInfo> latest;
    std::optional<ReleaseInfo> current;
    std::optional<QString> minimumSupported;
    bool updateAvailable = false;
    bool required = false;

    // Against the running version; never fails.
    static ReleaseCheck fromJson(const Json& object, const QString& runningVersion);
    bool operator==(const ReleaseCheck&) const = default;
};

enum class UpdateInstallMode { none, windowsInstaller, linuxArchive, sparkle };

struct AppBuildInfo {
    QString version;
    QString platform;
    StoreChannel storeChannel = StoreChannel::direct;
    QString buildToken;
    QString releaseChannel;

    // The running build's values, fixed at build time.
    static const AppBuildInfo& compiled();
    QString display() const { return buildLabel(version, buildToken); }
};

// True when the running version is newer than the last-seen one.
bool whatsNewDue(const std::optional<QString>& lastSeen, const QString& runningVersion);

enum class UpdateCheckPhase { idle, checking, done, failed };

struct UpdateSnooze {
    QString version;
    QDateTime until; // UTC

    QString encode() const;
    static std::optional<UpdateSnooze> decode(const std::optional<QString>& text);
    bool covers(const QString& v, const QDateTime& now) const { return v == version && now < until; }
    bool operator==(const UpdateSnooze&) const = default;
};

struct AppUpdateState {
    std::optional<ReleaseCheck> check;
    UpdateCheckPhase phase = UpdateCheckPhase::idle;
    std::optional<QDateTime> checkedAt;
    std::optional<UpdateSnooze> snooze;
    std::optional<ReleaseInfo> whatsNew;
    std::optional<QString> skipped;
    bool operator==(const AppUpdateState&) const = default;
};

enum class UpdateFailure { signature, download, checksum, incomplete, notWritable, extract, launch, authenticode };
enum class UpdateInstallPhase { idle, downloading, verifying, ready, failed };

struct UpdateInstallState {
    UpdateInstallPhase phase = UpdateInstallPhase::idle;
    qint64 received = 0;
    qint64 expected = 0;
    std::optional<UpdateFailure> failure;
    QString version;

    int percent() const;
    bool busy() const
    {
        return phase == UpdateInstallPhase::downloading || phase == UpdateInstallPhase::verifying ||
               phase == UpdateInstallPhase::ready;
    }
    bool operator==(const UpdateInstallState&) const = default;
};

// Runs release checks and remembers what the user decided about an offered release.
class AppUpdates {
public:
    virtual ~AppUpdates() = default;
    virtual Observable<AppUpdateState>& state() = 0;
    // False without a release fetcher (demo mode): nothing of the self-update runs.
    virtual bool enabled() const = 0;
    // Concurrent callers share one request. None when there is no fetcher or the check failed.
    virtual QCoro::Task<std::optional<ReleaseCheck>> check() = 0;
    virtual void onResume() = 0;
    virtual void snooze() = 0;
    virtual void skipVersion(const QString& version) = 0;
    virtual void whatsNewShown() = 0;
    // The release the banner offers, at this instant.
    virtual std::optional<ReleaseInfo> bannerRelease() const = 0;
    virtual UpdateInstallMode installMode() const = 0;
    // The running build.
    virtual const AppBuildInfo& build() const = 0;
};

// Verifies, downloads and hands a release to the platform's applier.
class UpdateInstaller {
public:
    virtual ~UpdateInstaller() = default;
    virtual Observable<UpdateInstallState>& state() = 0;
    virtual bool installable(const ReleaseInfo& release) const = 0;
    // True when the installation is handed over and the program should quit. Never fails.
    virtual QCoro::Task<bool> install(ReleaseInfo release) = 0;
    virtual void reset() = 0;
};

} // namespace qm::selfupdate

QM_ENUM_NAMES(qm::selfupdate::UpdateFailure, {qm::selfupdate::UpdateFailure::signature, "signature"}, {qm::selfupdate::UpdateFailure::download, "download"},
              {qm::selfupdate::UpdateFailure::checksum, "checksum"}, {qm::selfupdate::UpdateFailure::incomplete, "incomplete"},
              {qm::selfupdate::UpdateFailure::notWritable, "notWritable"}, {qm::selfupdate::UpdateFailure::extract, "extract"},
              {qm::selfupdate::UpdateFailure::launch, "launch"}, {qm::selfupdate::UpdateFailure::authenticode, "authenticode"});
