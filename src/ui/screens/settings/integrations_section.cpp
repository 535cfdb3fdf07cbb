/*
 * Shows the connected GitHub accounts and the AI provider keys as rows, and adds, replaces or
 * removes them in the vault. No row is edited in place: a handler changes the vault, and the
 * listeners on the vault's revision and status have the block call build() again from what the
 * vault then holds. A new key is typed into a dialog form, which has it checked with the provider
 * before it is stored. Dialogs and vault calls are coroutines that can outlast the widget that
 * started them, so they test a QPointer or the shared alive_ flag before they touch that widget
 * again.
 */
#include "ui/screens/settings/integrations_section.h"

#include "core/contracts/vault_repository.h"
#include "core/utc_time.h"
#include "ui/kit/brand_marks.h"
#include "ui/kit/error_text.h"
#include "ui/kit/open_url.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_icon_view.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_route.h"
#include "ui/kit/qm_text_field.h"
#include "ui/screens/common/secret_key_form.h"
#include "ui/screens/common/github_disconnect.h"
#include "ui/screens/common/vault_kit.h"
#include "ui/kit/qm_toasts.h"
#include "ui/screens/settings/claude_connector_section.h"
#include "ui/screens/settings/settings_kit.h"
#include "ui/state/ai_chat_state.h"
#include "ui/state/providers.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace qm {

