#include "ui/screens/parc/key_sheets.h"

#include "core/coded_exception.h"
#include "core/contracts/exceptions.h"
#include "core/shell_quote.h"
#include "l10n/generated/app_localizations.h"
#include "ui/state/providers.h"
#include "ui/state/file_picking.h"
#include "ui/screens/common/session_actions.h"
#include "ui/kit/error_text.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_icon_view.h"
#include "ui/kit/qm_icons.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_text_field.h"
#include "ui/kit/settled.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace qm {

namespace {

constexpr int kTypedInstallWaitMs = 600;

QmIcon fileIcon()
{
    static const QmIcon icon = QmIcon::stroked(QStringLiteral("M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z M14 3v5h5"));
    return icon;
}

QmIcon blockIcon()
{
    static const QmIcon icon = QmIcon::stroked(QStringLiteral("M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18z M5.6 5.6l12.8 12.8"));
    return icon;
}

// Header, a scrolling body and a row of buttons at the end.
void layoutSheet(QWidget* sheet, QWidget* header, QWidget* body, const QList<QWidget*>& buttons)
{
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header);
    auto* scroll = new QScrollArea(sheet);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Only a frame around the fields: Tab and readers go to the fields, not to a blank stop.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(body);
    body->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll, 1);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(16, 10, 16, 16);
    row->setSpacing(8);
    row->addStretch(1);
    for (QWidget* button : buttons) {
        row->addWidget(button);
    }
    column->addLayout(row);
}

QVBoxLayout* bodyColumn(QWidget* body)
{
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 8, 16, 8);
    column->setSpacing(14);
    return column;
}

// Closes `sheet`'s route without a result (while the sheet exists).
QmInteractive::Callback closerOf(QWidget* sheet)
{
    QPointer<QWidget> self(sheet);
    return [self] {
        if (self) {
            QmRoute::popFrom(self);
        }
    };
}

// The name field a sheet starts with (focused).
QmTextField* sheetNameField(const QString& objectName, QmTextController* text, const QString& label, QWidget* body)
{
    auto* field = new QmTextField(false, true, body);
    field->setObjectName(objectName);
    field->setController(text);
    field->setLabel(label);
    field->setAccessibleName(label);
    return field;
}

// True while `view` is on screen in a route that is not closing.
bool sheetStillShown(const QPointer<QWidget>& view)
{
    if (!view) {
        return false;
    }
    QmRoute* route = QmRoute::of(view);
    return route == nullptr || !route->isClosing();
}

// Settles a sheet's call for a key: the sheet closes with the key; otherwise, while it is still
// shown, `stay` gets the words `why` finds for the failure (none when the call gave no key and no
// failure).
QCoro::Task<> settleKeyCall(QPointer<QWidget> self, QCoro::Task<SshKeyPtr> call,
                            std::function<QString(const Failure&)> why, std::function<void(const QString&)> stay)
{
    auto settling = settle([self] { return sheetStillShown(self); }, std::move(call),
                           [self, stay](SshKeyPtr key) {
                               if (key) {
                                   QmRoute::popFrom(self, key);
                               } else {
                                   stay(QString());
                               }
                           },
                           [why, stay](const Failure& failure) { stay(why(failure)); });
    co_await settling;
}

// A framed note box.
class FramedNote : public QWidget {
public:
    FramedNote(const QString& text, bool mono, QWidget* parent) : QWidget(parent)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(12, 10, 12, 10);
        // Selectable; a public key has no space to break at, so the text wraps anywhere.
        column->addWidget(new QmSelectableText(
            text, [mono](const Qm& t) { return mono ? t.type.monoSmall() : t.type.bodyMuted(); }, this));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const Qm t = qm(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(t.colors.line, 1));
        p.setBrush(t.colors.surface);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
};

} // namespace

QWidget* makeFramedNote(const QString& text, bool mono, QWidget* parent)
{
    return new FramedNote(text, mono, parent);
}

