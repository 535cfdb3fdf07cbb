/*
 * Builds the whole settings page in one constructor and opens the licences dialog. A section whose
 * controls depend on a store is a SettingsBlock: its build function reads the current values, its
 * controls write through the store's notifier, and the listener given to follow() runs the build
 * again when a value it shows has changed. The build functions keep a pointer to the provider
 * container, so the container has to outlive the page. A language choice takes a longer path
 * through chooseLanguage(), which also tells the account server. placeInset() needs the outer
 * layout, so the constructor calls it last.
 */
#include "ui/screens/settings/settings_screen.h"

#include "core/contracts/account_records.h"
#include "core/contracts/account_service.h"
#include "core/legal.h"
#include "l10n/app_locales.h"
#include "l10n/generated/app_localizations.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_icons.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_route.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_tabs.h"
#include "ui/kit/store_links_row.h"
#include "ui/kit/ui_log.h"
#include "ui/screens/settings/appearance_section.h"
#include "ui/screens/settings/integrations_section.h"
#include "ui/screens/settings/device_sections.h"
#include "ui/screens/settings/settings_icons.h"
#include "ui/screens/settings/settings_kit.h"
#include "ui/screens/settings/shortcuts_section.h"
#include "ui/state/device_settings.h"
#include "ui/state/providers.h"
#include "ui/state/settings_controller.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qm {

// Yields 0 here, so the narrow-window case in placeInset() adds no space unless the provider is
// given another value.
const providers::Provider<int> systemTopInsetProvider{"systemTopInset", [](providers::Ref&) { return 0; }};

namespace {

// The select's item for "no language stored". chooseLanguage() turns it into an empty optional
// before writing, so it must differ from every shipped language code.
const QString kSystemLanguage = QStringLiteral("system");

QString makerNotice(const AppLocalizations& l10n)
{
    return l10n.settingsMakerNotice();
}

} // namespace

QString settingsAppVersion()
{
    return QStringLiteral(QM_VERSION);
}

// Walks the shipped codes, not the table of names, so the result has their order and length. A
// code the table lacks is listed under itself: a shipped "pl" would give the pair (pl, pl) until a
// name is added. A name whose code is not shipped is ignored.
QList<QPair<QString, QString>> languageChoices()
{
    // Each language is named in itself, so a user can find their own whatever language the page is
    // shown in.
    static const QList<QPair<QString, QString>> names{
        {QStringLiteral("fr"), QStringLiteral("Français")}, {QStringLiteral("nl"), QStringLiteral("Nederlands")},
        {QStringLiteral("en"), QStringLiteral("English")},  {QStringLiteral("de"), QStringLiteral("Deutsch")},
        {QStringLiteral("es"), QStringLiteral("Español")},  {QStringLiteral("it"), QStringLiteral("Italiano")},
        {QStringLiteral("pt"), QStringLiteral("Português")}, {QStringLiteral("tr"), QStringLiteral("Türkçe")},
        {QStringLiteral("ro"), QStringLiteral("Română")},   {QStringLiteral("zh"), QStringLiteral("简体中文")},
        {QStringLiteral("nb"), QStringLiteral("Norsk bokmål")}};
    QList<QPair<QString, QString>> out;
    for (const QString& code : availableLanguageCodes()) {
        QString name = code;
        for (const auto& [known, native] : names) {
            if (known == code) {
                name = native;
            }
        }
        out.append({code, name});
    }
    return out;
}

// Only the value shown falls back: a stored code that yields no shipped one is not rewritten here,
// so the select reads "system" while the setting keeps its code.
QString languageSelectValue(const std::optional<QString>& stored)
{
    return shippedLanguageCode(stored).value_or(kSystemLanguage);
}