namespace {

// Also the order of the provider rows from top to bottom, below the GitHub row. build() walks this
// list, so an enumerator left out of it gets no row even when markOf() and aiProviderName() know
// it.
constexpr AiProvider kProviders[] = {AiProvider::anthropic, AiProvider::openai, AiProvider::gemini, AiProvider::zai};

// The switch has no default, so a compiler that checks enum switches can report an enumerator
// added later. The last case breaks out to the final return, which gives every path a value.
BrandMark markOf(AiProvider provider)
{
    switch (provider) {
    case AiProvider::anthropic:
        return BrandMark::claude;
    case AiProvider::openai:
        return BrandMark::openai;
    case AiProvider::gemini:
        return BrandMark::gemini;
    case AiProvider::zai:
        break;
    }
    return BrandMark::zai;
}

// A brand mark drawn in the ink of the theme where it is shown.
QWidget* inkMark(BrandMark mark, int size, const QString& label, QWidget* parent)
{
    auto* view = new QmIconView(brandMarkGlyph(mark), size, parent);
    // The glyph carries no text, so the service's name is set for screen readers.
    view->setAccessibleName(label);
    return view;
}

// One service: mark, name above status, then its buttons; a divider below.
class IntegrationRow : public QWidget {
public:
    // `key` is the row's object name and the stem of two more: "integration-github" gives
    // "integration-github-name" and "integration-github-status".
    IntegrationRow(const QString& key, BrandMark mark, const QString& name, const QString& status,
                   const QList<QWidget*>& actions, QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(key);
        auto* layout = new QVBoxLayout(this);
        // The bottom margin is one pixel larger than the top one because paintEvent() draws the
        // divider on the row's last pixel line; the content keeps 8 clear pixels on both sides.
        layout->setContentsMargins(0, 8, 0, 9);
        auto* content = new QWidget(this);
        auto* line = new QHBoxLayout(content);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        line->addWidget(inkMark(mark, 18, name, content), 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setContentsMargins(0, 0, 0, 0);
        texts->setSpacing(2);
        auto* title = new QmElidedLabel(name, [](const Qm& t) {
            QmTextStyle style = t.type.body();
            style.font.setPixelSize(t.touch() ? 15 : 13);
            return style;
        }, content);
        title->setObjectName(key + QStringLiteral("-name"));
        texts->addWidget(title);
        auto* state = new QmClampedLabel(status, [](const Qm& t) { return t.type.smallMuted(); }, 2, content);
        state->setObjectName(key + QStringLiteral("-status"));
        texts->addWidget(state);
        line->addLayout(texts, 1);
        layout->addWidget(new QmActionRow(content, actions, 440, Qt::AlignVCenter, this));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(QRect(0, height() - 1, width(), 1), qm(this).colors.line);
    }
};

// `key` becomes the object name, by which SettingsBlock::rebuild() finds the button that had the
// focus. It must be unique in the block and stay the same from build to build, or the focus is
// lost or lands on another button after a vault change.
QmButton* rowButton(const QString& label, QmButtonVariant variant, const QString& key, QWidget* parent,
                    QmButton::Callback action)
{
    auto* button = new QmButton(label, variant, parent);
    button->setObjectName(key);
    button->setSmall(true);
    button->setOnPressed(std::move(action));
    return button;
}

// The provider's credentials in vault order, those with an empty key too.
std::vector<AiCredentialItem> credentialsOf(const VaultRepository& vault, AiProvider provider)
{
    // The items are copied out of the vault, so callers can keep walking the list while they await
    // changes to the same vault.
    std::vector<AiCredentialItem> out;
    const QString text = enumNameQ(provider);
    for (const auto& item : vault.allOf<AiCredentialItem>()) {
        if (item->provider == text) {
            out.push_back(*item);
        }
    }
    return out;
}

// ---- the key dialog ----------------------------------------------------------------------------

class AiKeyForm : public QWidget {
public:
    AiKeyForm(providers::ProviderContainer& container, AiProvider provider, QWidget* parent)
        : QWidget(parent), container_(container), provider_(provider)
    {
        setObjectName(QStringLiteral("ai-key-dialog"));
        const AppLocalizations& l = kitL10n(parent);
        const QString name = aiProviderName(provider);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 24, 24, 20);
        layout->setSpacing(0);
        auto* header = new QHBoxLayout;
        header->setSpacing(12);
        header->addWidget(inkMark(markOf(provider), 22, name, this), 0, Qt::AlignVCenter);
        auto* title = new QmWrappedLabel(l.integrationsKeyTitle(name), [](const Qm& t) {
            QmTextStyle style = t.type.ui(17, std::nullopt, std::nullopt, 600);
            return style;
        }, this);
        title->setObjectName(QStringLiteral("ai-key-title"));
        header->addWidget(title, 1);
        layout->addLayout(header);
        layout->addSpacing(12);
        layout->addWidget(new QmWrappedLabel(l.integrationsKeyBody(), [](const Qm& t) { return t.type.body(); }, this));
        // Read here just for the address behind the link; check() reads the provider again when a
        // key is submitted.
        const std::shared_ptr<AiKeyChecker> checker = container_.read(aiKeyCheckerProvider);
        const QUrl page = checker ? checker->keyUrl(provider) : QUrl();
        SecretKeyFormSpec spec;
        spec.linkLabel = l.integrationsCreateKey();
        spec.linkName = QStringLiteral("ai-key-create");
        spec.fieldLabel = l.integrationsKeyLabel();
        spec.fieldName = QStringLiteral("ai-key");
        spec.okLabel = l.integrationsSaveKey();
        spec.cancelName = QStringLiteral("ai-key-cancel");
        spec.okName = QStringLiteral("ai-key-ok");
        const SecretKeyFormParts parts = addSecretKeyForm(layout, this, spec);
        // The address is captured by value, since the constructor's local is gone by the time the
        // link is pressed.
        parts.link->setOnPressed([page] { openExternalUrl(page); });
        field_ = parts.field;
        cancel_ = parts.cancel;
        ok_ = parts.ok;
        // Kept for the dialog's life: refresh() greys the buttons out while the key is checked.
        field_->setOnSubmitted([this](const QString&) { submit(); });
        ok_->setOnPressed([this] { submit(); });
        cancel_->setOnPressed([this] { QmRoute::popFrom(this); });
        refresh();
    }

    void submit()
    {
        // Spaces and line breaks around a pasted key are dropped, so a field of blanks counts as
        // empty and nothing is sent.
        const QString key = field_->controller()->text().trimmed();
        // Enter in the field and the button both arrive here; busy_ allows one check at a time.
        if (key.isEmpty() || busy_) {
            return;
        }
        // Must be set before check() starts. A QCoro task runs at once up to its first wait, and
        // without a checker it reaches the failure branch, which clears busy_, before it returns
        // here; set afterwards, busy_ would stay true and lock the form.
        busy_ = true;
        error_.clear();
        refresh();
        check(QPointer<AiKeyForm>(this), &container_, provider_, key);
    }

private:
    // Carries busy_ and error_ over to the widgets. Code that changes either one has to call this
    // afterwards, or the dialog goes on showing the earlier state.
    void refresh()
    {
        const AppLocalizations& l = kitL10n(this);
        field_->setError(error_);
        field_->setFieldEnabled(!busy_);
        ok_->setLabel(busy_ ? l.githubChecking() : l.integrationsSaveKey());
        ok_->setSurfaceEnabled(!busy_);
        cancel_->setSurfaceEnabled(!busy_);
        // An error line changes the dialog's height.
        refitRoute(this);
    }