QString keyAlgorithmName(SshKeyAlgorithm algorithm)
{
    switch (algorithm) {
    case SshKeyAlgorithm::ed25519:
        return QStringLiteral("ed25519");
    case SshKeyAlgorithm::rsa:
        return QStringLiteral("RSA");
    case SshKeyAlgorithm::ecdsa:
        return QStringLiteral("ECDSA");
    }
    return {};
}

QString keyNameFromFileName(const QString& fileName)
{
    static const QRegularExpression ending(QStringLiteral("\\.(pem|key|ppk|txt)$"), QRegularExpression::CaseInsensitiveOption);
    QString name = fileName;
    name.remove(ending);
    return name;
}

QString generateFailureText(std::exception_ptr error)
{
    const Failure failure(std::move(error));
    const auto* coded = failure.as<CodedException>();
    if (coded == nullptr) {
        return errorTextOf(failure.error());
    }
    if (failure.is(KeyGenerationError::unsupportedAlgorithm)) {
        return QStringLiteral("Unsupported operation: ") + coded->message();
    }
    return coded->toString();
}

std::optional<QString> typedInstallLine(const QString& publicKeyLine)
{
    const QString line = publicKeyLine.trimmed();
    if (line.isEmpty() || holdsControlCharacter(line)) {
        return std::nullopt;
    }
    const QString word = shellQuote(line);
    return QStringLiteral("umask 077; mkdir -p ~/.ssh && chmod 700 ~/.ssh && touch ~/.ssh/authorized_keys && "
                          "chmod 600 ~/.ssh/authorized_keys && { grep -qxF -e ")
           + word + QStringLiteral(" ~/.ssh/authorized_keys || printf '%s\\n' ") + word
           + QStringLiteral(" >> ~/.ssh/authorized_keys; }\n");
}

// --- generate

GenerateKeySheet::GenerateKeySheet(providers::ProviderContainer& ref, QWidget* parent) : QWidget(parent), ref_(ref)
{
    setObjectName(QStringLiteral("generate-key-sheet"));
    const AppLocalizations& l10n = kitL10n(parent);
    QPointer<GenerateKeySheet> self(this);
    auto* header = new QmSheetHeader(l10n.generateKeyTitle(), std::nullopt, closerOf(this));
    auto* body = new QWidget();
    auto* column = bodyColumn(body);
    column->addWidget(new QmWrappedLabel(l10n.generateKeyBody(), [](const Qm& t) { return t.type.bodyMuted(); }, body));
    nameController_ = new QmTextController(QString(), this);
    name_ = sheetNameField(QStringLiteral("generate-key-name"), nameController_, l10n.fieldName(), body);
    name_->setOnSubmitted([self](const QString&) {
        if (self) {
            self->run();
        }
    });
    column->addWidget(name_);
    auto* select = new QmSelect<SshKeyAlgorithm>(
        algorithm_,
        {QmMenuItem<SshKeyAlgorithm>{SshKeyAlgorithm::ed25519, {l10n.algoEd25519()}},
         QmMenuItem<SshKeyAlgorithm>{SshKeyAlgorithm::rsa, {l10n.algoRsa()}},
         QmMenuItem<SshKeyAlgorithm>{SshKeyAlgorithm::ecdsa, {l10n.algoEcdsa()}}},
        [self](const SshKeyAlgorithm& a) {
            if (self) {
                self->setAlgorithm(a);
            }
        },
        false, body);
    select->setObjectName(QStringLiteral("generate-key-algorithm"));
    select->setAccessibleName(l10n.fieldAlgorithm());
    select_ = select;
    column->addWidget(new QmField(l10n.fieldAlgorithm(), select, std::nullopt, body));
    column->addStretch(1);
    cancel_ = new QmButton(l10n.actionCancel(), QmButtonVariant::ghost, this);
    cancel_->setObjectName(QStringLiteral("generate-key-cancel"));
    generate_ = new QmButton(l10n.actionGenerate(), QmButtonVariant::primary, this);
    generate_->setObjectName(QStringLiteral("generate-key-run"));
    // Kept for the sheet's life: refresh() greys them out while a key is made.
    cancel_->setOnPressed(closerOf(this));
    generate_->setOnPressed([self] {
        if (self) {
            self->run();
        }
    });
    layoutSheet(this, header, body, {cancel_, generate_});
    refresh();
}