// A condition tested directly in this body, such as the one for manageGroups, is decided once for
// the life of the page; one tested inside a build function is decided again at each rebuild.
SettingsScreen::SettingsScreen(providers::ProviderContainer& container, SettingsScreenParts parts, QWidget* parent)
    : QWidget(parent), container_(container), parts_(std::move(parts))
{
    setObjectName(QStringLiteral("settings-screen"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    const AppLocalizations& l10n = kitL10n(this);
    // Captured by value in the build functions and callbacks, which run long after this
    // constructor has returned and cannot refer to its locals.
    providers::ProviderContainer* ref = &container_;

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("settings-page"));
    scroll_->setFrameShape(QFrame::NoFrame);
    // The content follows the area's width and grows in height. With the horizontal bar off, a
    // section whose minimum width exceeds the viewport would be cut off, so new controls must be
    // able to shrink.
    scroll_->setWidgetResizable(true);
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    root->addWidget(scroll_);
    auto* viewport = new QWidget(scroll_);
    viewport->setAutoFillBackground(true);
    viewport->setBackgroundRole(QPalette::Window);
    // Centres the page: page_ has the only stretch factor and takes the width up to
    // maxContentWidth, then the two empty stretches share what is left. In a viewport 1000 px wide
    // the margins leave 960, so the page gets 720 and each side 120; at 500 px the page fills the
    // remaining 460.
    auto* centre = new QHBoxLayout(viewport);
    centre->setContentsMargins(20, 24, 20, 40);
    centre->addStretch(0);
    page_ = new QWidget(viewport);
    page_->setObjectName(QStringLiteral("settings-content"));
    page_->setMaximumWidth(maxContentWidth);
    centre->addWidget(page_, 1);
    centre->addStretch(0);
    // Kept because placeInset() sets the margins again; the numbers above are repeated there and
    // have to stay equal.
    outer_ = centre;
    auto* layout = new QVBoxLayout(page_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* title = new QmWrappedLabel(l10n.settingsTitle(), [](const Qm& t) { return t.type.ui(22, std::nullopt, std::nullopt, 600); }, page_);
    title->setObjectName(QStringLiteral("settings-title"));
    layout->addWidget(title);

    // Synced settings this device cannot read (in whole or in part): the values shown are the ones
    // in force here, and the stored ones are not written over until they read again.
    auto* unread = new SettingsBlock(QStringLiteral("settings-synced-unreadable"), [ref](QWidget* parent) -> QWidget* {
        // Without a vault there is nothing to report, and the block stays empty. Vault and id are
        // read at each build, not captured, so a rebuild sees those of the moment.
        const std::shared_ptr<VaultRepository> vault = ref->read(vaultProvider);
        const QString id = ref->notifier(settingsProvider).settingsId();
        if (!vault || !vault->unreadableItemIds().contains(id)) {
            return new QWidget(parent);
        }
        auto* banner = new QmBanner(kitL10n(parent).settingsSyncedUnreadable(), QmIcons::alert(), QmBannerTone::warn,
                                    std::nullopt, {}, parent);
        banner->setObjectName(QStringLiteral("settings-synced-unreadable-banner"));
        return banner;
    }, page_);
    // The block holds the subscription whose callback has a raw pointer to that same block, so
    // both have one owner; the blocks below follow this pattern. Nothing is compared here: each
    // new revision runs the build again.
    unread->follow(container_.listen(vaultRevisionProvider, [unread](const auto&, const auto&) { unread->rebuild(); }));
    layout->addWidget(unread);

    // 1, 2. Appearance and terminal.
    layout->addWidget(new QmSectionTitle(l10n.settingsTheme(), false, nullptr, page_));
    layout->addWidget(buildThemeSection(container_, page_));
    layout->addWidget(new QmSectionTitle(l10n.settingsTerminal(), false, nullptr, page_));
    layout->addWidget(buildTerminalSection(container_, parts_.customizeKeyBar, page_));

    // 3. Security.
    layout->addWidget(new QmSectionTitle(l10n.settingsSecurity(), false, nullptr, page_));
    auto* security = new SettingsBlock(QStringLiteral("settings-security"), [ref, this](QWidget* parent) -> QWidget* {
        const AppLocalizations& l10n = kitL10n(parent);
        QVBoxLayout* col = nullptr;
        QWidget* box = makeColumn(parent, col);
        QList<QmMenuItem<int>> items;
        for (const int minutes : {1, 2, 5, 15, 30, 60}) {
            items.append({minutes, QmMenuEntry{l10n.vaultAutoLockValue(minutes)}});
        }
        // 0 is the stored value for never locking, listed after the longest delay although it is
        // the smallest number.
        items.append({0, QmMenuEntry{l10n.autoLockNever()}});
        // Only the listed delays have an item. A new allowed delay has to be added to the list
        // above, or the select has no entry to match it.
        auto* autoLock = new QmSelect<int>(
            ref->read(settingsProvider).autoLockMinutes, items,
            [ref](const int& minutes) { ref->notifier(settingsProvider).setAutoLock(minutes); }, !qm(parent).touch(), box);
        autoLock->setObjectName(QStringLiteral("settings-auto-lock"));
        col->addWidget(new SettingsRow(l10n.vaultAutoLock(), autoLock, box));
        // The optional parts are factories called again at every rebuild, so they have to return a
        // new widget each time; the previous one goes with the old content.
        if (parts_.quickUnlockControl) {
            col->addWidget(parts_.quickUnlockControl(box));
        }
        if (parts_.appLockRow) {
            col->addWidget(parts_.appLockRow(box));
        }
        // Tested inside the build so that signing in or out adds or removes the row; the
        // accountStatusProvider listener below triggers it.
        if (parts_.openSecurityActivity && ref->read(accountStatusProvider) == AccountStatus::signedIn) {
            auto* open = makeSettingsButton(l10n.securityActivityOpen(), QStringLiteral("settings-security-activity"),
                                            SettingsIcons::history(), parts_.openSecurityActivity, box);
            col->addWidget(new SettingsRow(l10n.securityActivityTitle(), open, box));
        }
        return box;
    }, page_);
    // Every change to the synced settings arrives here, so the one value shown is compared first.
    // Going from 5 to 15 minutes rebuilds the block; a new language with the delay still at 5
    // leaves it alone. An absent previous value counts as a change.
    security->follow(container_.listen(settingsProvider, [security](const std::optional<AppSettings>& previous, const AppSettings& next) {
        if (!previous || previous->autoLockMinutes != next.autoLockMinutes) {
            security->rebuild();
        }
    }));
    security->follow(container_.listen(accountStatusProvider, [security](const auto&, const AccountStatus&) { security->rebuild(); }));
    layout->addWidget(security);

    // 4. Notifications (with their own title).
    layout->addWidget(new NotificationsSection(container_, page_));

    // 5. Sessions, with remote access under it.
    layout->addWidget(new QmSectionTitle(l10n.settingsSessions(), false, nullptr, page_));
    auto* sessions = new SettingsBlock(QStringLiteral("settings-sessions"), [ref](QWidget* parent) -> QWidget* {
        const AppLocalizations& l10n = kitL10n(parent);
        QVBoxLayout* col = nullptr;
        QWidget* box = makeColumn(parent, col);
        // Values and labels are matched by position: true keeps the session, false kills it.
        // Reordering one list without the other would swap their meaning.
        auto* behaviour = new QmSegmented<bool>(
            {true, false}, ref->read(settingsProvider).closeKeepsSession, {l10n.settingsCloseKeep(), l10n.settingsCloseKill()},
            [ref](const bool& keep) { ref->notifier(settingsProvider).setCloseKeepsSession(keep); }, box);
        behaviour->setObjectName(QStringLiteral("settings-close-behavior"));
        col->addWidget(new SettingsRow(l10n.settingsCloseBehavior(), behaviour, box));
        col->addWidget(makeSettingsNote(l10n.settingsCloseBehaviorHint(), box));
        return box;
    }, page_);
    sessions->follow(container_.listen(settingsProvider, [sessions](const std::optional<AppSettings>& previous, const AppSettings& next) {
        if (!previous || previous->closeKeepsSession != next.closeKeepsSession) {
            sessions->rebuild();
        }
    }));
    layout->addWidget(sessions);
    layout->addWidget(makeGap(12, page_));
    layout->addWidget(new RemoteAccessSection(container_, page_));

    // 6. Library.
    layout->addWidget(new QmSectionTitle(l10n.settingsParc(), false, nullptr, page_));
    if (parts_.manageGroups) {
        auto* groups = makeSettingsButton(l10n.actionManageGroupsEllipsis(), QStringLiteral("settings-groups"),
                                          SettingsIcons::folder(), parts_.manageGroups, page_);
        layout->addWidget(new SettingsRow(l10n.groupsTitle(), groups, page_));
        layout->addWidget(makeSettingsNote(l10n.settingsGroupsHint(), page_));
        layout->addWidget(makeGap(8, page_));
    }
    // This switch belongs to the device, so it reads, writes and follows deviceSettingsProvider,
    // not the synced settings of the blocks around it.
    auto* library = new SettingsBlock(QStringLiteral("settings-library"), [ref](QWidget* parent) -> QWidget* {
        const AppLocalizations& l10n = kitL10n(parent);
        auto* editor = new QmSwitch(
            ref->read(deviceSettingsProvider).showEditorShortcut,
            [ref](bool on) { ref->notifier(deviceSettingsProvider).setShowEditorShortcut(on); }, l10n.settingsEditorShortcut(),
            l10n.settingsEditorShortcutHint(), parent);
        editor->setObjectName(QStringLiteral("settings-editor-shortcut"));
        return editor;
    }, page_);
    library->follow(container_.listen(deviceSettingsProvider, [library](const std::optional<DeviceSettings>& previous, const DeviceSettings& next) {
        if (!previous || previous->showEditorShortcut != next.showEditorShortcut) {
            library->rebuild();
        }
    }));
    layout->addWidget(library);

    // 7. Session links.
    layout->addWidget(new QmSectionTitle(l10n.settingsLinks(), false, nullptr, page_));
    auto* links = new SettingsBlock(QStringLiteral("settings-links"), [ref](QWidget* parent) -> QWidget* {
        const AppLocalizations& l10n = kitL10n(parent);
        const AppSettings settings = ref->read(settingsProvider);
        QVBoxLayout* col = nullptr;
        QWidget* box = makeColumn(parent, col);
        auto* ephemeral = new QmSwitch(
            settings.linksEphemeralKeyAllowed, [ref](bool on) { ref->notifier(settingsProvider).setLinksEphemeralKeyAllowed(on); },
            l10n.settingsLinksEphemeral(), l10n.settingsLinksEphemeralHint(), box);
        ephemeral->setObjectName(QStringLiteral("settings-links-ephemeral"));
        col->addWidget(ephemeral);
        col->addWidget(makeGap(8, box));
        auto* confirm = new QmSwitch(
            settings.linksAgentConfirm, [ref](bool on) { ref->notifier(settingsProvider).setLinksAgentConfirm(on); },
            l10n.settingsLinksAgentConfirm(), l10n.settingsLinksAgentConfirmHint(), box);
        confirm->setObjectName(QStringLiteral("settings-links-agent-confirm"));
        col->addWidget(confirm);
        return box;
    }, page_);
    // Both values shown in the block are compared. A switch added to the build needs its own
    // comparison here, or it would keep its old position when the setting changes elsewhere.
    links->follow(container_.listen(settingsProvider, [links](const std::optional<AppSettings>& previous, const AppSettings& next) {
        if (!previous || previous->linksEphemeralKeyAllowed != next.linksEphemeralKeyAllowed
            || previous->linksAgentConfirm != next.linksAgentConfirm) {
            links->rebuild();
        }
    }));
    layout->addWidget(links);

    // 8. Language.
    layout->addWidget(new QmSectionTitle(l10n.settingsLanguage(), false, nullptr, page_));
    auto* language = new SettingsBlock(QStringLiteral("settings-language-block"), [ref, this](QWidget* parent) -> QWidget* {
        const AppLocalizations& l10n = kitL10n(parent);
        QList<QmMenuItem<QString>> items{{kSystemLanguage, QmMenuEntry{l10n.settingsLanguageSystem()}}};
        for (const auto& [code, name] : languageChoices()) {
            items.append({code, QmMenuEntry{name}});
        }
        auto* select = new QmSelect<QString>(languageSelectValue(ref->read(settingsProvider).localeCode), items,
                                             [this](const QString& value) { chooseLanguage(value); }, !qm(parent).touch(), parent);
        select->setObjectName(QStringLiteral("settings-language"));
        return new SettingsRow(l10n.settingsLanguage(), select, parent);
    }, page_);
    language->follow(container_.listen(settingsProvider, [language](const std::optional<AppSettings>& previous, const AppSettings& next) {
        if (!previous || previous->localeCode != next.localeCode) {
            language->rebuild();
        }
    }));
    layout->addWidget(language);

    // 9, 10. Shortcuts and integrations.
    layout->addWidget(new QmSectionTitle(l10n.settingsShortcuts(), false, nullptr, page_));
    layout->addWidget(buildShortcutsSection(container_, page_));
    layout->addWidget(new QmSectionTitle(l10n.settingsIntegrations(), false, nullptr, page_));
    layout->addWidget(new IntegrationsSection(container_, parts_.connectGithub, page_));

    // 11. CLI machines, while the relay-machine actions exist.
    if (parts_.relayMachines && container_.read(relayMachineActionsProvider)) {
        auto* title = new QmSectionTitle(l10n.cliMachinesTitle(), false, nullptr, page_);
        title->setObjectName(QStringLiteral("settings-cli-machines"));
        layout->addWidget(title);
        layout->addWidget(parts_.relayMachines(page_));
    }

    // 12. About.
    layout->addWidget(new QmSectionTitle(l10n.settingsAbout(), false, nullptr, page_));
    if (parts_.versionBlock) {
        layout->addWidget(parts_.versionBlock(page_));
    } else {
        auto* version = new QmWrappedLabel(l10n.settingsVersion(settingsAppVersion()), [](const Qm& t) { return t.type.body(); }, page_);
        version->setObjectName(QStringLiteral("settings-version"));
        layout->addWidget(version);
    }
    layout->addWidget(makeSettingsNote(makerNotice(l10n), page_, QStringLiteral("settings-maker-notice")));
    layout->addWidget(makeGap(4, page_));
    auto* licences = new QmLinkButton(l10n.settingsLicenses(), page_);
    licences->setObjectName(QStringLiteral("settings-licenses"));
    licences->setOnPressed([this] { showLicencesPage(this); });
    layout->addWidget(atLineStart(licences, page_));
    layout->addWidget(makeGap(4, page_));
    // Deleting an account is offered only to someone signed in to one.
    auto* storeLinks = new SettingsBlock(QStringLiteral("settings-store-links"), [ref](QWidget* parent) -> QWidget* {
        const bool signedIn = ref->read(accountStatusProvider) == AccountStatus::signedIn;
        return atLineStart(new StoreLinksRow(signedIn, parent), parent);
    }, page_);
    storeLinks->follow(container_.listen(accountStatusProvider, [storeLinks](const auto&, const AccountStatus&) { storeLinks->rebuild(); }));
    layout->addWidget(storeLinks);
    layout->addWidget(makeSettingsNote(l10n.settingsFontsNotice(), page_));
    layout->addWidget(makeGap(8, page_));
    layout->addWidget(atLineStart(new SignalMark(48, 2, [](const QmColors& c) { return c.inkMuted; }, page_), page_));
    // Takes the height left over in a tall window, so the sections stay together at the top.
    layout->addStretch(1);
    // Handed over once the layouts are filled, because QScrollArea expects the widget's layout to
    // be in place before setWidget(). The scroll area then owns the widget.
    scroll_->setWidget(viewport);
    placeInset();
}

SettingsScreen::~SettingsScreen() = default;

// Writes the setting before telling the server, so the choice does not wait for the request.
// Choosing "system" stores no code and sends nothing, and the account keeps its last language.
// Choosing "nl" while signed in passes nl to both setLocale() and updateLocale(); signed out, only
// to the first.
void SettingsScreen::chooseLanguage(const QString& value)
{
    const std::optional<QString> code = value == kSystemLanguage ? std::nullopt : std::optional<QString>(value);
    container_.notifier(settingsProvider).setLocale(code);
    if (code && container_.read(accountStatusProvider) == AccountStatus::signedIn) {
        // Fire and forget: the server keeps the old language when this fails.
        [](std::shared_ptr<AccountService> account, QString c) -> QCoro::Task<> {
            // No one waits for this coroutine, and it may finish after the page is gone. It
            // therefore captures nothing: the service and the code are parameters, copied into the
            // coroutine frame, and the shared pointer keeps the service alive until the reply.
            try {
                co_await account->updateLocale(c);
            } catch (...) {
                // With no caller awaiting the task, an exception has to end here.
                traceDropped("settings_screen chooseLanguage");
            }
        }(container_.read(accountProvider), *code);
    }
}

void SettingsScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeInset();
}

// Measures the window, not this widget, which may be only a part of it. A 390 px window with a 47
// px bar gives a top margin of 24 + 47 = 71; from 600 px on it is 24. Without a parent, window()
// is the screen itself.
void SettingsScreen::placeInset()
{
    const int window = this->window() ? this->window()->width() : width();
    topInset_ = window < insetBelow ? container_.read(systemTopInsetProvider) : 0;
    outer_->setContentsMargins(20, 24 + topInset_, 20, 40);
}

// --- Licences ---

namespace {

// The dialog's content. Only the list of licence texts scrolls, so the heading and the close
// button stay in reach however long the texts are.
class LicencesPage : public QWidget {
public:
    explicit LicencesPage(QmRoute& route) : QWidget(&route)
    {
        setObjectName(QStringLiteral("settings-licenses-page"));
        const AppLocalizations& l10n = kitL10n(&route);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(20, 20, 20, 20);
        layout->setSpacing(0);
        layout->addWidget(new QmWrappedLabel(l10n.settingsLicenses(), [](const Qm& t) { return t.type.ui(17, std::nullopt, std::nullopt, 600); }, this));
        layout->addWidget(makeGap(8, this));
        layout->addWidget(new QmWrappedLabel(QStringLiteral("Quillmere ") + settingsAppVersion(), [](const Qm& t) { return t.type.bodyStrong(); }, this));
        layout->addWidget(makeSettingsNote(makerNotice(l10n), this));
        auto* scroll = new QScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setMinimumHeight(240);
        auto* list = new QWidget(scroll);
        auto* listLayout = new QVBoxLayout(list);
        listLayout->setContentsMargins(0, 12, 0, 0);
        // One entry can cover several packages that share a text: packages a and b are headed "a,
        // b" above a single copy of it.
        for (const LicenseEntry& entry : LicenseRegistry::entries()) {
            listLayout->addWidget(new QmWrappedLabel(entry.packages.join(QStringLiteral(", ")), [](const Qm& t) { return t.type.bodyStrong(); }, list));
            listLayout->addWidget(new QmWrappedLabel(entry.text, [](const Qm& t) { return t.type.smallMuted(); }, list));
            listLayout->addWidget(makeGap(12, list));
        }
        listLayout->addStretch(1);
        scroll->setWidget(list);
        layout->addWidget(scroll, 1);
        layout->addWidget(makeGap(12, this));
        auto* close = new QmButton(l10n.actionClose(), QmButtonVariant::primary, this);
        close->setObjectName(QStringLiteral("settings-licenses-close"));
        // Holding the route by reference works because the page, and so this button, is its
        // descendant. Popping without a value ends the wait in showLicencesPage().
        close->setOnPressed([&route] { route.pop(); });
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        row->addWidget(close);
        layout->addLayout(row);
    }
};

} // namespace

// Returns without waiting for the dialog to close; the coroutine it starts lives on until then.
void showLicencesPage(QWidget* context)
{
    QmDialogOptions options;
    options.maxWidth = 560;
    QmRouteBuilder builder = [](QmRoute& route) -> QWidget* { return new LicencesPage(route); };
    [](QPointer<QWidget> context, QmRouteBuilder builder, QmDialogOptions options) -> QCoro::Task<> {
        // A null or deleted context opens nothing. The page is only read, so the dialog's result
        // is dropped.
        if (context) {
            auto result = co_await showQmDialog<bool>(context, builder, options);
            Q_UNUSED(result);
        }
    }(QPointer<QWidget>(context), builder, options);
}

} // namespace qm