    // Runs on when the dialog goes: a key the provider did not refuse is stored all the same.
    static QCoro::Task<> check(QPointer<AiKeyForm> form, providers::ProviderContainer* container, AiProvider provider,
                               QString key)
    {
        // Both are read before the first wait, and the container is not used after it. The shared
        // pointers keep the checker and the vault alive until the coroutine ends, whether or not
        // the dialog is still open.
        const std::shared_ptr<AiKeyChecker> checker = container->read(aiKeyCheckerProvider);
        const std::shared_ptr<VaultRepository> vault = container->read(vaultProvider);
        // Stands when there is no checker to ask, so that case ends in the "unreachable" message
        // and nothing is stored.
        AiKeyCheck verdict = AiKeyCheck::unreachable;
        if (checker) {
            verdict = co_await checker->check(provider, key);
        }
        if (verdict == AiKeyCheck::invalid || verdict == AiKeyCheck::unreachable || !vault) {
            if (form) {
                const AppLocalizations& l = kitL10n(form);
                const QString name = aiProviderName(provider);
                form->busy_ = false;
                form->error_ = verdict == AiKeyCheck::invalid ? l.integrationsKeyRejected(name)
                                                               : l.integrationsKeyUnreachable(name);
                form->refresh();
                // Comes after refresh(), which enables the field again; a disabled editor would
                // not take the focus.
                form->field_->focusEditor();
            }
            co_return;
        }
        // Taken before the write, so it lists what was stored until now. With entries a, b and c,
        // the new key is saved under the id of a, then b and c are removed, which leaves the
        // provider one credential.
        const std::vector<AiCredentialItem> listed = credentialsOf(*vault, provider);
        AiCredentialItem item;
        // Reusing the first id makes the upsert replace that entry; a new id is drawn just for a
        // provider that has no entry yet, not even one with an empty key.
        item.id = listed.empty() ? vault->newId() : listed.front().id;
        // The fresh time also makes this the entry credentialFor() picks should a removal below
        // fail and leave older duplicates behind.
        item.updatedAt = nowUtc();
        item.provider = enumNameQ(provider);
        item.apiKey = key;
        std::exception_ptr failure;
        try {
            // Saved first, cleaned up second: if the save throws, the loop is not reached and the
            // older entries are still there.
            auto saving = vault->upsert(VaultItem(item));
            co_await saving;
            // Starts at 1 because entry 0 is the one just overwritten; removing it would delete
            // the new key.
            for (std::size_t i = 1; i < listed.size(); ++i) {
                auto removing = vault->remove(listed[i].id);
                co_await removing;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        // The dialog may have closed during the waits above. The vault work is done by then, and
        // what is left concerns the form alone.
        if (!form) {
            co_return;
        }
        if (failure) {
            // The form stays open with the typed key in it, ready for another try. After a failed
            // removal the new key is already stored, and a second submit writes it again under the
            // same id.
            form->busy_ = false;
            form->error_ = failureText(kitL10n(form), Failure(failure));
            form->refresh();
            co_return;
        }
        QmRoute::popFrom(form);
    }

    providers::ProviderContainer& container_;
    AiProvider provider_;
    QmTextField* field_ = nullptr;
    QmButton* cancel_ = nullptr;
    QmButton* ok_ = nullptr;
    bool busy_ = false;
    QString error_;
};

} // namespace

// Counts and cuts by code point, not by UTF-16 unit, so a character stored as a surrogate pair is
// neither counted twice nor split. A key of 19 code points gives 19 bullets, which shows its
// length; one of 24 is cut at 24 - 4 = 20 and shows the last four. An empty key gives an empty
// string.
QString maskKey(const QString& key)
{
    const QList<uint> points = key.toUcs4();
    if (points.size() < 20) {
        return QString(points.size(), QChar(0x2022));
    }
    const QList<uint> tail = points.mid(points.size() - 4);
    return QStringLiteral("…") + QString::fromUcs4(reinterpret_cast<const char32_t*>(tail.constData()), tail.size());
}

// Entries with an empty key are passed over even if they are newer: with an empty one from 12:00
// and a filled one from 11:00, the filled one is returned. On equal times the earlier one in the
// list stays, as the comparison is strict. Without a match the result is empty, and build() then
// offers to add a key.
std::optional<AiCredentialItem> credentialFor(const std::vector<AiCredentialItem>& items, AiProvider provider)
{
    const QString text = enumNameQ(provider);
    std::optional<AiCredentialItem> newest;
    for (const AiCredentialItem& item : items) {
        if (item.provider == text && !item.apiKey.isEmpty() && (!newest || item.updatedAt > newest->updatedAt)) {
            newest = item;
        }
    }
    return newest;
}

QString aiProviderName(AiProvider provider)
{
    switch (provider) {
    case AiProvider::anthropic:
        return QStringLiteral("Anthropic (Claude Code)");
    case AiProvider::openai:
        return QStringLiteral("OpenAI (Codex)");
    case AiProvider::gemini:
        return QStringLiteral("Google Gemini");
    case AiProvider::zai:
        break;
    }
    return QStringLiteral("Z.ai (GLM)");
}

// The route becomes the form's parent, which lets the form close its own dialog through
// QmRoute::popFrom(). The dialog's result is not used: a stored key reaches the rows through the
// vault. `context` and `container` are held by reference or pointer, not copied, so they have to
// be valid when the call is made.
QCoro::Task<> showAiKeyDialog(QWidget* context, providers::ProviderContainer& container, AiProvider provider)
{
    providers::ProviderContainer* ref = &container;
    QmRouteBuilder builder = [ref, provider](QmRoute& route) -> QWidget* { return new AiKeyForm(*ref, provider, &route); };
    QmDialogOptions options;
    options.maxWidth = 460;
    co_await showQmDialog<bool>(context, builder, options);
}

IntegrationsSection::IntegrationsSection(providers::ProviderContainer& container,
                                         std::function<void(QWidget* context)> connectGithub, QWidget* parent)
    : QWidget(parent), container_(container), connectGithub_(std::move(connectGithub))
{
    setObjectName(QStringLiteral("integrations"));
    const AppLocalizations& l = kitL10n(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* body = new QmWrappedLabel(l.integrationsBody(), [](const Qm& t) { return t.type.smallMuted(); }, this);
    body->setObjectName(QStringLiteral("integrations-body"));
    layout->addWidget(body);
    layout->addWidget(makeGap(12, this));
    // The assistant's connector, while the relay actions exist.
    if (container_.read(mcpRelayActionsProvider)) {
        // Placed beside the block and not inside it, so a rebuild of the rows leaves the connector
        // as it is. The provider is read once, here; a later change of it neither adds nor removes
        // the connector.
        layout->addWidget(new ClaudeConnectorSection(container_, this));
    }
    // The block calls build() from its own constructor, before block_ is assigned. build() must
    // therefore not use block_, and the members it reads have to be set by now.
    block_ = new SettingsBlock(QStringLiteral("integrations-block"), [this](QWidget* p) { return build(p); }, this);
    layout->addWidget(block_);
    // The revision covers changed items, the status covers locking and unlocking; either one can
    // change what the rows say.
    auto again = [this](const auto&, const auto&) { block_->rebuild(); };
    block_->follow(container_.listen(vaultRevisionProvider, again));
    block_->follow(container_.listen(vaultStatusProvider, again));
}

// A waiting removeKey() holds its own copy of the pointer, so it can still read the flag once the
// section is gone.
IntegrationsSection::~IntegrationsSection()
{
    *alive_ = false;
}

// Runs anew for each rebuild and keeps nothing between runs; its widgets belong to the column it
// returns, which the block replaces as a whole.
QWidget* IntegrationsSection::build(QWidget* parent)
{
    const AppLocalizations& l = kitL10n(parent);
    QVBoxLayout* rows = nullptr;
    QWidget* column = makeColumn(parent, rows);
    auto vault = container_.read(vaultProvider);
    // With no vault or a locked one both lists stay empty, so the rows appear as if nothing were
    // connected, and the buttons to connect or add a key are still offered.
    const bool unlocked = vault && vault->status().value() == VaultStatus::unlocked;
    std::vector<GithubAccountItem> accounts;
    std::vector<AiCredentialItem> credentials;
    if (unlocked) {
        for (const auto& account : vault->allOf<GithubAccountItem>()) {
            accounts.push_back(*account);
        }
        for (const auto& credential : vault->allOf<AiCredentialItem>()) {
            credentials.push_back(*credential);
        }
    }

    // GitHub.
    QStringList logins;
    for (const GithubAccountItem& account : accounts) {
        logins << QStringLiteral("@") + account.login;
    }
    QList<QWidget*> githubActions;
    // The button handlers hold this guarded pointer and do nothing once the section is destroyed.
    QPointer<IntegrationsSection> self = this;
    githubActions.append(rowButton(accounts.empty() ? l.githubConnect() : l.githubAddAccount(), QmButtonVariant::secondary,
                                   QStringLiteral("integration-github-connect"), column, [self] {
                                       if (self && self->connectGithub_) {
                                           self->connectGithub_(self);
                                       }
                                   }));
    // "Connect" alone does not say to what.
    githubActions.last()->setAccessibleDescription(QStringLiteral("GitHub"));
    // Each account gets its own button, with the account captured by value because the list ends
    // with this call. The login in the object name tells the buttons apart when the focus is
    // restored.
    for (const GithubAccountItem& account : accounts) {
        githubActions.append(rowButton(l.githubDisconnect(), QmButtonVariant::ghost,
                                       QStringLiteral("integration-github-remove-") + account.login, column,
                                       [self, account] {
                                           if (self) {
                                               self->disconnectGithub(account);
                                           }
                                       }));
    }
    rows->addWidget(new IntegrationRow(QStringLiteral("integration-github"), BrandMark::github, QStringLiteral("GitHub"),
                                       logins.isEmpty() ? l.integrationsNotConnected() : logins.join(QStringLiteral(", ")),
                                       githubActions, column));

    // One row per AI provider.
    for (AiProvider provider : kProviders) {
        const QString key = QStringLiteral("integration-ai-") + enumNameQ(provider);
        // Duplicates in the vault still give one row, for the newest usable key.
        const std::optional<AiCredentialItem> credential = credentialFor(credentials, provider);
        QString status;
        if (credential) {
            status = l.integrationsKeyKept(maskKey(credential->apiKey));
        } else {
            // Without a stored key the text for zai says that one is needed, while the other three
            // are described by their command-line login.
            status = provider == AiProvider::zai ? l.integrationsKeyNeeded() : l.integrationsCliLogin();
        }
        QList<QWidget*> actions;
        providers::ProviderContainer* ref = &container_;
        actions.append(rowButton(credential ? l.integrationsReplaceKey() : l.integrationsAddKey(), QmButtonVariant::secondary,
                                 key + QStringLiteral("-set"), column, [self, ref, provider] {
                                     if (self) {
                                         showAiKeyDialog(self, *ref, provider);
                                     }
                                 }));
        // One such button per provider: a reader is told whose key it sets.
        actions.last()->setAccessibleDescription(aiProviderName(provider));
        // Tied to a usable key: a provider whose entries all have empty keys gets no remove
        // button.
        if (credential) {
            actions.append(rowButton(l.actionRemove(), QmButtonVariant::ghost, key + QStringLiteral("-remove"), column,
                                     [self, provider] {
                                         if (self) {
                                             self->removeKey(provider);
                                         }
                                     }));
        }
        rows->addWidget(new IntegrationRow(key, markOf(provider), aiProviderName(provider), status, actions, column));
    }
    return column;
}

QCoro::Task<> IntegrationsSection::disconnectGithub(GithubAccountItem account)
{
    // The vault's change rebuilds the rows.
    co_await disconnectGithubAccount(this, container_, std::move(account));
}

// Asks first, then removes every credential of the provider, not just the one shown. If older
// duplicates stayed, credentialFor() would pick the next newest and the row would still show a
// key.
QCoro::Task<> IntegrationsSection::removeKey(AiProvider provider)
{
    // Copied into the coroutine, because alive_ itself is a member and goes with the section.
    const auto alive = alive_;
    const AppLocalizations& l = kitL10n(this);
    const bool confirmed = co_await confirmQm(this, l.actionCancel(), l.actionRemove(),
                                              l.integrationsRemoveTitle(aiProviderName(provider)),
                                              l.integrationsRemoveBody(), true);
    // The section can be destroyed while the question is open, so the flag is tested before
    // container_ is read.
    if (!confirmed || !*alive) {
        co_return;
    }
    auto vault = container_.read(vaultProvider);
    if (!vault) {
        co_return;
    }
    std::exception_ptr failure;
    try {
        // From here to the end of the loop only locals are used. The removals therefore run on if
        // the section closes, with the vault held by the local shared pointer.
        const std::vector<AiCredentialItem> listed = credentialsOf(*vault, provider);
        for (const AiCredentialItem& credential : listed) {
            auto removing = vault->remove(credential.id);
            co_await removing;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The toast needs the section as its context; once that is gone, the failure is not shown.
    if (failure && *alive) {
        QmToasts::show(this, failureText(kitL10n(this), Failure(failure)));
    }
}

} // namespace qm