void GenerateKeySheet::setAlgorithm(SshKeyAlgorithm algorithm)
{
    algorithm_ = algorithm;
    static_cast<QmSelect<SshKeyAlgorithm>*>(select_)->setValue(algorithm);
}

void GenerateKeySheet::refresh()
{
    name_->setError(error_);
    cancel_->setSurfaceEnabled(!busy_);
    generate_->setBusy(busy_);
}

QCoro::Task<> GenerateKeySheet::run()
{
    if (busy_) {
        co_return;
    }
    const QString name = nameController_->text().trimmed();
    if (name.isEmpty()) {
        error_ = kitL10n(this).requiredField();
        refresh();
        co_return;
    }
    busy_ = true;
    error_.clear();
    refresh();
    QPointer<QWidget> self(this);
    GenerateKeySheet* sheet = this;
    const SshKeyAlgorithm algorithm = algorithm_;
    const auto vault = ref_.read(vaultProvider);
    auto generating = vault->generateSshKey(algorithm, name);
    auto settling = settleKeyCall(
        self, std::move(generating), [](const Failure& failure) { return generateFailureText(failure.error()); },
        [sheet](const QString& error) {
            sheet->busy_ = false;
            sheet->error_ = error;
            sheet->refresh();
        });
    co_await settling;
}

// --- import

ImportKeySheet::ImportKeySheet(providers::ProviderContainer& ref, QWidget* parent) : QWidget(parent), ref_(ref)
{
    setObjectName(QStringLiteral("import-key-sheet"));
    const AppLocalizations& l10n = kitL10n(parent);
    auto* header = new QmSheetHeader(l10n.importKeyTitle(), std::nullopt, closerOf(this));
    auto* body = new QWidget();
    auto* column = bodyColumn(body);
    column->addWidget(new QmWrappedLabel(l10n.importKeyBody(), [](const Qm& t) { return t.type.bodyMuted(); }, body));
    nameController_ = new QmTextController(QString(), this);
    keyController_ = new QmTextController(QString(), this);
    passController_ = new QmTextController(QString(), this);
    name_ = sheetNameField(QStringLiteral("import-key-name"), nameController_, l10n.fieldName(), body);
    column->addWidget(name_);
    key_ = new QmTextField(true, false, body);
    key_->setObjectName(QStringLiteral("import-key-text"));
    key_->setController(keyController_);
    key_->setLabel(l10n.fieldPrivateKey());
    key_->setAccessibleName(l10n.fieldPrivateKey());
    key_->setHint(l10n.importKeyPaste());
    key_->setMinLines(6);
    key_->setMaxLines(8);
    column->addWidget(key_);
    auto* fileRow = new QWidget(body);
    auto* fileLayout = new QHBoxLayout(fileRow);
    fileLayout->setContentsMargins(0, 0, 0, 0);
    fileLayout->setSpacing(10);
    fromFile_ = new QmButton(l10n.importKeyFromFile(), QmButtonVariant::secondary, fileRow);
    fromFile_->setObjectName(QStringLiteral("import-key-file"));
    fromFile_->setIcon(fileIcon());
    fileLabel_ = new QmElidedLabel(QString(), [](const Qm& t) { return t.type.smallMuted(); }, fileRow);
    fileLabel_->setObjectName(QStringLiteral("import-key-file-name"));
    fileLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    fileLayout->addWidget(fromFile_);
    fileLayout->addWidget(fileLabel_, 1);
    column->addWidget(fileRow);
    passphrase_ = new QmTextField(false, false, body);
    passphrase_->setObjectName(QStringLiteral("import-key-passphrase"));
    passphrase_->setController(passController_);
    passphrase_->setLabel(l10n.fieldPassphrase());
    passphrase_->setAccessibleName(l10n.fieldPassphrase());
    passphrase_->setObscure(true);
    column->addWidget(passphrase_);
    column->addStretch(1);
    cancel_ = new QmButton(l10n.actionCancel(), QmButtonVariant::ghost, this);
    cancel_->setObjectName(QStringLiteral("import-key-cancel"));
    import_ = new QmButton(l10n.actionImport(), QmButtonVariant::primary, this);
    import_->setObjectName(QStringLiteral("import-key-run"));
    // Kept for the sheet's life: refresh() greys them out while a key is imported.
    QPointer<ImportKeySheet> self(this);
    fromFile_->setOnPressed([self] {
        if (self) {
            self->pickFile();
        }
    });
    cancel_->setOnPressed(closerOf(this));
    import_->setOnPressed([self] {
        if (self) {
            self->run();
        }
    });
    layoutSheet(this, header, body, {cancel_, import_});
    refresh();
}

