#include "ui/state/browser_state.h"

#include "ui/state/local_prefs.h"
#include "ui/state/settings_controller.h"

namespace qm {

namespace {

class LocalBrowserPrefsStore final : public BrowserPrefsStore {
public:
    explicit LocalBrowserPrefsStore(std::shared_ptr<LocalPrefs> prefs) : prefs_(std::move(prefs)) {}

    QCoro::Task<QMap<QString, QString>> read() override
    {
        auto prefs = prefs_;
        QMap<QString, QString> all = co_await prefs->read();
        co_return all;
    }
    QCoro::Task<> write(QString key, QString text) override
    {
        auto prefs = prefs_;
        PrefEntries entries{{std::move(key), std::move(text)}};
        co_await prefs->write(std::move(entries));
    }

private:
    std::shared_ptr<LocalPrefs> prefs_;
};

} // namespace

const providers::NotifierProvider<BrowserPrefs> browserPrefsProvider{"browserPrefs", [] {
    return std::make_shared<BrowserPrefs>(
        [](providers::Ref& ref) -> std::shared_ptr<BrowserPrefsStore> {
            return std::make_shared<LocalBrowserPrefsStore>(ref.read(localPrefsProvider));
        },
        std::make_shared<QtSessionClock>());
}};

const providers::NotifierProvider<BrowserTabs> browserTabsProvider{"browserTabs", [] {
    return std::make_shared<BrowserTabs>(
        [](providers::Ref& ref) -> BrowserPrefs& { return ref.container().notifier(browserPrefsProvider); },
        std::make_shared<QtSessionClock>());
}};

} // namespace qm
