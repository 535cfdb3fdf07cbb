#pragma once

// Runs release checks and keeps the user's decisions (snooze, skipped version, the version whose
// notes were seen) in this computer's preferences.

#include "core/contracts/update_records.h"
#include "update/release_check.h"

#include <QDateTime>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>

namespace qm {
class KeyValuePreferences;
} // namespace qm

namespace qm::selfupdate {

// The three preference texts, read and written synchronously; never fails.
class UpdatePrefs {
public:
    virtual ~UpdatePrefs() = default;
    virtual QMap<QString, QString> read() = 0;
    virtual void write(const QString& key, const QString& text) = 0;
};

// Over the platform's store, under the same "qm." keys the interface's preferences use.
class KeyValueUpdatePrefs final : public UpdatePrefs {
public:
    explicit KeyValueUpdatePrefs(std::shared_ptr<KeyValuePreferences> store) : store_(std::move(store)) {}
    QMap<QString, QString> read() override;
    void write(const QString& key, const QString& text) override;

private:
    std::shared_ptr<KeyValuePreferences> store_;
};

class AppUpdatesController final : public AppUpdates, public std::enable_shared_from_this<AppUpdatesController> {
public:
    using Clock = std::function<QDateTime()>;

    // No fetcher: demo mode, nothing runs. Loads the preferences at once.
    AppUpdatesController(std::shared_ptr<ReleaseFetcher> fetcher, std::shared_ptr<UpdatePrefs> prefs,
                         AppBuildInfo build, UpdateInstallMode mode, Clock now = {});

    Observable<AppUpdateState>& state() override { return state_; }
    bool enabled() const override { return fetcher_ != nullptr; }
    QCoro::Task<std::optional<ReleaseCheck>> check() override;
    void onResume() override;
    void snooze() override;
    void skipVersion(const QString& version) override;
    void whatsNewShown() override;
    std::optional<ReleaseInfo> bannerRelease() const override;
    UpdateInstallMode installMode() const override { return mode_; }
    const AppBuildInfo& build() const override { return build_; }
    // The tray's entry shows only when this is true.
    bool menuEnabled() const;

    static constexpr qint64 snoozeSeconds = 259200;
    static constexpr qint64 resumeQuietSeconds = 600;

private:
    struct Flight;
    QCoro::Task<std::optional<ReleaseCheck>> runCheck();
    void resolveWhatsNew(const ReleaseCheck& check);
    void markSeen();
    QDateTime now() const { return now_ ? now_() : QDateTime::currentDateTime(); }

    std::shared_ptr<ReleaseFetcher> fetcher_;
    std::shared_ptr<UpdatePrefs> prefs_;
    AppBuildInfo build_;
    UpdateInstallMode mode_;
    Clock now_;
    Observable<AppUpdateState> state_;
    bool whatsNewPending_ = false;
    std::shared_ptr<Flight> flight_;
};

} // namespace qm::selfupdate