void ImportKeySheet::refresh()
{
    key_->setError(error_);
    fileLabel_->setVisible(fileName_.has_value());
    fileLabel_->setText(fileName_ ? kitL10n(this).fileChosen(*fileName_) : QString());
    fromFile_->setSurfaceEnabled(!busy_);
    cancel_->setSurfaceEnabled(!busy_);
    import_->setBusy(busy_);
}

QCoro::Task<> ImportKeySheet::pickFile()
{
    QPointer<QWidget> self(this);
    ImportKeySheet* sheet = this;
    const auto pickers = ref_.read(filePickersProvider);
    // Private keys live in ~/.ssh; the home folder where there is none.
    const QString sshFolder = QDir::home().filePath(QStringLiteral(".ssh"));
    auto picking = pickOneFile(pickers, {}, kPickedTextMaxBytes, QFileInfo(sshFolder).isDir() ? sshFolder : QDir::homePath());
    auto settling = settle([self] { return sheetStillShown(self); }, std::move(picking),
                           [sheet](std::optional<PickedTextFile> file) {
                               if (!file) {
                                   return;
                               }
                               sheet->keyController_->setText(file->text());
                               sheet->fileName_ = file->name;
                               sheet->error_.clear();
                               if (sheet->nameController_->text().trimmed().isEmpty()) {
                                   sheet->nameController_->setText(keyNameFromFileName(file->name));
                               }
                               sheet->refresh();
                           },
                           [sheet](const Failure&) {
                               sheet->error_ = kitL10n(sheet).fileUnreadable();
                               sheet->refresh();
                           });
    co_await settling;
}

QCoro::Task<> ImportKeySheet::run()
{
    if (busy_) {
        co_return;
    }
    const QString name = nameController_->text().trimmed();
    const QString privateKey = keyController_->text();
    if (name.isEmpty() || privateKey.trimmed().isEmpty()) {
        error_ = kitL10n(this).requiredField();
        refresh();
        co_return;
    }
    const QString typed = passController_->text();
    const std::optional<QString> passphrase = typed.isEmpty() ? std::nullopt : std::optional<QString>(typed);
    busy_ = true;
    error_.clear();
    refresh();
    QPointer<QWidget> self(this);
    ImportKeySheet* sheet = this;
    const auto vault = ref_.read(vaultProvider);
    auto importing = vault->importSshKey(privateKey, name, passphrase);
    auto settling = settleKeyCall(
        self, std::move(importing),
        [sheet](const Failure& failure) { return failureText(kitL10n(sheet), failure); },
        [sheet](const QString& error) {
            sheet->busy_ = false;
            sheet->error_ = error;
            sheet->refresh();
        });
    co_await settling;
}

// --- install

