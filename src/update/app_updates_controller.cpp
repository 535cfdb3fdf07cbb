/*
 * Runs release checks and decides what the interface shows of them: the update banner, the notes
 * of the running version and the menu entry. Stored decisions are read once at construction; later
 * ones go into the observable state first and then to the preferences. Overlapping checks share
 * one flight, and its outcome lands in the state, from which the banner is worked out on demand.
 * The last seen version is written only once the notes are shown or found to be missing, or at
 * construction when none are due.
 */
#include "update/app_updates_controller.h"

#include "core/async_wait.h"
#include "core/log_categories.h"
#include "platform/key_value_preferences.h"

namespace qm::selfupdate {

namespace {

const QString kSnooze = QStringLiteral("updateSnooze");
const QString kSkipped = QStringLiteral("updateSkippedVersion");
const QString kLastSeen = QStringLiteral("lastSeenVersion");
const QString kPrefix = QStringLiteral("qm.");

} // namespace

QMap<QString, QString> KeyValueUpdatePrefs::read()
{
    // Keys without a stored value are left out, which lets the controller tell a first
    // installation from an empty text.
    QMap<QString, QString> out;
    if (!store_) {
        return out;
    }
    for (const QString& key : {kSnooze, kSkipped, kLastSeen}) {
        if (auto text = store_->string(kPrefix + key)) {
            out.insert(key, *text);
        }
    }
    return out;
}

void KeyValueUpdatePrefs::write(const QString& key, const QString& text)
{
    if (!store_) {
        return;
    }
    try {
        store_->setValue(kPrefix + key, text);
    } catch (...) {
        // The decision stays in memory for this run.
        logCaughtFailure(lcUpdate(), "storing an update decision");
    }
}

// One running check, shared by its starter and everyone who joins it. Joiners hold their own
// pointer, so the result stays readable after the controller drops the flight.
struct AppUpdatesController::Flight {
    bool done = false;
    std::optional<ReleaseCheck> result;
    WaitWake finished;
};

AppUpdatesController::AppUpdatesController(std::shared_ptr<ReleaseFetcher> fetcher, std::shared_ptr<UpdatePrefs> prefs,
                                           AppBuildInfo build, UpdateInstallMode mode, Clock now)
    : fetcher_(std::move(fetcher)), prefs_(std::move(prefs)), build_(std::move(build)), mode_(mode), now_(std::move(now))
{
    const QMap<QString, QString> stored = prefs_ ? prefs_->read() : QMap<QString, QString>{};
    AppUpdateState initial;
    const std::optional<QString> lastSeen =
        stored.contains(kLastSeen) ? std::optional<QString>(stored.value(kLastSeen)) : std::nullopt;
    // When notes are due, the stored version is left alone, so quitting before they are shown
    // makes them due again at the next start.
    if (whatsNewDue(lastSeen, build_.version)) {
        whatsNewPending_ = true;
    } else if (lastSeen != build_.version && prefs_) {
        // A first installation (or a downgrade) shows no notes.
        prefs_->write(kLastSeen, build_.version);
    }
    initial.snooze = UpdateSnooze::decode(stored.contains(kSnooze) ? std::optional<QString>(stored.value(kSnooze))
                                                                   : std::nullopt);
    // An empty stored text counts as no skipped version.
    if (!stored.value(kSkipped).isEmpty()) {
        initial.skipped = stored.value(kSkipped);
    }
    state_.set(initial);
}

QCoro::Task<std::optional<ReleaseCheck>> AppUpdatesController::check()
{
    if (auto flight = flight_) {
        // The flag is tested first because the wake signal is not repeated: waiting after it was
        // emitted would never end.
        if (!flight->done) {
            co_await qCoro(&flight->finished, &WaitWake::woke);
        }
        std::optional<ReleaseCheck> shared = flight->result;
        co_return shared;
    }
    auto flight = std::make_shared<Flight>();
    flight_ = flight;
    // Keeps the controller alive across the await, even if its owner lets go during the fetch.
    auto self = shared_from_this();
    std::optional<ReleaseCheck> result = co_await runCheck();
    flight->result = result;
    flight->done = true;
    // The result is set and the flight cleared before the signal, so a woken joiner reads the
    // final result and a new call from it starts a fresh check.
    if (flight_ == flight) {
        flight_.reset();
    }
    Q_EMIT flight->finished.woke();
    co_return result;
}

QCoro::Task<std::optional<ReleaseCheck>> AppUpdatesController::runCheck()
{
    if (!fetcher_) {
        co_return std::nullopt;
    }
    AppUpdateState checking = state_.value();
    checking.phase = UpdateCheckPhase::checking;
    state_.set(checking);
    std::optional<ReleaseCheck> result;
    try {
        // The local copy keeps the fetcher alive for as long as the request runs.
        const auto fetcher = fetcher_;
        ReleaseCheck fetched = co_await fetcher->fetch(build_);
        result = fetched;
    } catch (...) {
        logCaughtFailure(lcUpdate(), "release check");
        result.reset();
    }
    // Read again after the await: a snooze or skip made during the fetch would be lost if the
    // earlier copy were written back.
    AppUpdateState next = state_.value();
    if (!result) {
        // A failure leaves the previous check and its time in place, so an update already found
        // stays on offer and the quiet period is not extended.
        next.phase = UpdateCheckPhase::failed;
        state_.set(next);
        co_return std::nullopt;
    }
    next.check = *result;
    next.phase = UpdateCheckPhase::done;
    next.checkedAt = now();
    state_.set(next);
    resolveWhatsNew(*result);
    co_return result;
}

void AppUpdatesController::resolveWhatsNew(const ReleaseCheck& check)
{
    if (!whatsNewPending_) {
        return;
    }
    // Only notes for exactly the running version are shown. Otherwise the version is marked seen,
    // and later checks do not look for its notes again. While notes wait to be shown, the pending
    // flag stays set.
    if (check.current && check.current->hasNotes() && check.current->version == build_.version) {
        AppUpdateState next = state_.value();
        next.whatsNew = *check.current;
        state_.set(next);
        return;
    }
    markSeen();
}

void AppUpdatesController::markSeen()
{
    whatsNewPending_ = false;
    if (prefs_) {
        prefs_->write(kLastSeen, build_.version);
    }
}

void AppUpdatesController::whatsNewShown()
{
    AppUpdateState next = state_.value();
    next.whatsNew.reset();
    state_.set(next);
    markSeen();
}

void AppUpdatesController::onResume()
{
    const auto checkedAt = state_.value().checkedAt;
    // The quiet period counts from the last successful check; with none yet, every resume starts
    // one or joins the one running.
    if (checkedAt && checkedAt->secsTo(now()) < resumeQuietSeconds) {
        return;
    }
    auto task = check();
    Q_UNUSED(task);
}

void AppUpdatesController::snooze()
{
    const auto& check = state_.value().check;
    if (!check || !check->latest) {
        return;
    }
    // The snooze is tied to the release on offer and its end is kept in UTC, the same clock the
    // banner compares with.
    UpdateSnooze snooze{check->latest->version, now().toUTC().addSecs(snoozeSeconds)};
    AppUpdateState next = state_.value();
    next.snooze = snooze;
    state_.set(next);
    if (prefs_) {
        prefs_->write(kSnooze, snooze.encode());
    }
}

void AppUpdatesController::skipVersion(const QString& version)
{
    AppUpdateState next = state_.value();
    next.skipped = version;
    state_.set(next);
    if (prefs_) {
        prefs_->write(kSkipped, version);
    }
}

std::optional<ReleaseInfo> AppUpdatesController::bannerRelease() const
{
    const AppUpdateState& s = state_.value();
    // A required update is not offered here, since this banner can be snoozed or skipped; Sparkle
    // installs get none either.
    if (!s.check || !s.check->latest || !s.check->updateAvailable || s.check->required ||
        mode_ == UpdateInstallMode::sparkle) {
        return std::nullopt;
    }
    const ReleaseInfo& latest = *s.check->latest;
    // Skipping matches one exact version: with 2.1.0 skipped, 2.1.1 is offered again.
    if (s.skipped && *s.skipped == latest.version) {
        return std::nullopt;
    }
    if (s.snooze && s.snooze->covers(latest.version, now().toUTC())) {
        return std::nullopt;
    }
    return latest;
}

bool AppUpdatesController::menuEnabled() const
{
    static const QStringList platforms{QStringLiteral("macos"), QStringLiteral("windows"), QStringLiteral("linux")};
    // Needs a fetcher, a build from outside the platform stores and one of the three desktop
    // platforms.
    return fetcher_ && !StoreChannels::isPlatformStore(build_.storeChannel) && platforms.contains(build_.platform);
}

} // namespace qm::selfupdate