InstallKeySheet::InstallKeySheet(providers::ProviderContainer& ref, SshKeyPtr key, QWidget* parent)
    : QWidget(parent), ref_(ref), key_(std::move(key))
{
    setObjectName(QStringLiteral("install-key-sheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    sessions_ = ref_.listen(sessionsProvider, [this](const auto&, const auto&) { rebuild(); });
    rebuild();
}

InstallKeySheet::~InstallKeySheet() = default;

std::vector<TerminalSessionPtr> InstallKeySheet::connectedSessions() const
{
    std::vector<TerminalSessionPtr> out;
    for (const auto& session : ref_.read(sessionsProvider)) {
        if (session && session->link().value().state == LinkState::connected) {
            out.push_back(session);
        }
    }
    return out;
}

TerminalSessionPtr InstallKeySheet::chosenSession() const
{
    const auto connected = connectedSessions();
    if (connected.empty()) {
        return nullptr;
    }
    if (selectedId_) {
        for (const auto& session : connected) {
            if (session->id() == *selectedId_) {
                return session;
            }
        }
    }
    return connected.front();
}

void InstallKeySheet::choose(const QString& sessionId)
{
    selectedId_ = sessionId;
    result_.reset();
    rebuild();
}

QString InstallKeySheet::resultText(const AppLocalizations& l10n, const KeyInstallResult& result, const QString& title,
                                    bool verified)
{
    switch (result.outcome) {
    case KeyInstallOutcome::installed:
        return verified ? l10n.installKeyDone(title) : l10n.installKeySentUnverified();
    case KeyInstallOutcome::alreadyPresent:
        return l10n.installKeyPresent(title);
    case KeyInstallOutcome::failed:
        break;
    }
    return l10n.installKeyFailed(title, result.detail && !result.detail->isEmpty() ? *result.detail : l10n.reasonUnknown());
}

QString InstallKeySheet::resultText() const
{
    return result_ ? resultText(kitL10n(this), *result_, resultTitle_, verified_) : QString();
}

void InstallKeySheet::rebuild()
{
    const AppLocalizations& l10n = kitL10n(this);
    if (content_) {
        content_->hide();
        content_->deleteLater();
    }
    content_ = new QWidget(this);
    layout()->addWidget(content_);
    QPointer<InstallKeySheet> self(this);
    const auto closeSheet = closerOf(this);
    auto* header = new QmSheetHeader(l10n.installKeyTitle(), key_->label, closeSheet);
    auto* body = new QWidget();
    auto* column = bodyColumn(body);
    column->addWidget(new QmWrappedLabel(l10n.installKeyBody(), [](const Qm& t) { return t.type.bodyMuted(); }, body));
    const auto connected = connectedSessions();
    const TerminalSessionPtr chosen = chosenSession();
    if (!connected.empty()) {
        QList<QmMenuItem<QString>> items;
        for (const auto& session : connected) {
            items.append(QmMenuItem<QString>{session->id(), {session->title() + QStringLiteral("  ") + session->endpoint()}});
        }
        auto* select = new QmSelect<QString>(chosen->id(), items,
                                             [self](const QString& id) {
                                                 if (self) {
                                                     self->choose(id);
                                                 }
                                             },
                                             false, body);
        select->setObjectName(QStringLiteral("install-key-target"));
        select->setAccessibleName(l10n.installKeyPickHost());
        select->setSelectEnabled(!busy_);
        column->addWidget(new QmField(l10n.installKeyPickHost(), select, std::nullopt, body));
    } else {
        auto* note = makeFramedNote(l10n.installKeyNeedsSession(), false, body);
        note->setObjectName(QStringLiteral("install-key-no-session"));
        column->addWidget(note);
    }
    if (result_) {
        const bool failed = result_->outcome == KeyInstallOutcome::failed;
        auto* row = new QWidget(body);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        line->addWidget(new QmIconView(failed ? blockIcon() : QmIcons::check(), 16, row, qmTint(failed ? &QmColors::danger : &QmColors::ink)), 0, Qt::AlignTop);
        auto* text = new QmWrappedLabel(resultText(), [failed](const Qm& t) {
            QmTextStyle style = t.type.body();
            style.color = failed ? t.colors.danger : t.colors.ink;
            return style;
        }, row);
        text->setObjectName(QStringLiteral("install-key-result"));
        line->addWidget(text, 1);
        column->addWidget(row);
    }
    column->addStretch(1);
    QList<QWidget*> buttons;
    const bool succeeded = result_ && result_->outcome != KeyInstallOutcome::failed;
    if (succeeded) {
        auto* close = new QmButton(l10n.actionClose(), QmButtonVariant::primary, content_);
        close->setObjectName(QStringLiteral("install-key-close"));
        close->setOnPressed(closeSheet);
        close->setSurfaceEnabled(!busy_);
        buttons.append(close);
    } else {
        auto* cancel = new QmButton(l10n.actionCancel(), QmButtonVariant::ghost, content_);
        cancel->setObjectName(QStringLiteral("install-key-cancel"));
        cancel->setOnPressed(closeSheet);
        cancel->setSurfaceEnabled(!busy_);
        auto* run = new QmButton(result_ ? l10n.actionRetry() : l10n.actionInstallPublicKey(), QmButtonVariant::primary, content_);
        run->setObjectName(QStringLiteral("install-key-run"));
        run->setBusy(busy_);
        run->setOnPressed([self] {
            if (self) {
                self->run();
            }
        });
        // Greyed out while no connected session can take the key.
        run->setSurfaceEnabled(chosen != nullptr);
        buttons = {cancel, run};
    }
    layoutSheet(content_, header, body, buttons);
    content_->show();
}

QCoro::Task<> InstallKeySheet::run()
{
    const TerminalSessionPtr session = chosenSession();
    if (busy_ || !session) {
        co_return;
    }
    const auto installer = ref_.read(keyInstallerProvider);
    busy_ = true;
    result_.reset();
    rebuild();
    QPointer<QWidget> self(this);
    InstallKeySheet* sheet = this;
    const SshKeyPtr key = key_;
    KeyInstallResult result;
    bool verified = true;
    if (installer) {
        result = co_await installer->install(key, session);
    } else if (const auto line = typedInstallLine(key->publicKey)) {
        session->sendText(*line);
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(kTypedInstallWaitMs);
        co_await timer;
        // The shell's answer cannot be read on this path: say so instead of claiming success.
        result = KeyInstallResult{KeyInstallOutcome::installed, std::nullopt};
        verified = false;
    } else {
        result = KeyInstallResult{KeyInstallOutcome::failed, QStringLiteral("invalid_key")};
    }
    if (!sheetStillShown(self)) {
        co_return;
    }
    sheet->busy_ = false;
    sheet->result_ = result;
    sheet->verified_ = verified;
    sheet->resultTitle_ = session->title();
    sheet->rebuild();
}

// --- opening

QCoro::Task<SshKeyPtr> showGenerateKeySheet(QWidget* context, providers::ProviderContainer& ref, QmSheetSide side)
{
    QmSheetOptions options;
    options.side = side;
    providers::ProviderContainer* container = &ref;
    QmRouteBuilder builder = [container](QmRoute& route) -> QWidget* { return new GenerateKeySheet(*container, &route); };
    const std::optional<SshKeyPtr> key = co_await showQmSheet<SshKeyPtr>(context, builder, options);
    co_return key.value_or(nullptr);
}

QCoro::Task<SshKeyPtr> showImportKeySheet(QWidget* context, providers::ProviderContainer& ref, QmSheetSide side)
{
    QmSheetOptions options;
    options.side = side;
    providers::ProviderContainer* container = &ref;
    QmRouteBuilder builder = [container](QmRoute& route) -> QWidget* { return new ImportKeySheet(*container, &route); };
    const std::optional<SshKeyPtr> key = co_await showQmSheet<SshKeyPtr>(context, builder, options);
    co_return key.value_or(nullptr);
}

QCoro::Task<> showInstallKeySheet(QWidget* context, providers::ProviderContainer& ref, SshKeyPtr key)
{
    providers::ProviderContainer* container = &ref;
    QmRouteBuilder builder = [container, key](QmRoute& route) -> QWidget* { return new InstallKeySheet(*container, key, &route); };
    co_await showQmSheet<bool>(context, builder);
}

} // namespace qm
