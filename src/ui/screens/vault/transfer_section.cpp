/*
 * Moves vault contents in and out, as an encrypted export or as OpenSSH configuration text, from
 * the rows of one section. The section's buttons either open a dialog or copy and save directly.
 * The dialogs share a pattern: members hold the state, refresh() draws it, and static coroutines
 * do the vault, picker and file work, holding the dialog by QPointer and making sure it still
 * exists before they touch it again. After a success the dialog closes and a toast appears on the
 * widget that opened it, except that an ssh_config import with gaps stays open to list them.
 */
#include "ui/screens/vault/transfer_section.h"

#include "core/contracts/exceptions.h"
#include "core/secret_bytes.h"
#include "ui/state/providers.h"
#include "ui/kit/platform/dialog_file_pickers.h"
#include "ui/screens/common/vault_kit.h"
#include "ui/kit/error_text.h"
#include "ui/kit/qm.h"
#include "ui/kit/format.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_clipboard.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_strength_meter.h"
#include "ui/kit/qm_tabs.h"
#include "ui/kit/qm_text_field.h"
#include "ui/kit/qm_toasts.h"
#include "ui/kit/settled.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>
#include <QVBoxLayout>

namespace qm {

namespace {

// Spacing of dialog content.
constexpr int kDialogPadding = 20;
constexpr int kDialogGap = 12;

QVBoxLayout* dialogLayout(QWidget* content)
{
    // Passing the widget to the constructor installs the layout on it, which showGaps() later
    // relies on when it fetches the layout back.
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(kDialogPadding, kDialogPadding, kDialogPadding, kDialogPadding);
    layout->setSpacing(kDialogGap);
    return layout;
}

QLabel* dialogTitle(const QString& text, QWidget* parent)
{
    return makeWrappedLabel(text, qm(parent).type.title(), parent);
}

// A row of buttons aligned to the end.
QHBoxLayout* endRow(const QList<QWidget*>& widgets)
{
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    // The stretch in front takes up the spare width and so pushes the buttons to the end.
    row->addStretch(1);
    for (QWidget* widget : widgets) {
        row->addWidget(widget);
    }
    return row;
}

// The file status line under "Choose a file": the refusal in the error colour, else the chosen
// name, else nothing.
void showFileStatus(QmElidedLabel* line, const std::optional<QString>& status, const std::optional<QString>& name)
{
    if (status) {
        // The role is a function of the theme rather than a fixed style. It is set in both
        // branches because the same line switches between refusal and name.
        line->setTextRole([](const Qm& q) {
            QmTextStyle style = q.type.small();
            style.color = q.colors.danger;
            return style;
        });
        line->setText(*status);
    } else {
        line->setTextRole([](const Qm& q) { return q.type.smallMuted(); });
        line->setText(name ? kitL10n(line).fileChosen(*name) : QString());
    }
    // Set after either branch, so that a screen reader gets the full text even where the line is
    // elided on screen.
    line->setAccessibleName(line->text());
}

bool touch(const QWidget* widget)
{
    return qm(widget).type.touch();
}

// --- Export dialog ---------------------------------------------------------------------------

class ExportDialog : public QWidget {
public:
    // The route becomes the parent, while the section is held weakly: it is needed only for the
    // toast after the dialog has closed and may be gone by then.
    ExportDialog(providers::ProviderContainer& container, QPointer<QWidget> section, QmRoute& route)
        : QWidget(&route), container_(container), section_(std::move(section))
    {
        setObjectName(QStringLiteral("export-dialog"));
        const AppLocalizations& l10n = kitL10n(&route);
        const Qm tokens = qm(&route);
        auto* layout = dialogLayout(this);
        layout->addWidget(dialogTitle(l10n.exportEncryptedTitle(), this));
        layout->addWidget(makeWrappedLabel(l10n.exportEncryptedBody(), tokens.type.bodyMuted(), this));

        passphrase_ = new QmTextField(false, true, this);
        passphrase_->setObjectName(QStringLiteral("export-passphrase"));
        passphrase_->setLabel(l10n.fieldExportPassphrase());
        passphrase_->setObscure(true);
        passphrase_->setMaxLines(1);
        // meter_ is still null here. The handler looks it up when the text changes, and by then
        // the lines below have created it.
        passphrase_->setOnChanged([this](const QString& text) { meter_->setPassword(text); });
        layout->addWidget(passphrase_);
        meter_ = new QmStrengthMeter(QString(), this);
        meter_->setObjectName(QStringLiteral("export-strength"));
        layout->addWidget(meter_);

        confirm_ = new QmTextField(false, false, this);
        confirm_->setObjectName(QStringLiteral("export-passphrase-confirm"));
        confirm_->setLabel(l10n.fieldExportPassphraseConfirm());
        confirm_->setObscure(true);
        confirm_->setMaxLines(1);
        // Enter in the second field does the same as the button; runExport() itself turns away a
        // call at the wrong moment.
        confirm_->setOnSubmitted([this](const QString&) { runExport(); });
        layout->addWidget(confirm_);

        layout->addWidget(makeWrappedLabel(l10n.exportExtensionLabel(), tokens.type.smallMuted(), this));
        extension_ = new QmSegmented<QString>({QStringLiteral("qe"), QStringLiteral("quillmere")}, extensionValue_,
                                              {l10n.exportExtensionQe(), l10n.exportExtensionQuillmere()},
                                              [this](const QString& value) {
                                                  // The value is kept for the file name that
                                                  // saveWith() proposes. refresh() does not lock this
                                                  // choice, so the extension can still be changed
                                                  // between the export and a later save.
                                                  extensionValue_ = value;
                                                  extension_->setValue(value);
                                              },
                                              this);
        extension_->setObjectName(QStringLiteral("export-extension"));
        layout->addWidget(extension_);

        ready_ = makeWrappedLabel(QString(), tokens.type.smallMuted(), this);
        ready_->setObjectName(QStringLiteral("export-ready"));
        layout->addWidget(ready_);

        auto* cancel = new QmButton(l10n.actionCancel(), QmButtonVariant::ghost, this);
        cancel->setOnPressed([this] { QmRoute::popFrom(this); });
        primary_ = new QmButton(l10n.actionExport(), QmButtonVariant::primary, this);
        primary_->setObjectName(QStringLiteral("export-run"));
        // One action for the dialog's life: it exports, and once the bytes are made it saves them.
        primary_->setOnPressed([this] {
            if (bytes_) {
                save();
            } else {
                runExport();
            }
        });
        layout->addLayout(endRow({cancel, primary_}));
        // Has to come last, because refresh() uses the fields, the ready line and the primary
        // button without null checks.
        refresh();
    }

    QByteArray bytes() const { return bytes_.value_or(QByteArray()); }

private:
    void refresh()
    {
        const AppLocalizations& l10n = kitL10n(this);
        // Finished bytes lock the passphrase fields: the bytes were made with that passphrase, and
        // an edit afterwards would no longer match them.
        const bool locked = bytes_.has_value();
        passphrase_->setFieldEnabled(!locked);
        confirm_->setFieldEnabled(!locked);
        confirm_->setError(error_.value_or(QString()));
        ready_->setVisible(locked && !saved_);
        if (locked) {
            ready_->setText(l10n.exportReady(humanSize(bytes_->size())));
            primary_->setLabel(l10n.actionSaveFile());
            primary_->setIcon(VaultIcons::save());
            primary_->setBusy(false);
        } else {
            primary_->setLabel(l10n.actionExport());
            primary_->setIcon(QmIcon());
            // Busy matters only before the bytes exist; the locked branch clears it so that the
            // button can be pressed to save.
            primary_->setBusy(busy_);
        }
        // The error and the ready line come and go and change the height, so the route is fitted
        // again after each redraw.
        refitRoute(this);
    }

    void runExport()
    {
        // Two triggers lead here, the button and Enter in the confirmation field, so a second
        // start during an export or after it is dropped.
        if (busy_ || bytes_) {
            return;
        }
        const AppLocalizations& l10n = kitL10n(this);
        const QString passphrase = passphrase_->text();
        // Strength is tested before equality, and one message is shown at a time: a weak
        // passphrase that is also mistyped reads as too weak first.
        if (estimateStrength(passphrase) == PasswordStrength::weak) {
            error_ = l10n.vaultPasswordTooWeak();
        } else if (passphrase != confirm_->text()) {
            error_ = l10n.vaultPasswordMismatch();
        } else {
            // The returned task is dropped on purpose. A QCoro task starts at once and runs on
            // without its handle, so control comes back here at the first real wait.
            exportWith(QPointer<ExportDialog>(this), container_.read(vaultProvider), passphrase);
            return;
        }
        refresh();
    }

    // Static, with its arguments by value: the coroutine frame then owns the passphrase and a
    // share of the vault, and no raw this is carried across the wait.
    static QCoro::Task<> exportWith(QPointer<ExportDialog> self, std::shared_ptr<VaultRepository> vault,
                                    QString passphrase)
    {
        self->busy_ = true;
        self->error_.reset();
        self->refresh();
        // Both results are locals of the coroutine frame, so the callbacks can fill them by
        // reference even if the dialog closes meanwhile.
        std::optional<QString> failure;
        std::optional<QByteArray> bytes;
        auto exporting = vault->exportEncrypted(passphrase);
        auto settling = settle(
            self, std::move(exporting), [&bytes](QByteArray got) { bytes = std::move(got); },
            // A vault refusal or a failed derivation: said rather than left spinning.
            [&failure, self](const Failure& caught) { failure = failureText(kitL10n(self), caught); });
        const bool shown = co_await settling;
        // Placed before the check so that the coroutine's passphrase is wiped also when the dialog
        // was closed during the export.
        wipe(passphrase);
        if (!shown) {
            co_return;
        }
        self->busy_ = false;
        self->error_ = failure;
        // On failure this stays empty, so refresh() leaves the fields open and shows the error; on
        // success it locks them.
        self->bytes_ = bytes;
        self->refresh();
        // A successful export goes straight on to the save dialog, without a second press.
        if (bytes) {
            self->save();
        }
    }

    void save() { saveWith(QPointer<ExportDialog>(this)); }

    static QCoro::Task<> saveWith(QPointer<ExportDialog> self)
    {
        // Computed on each save, so the proposed name takes the current date and the extension
        // chosen last.
        const QString name = VaultExportFile::defaultFileName(QDate::currentDate(), self->extensionValue_);
        auto pickers = self->container_.read(filePickersProvider);
        const bool saved = co_await saveBytesToFile(pickers, *self->bytes_, name);
        if (!self) {
            co_return;
        }
        if (saved) {
            self->saved_ = true;
            // Copied out before the route is popped, because the dialog and its members may not be
            // reachable afterwards.
            QPointer<QWidget> section = self->section_;
            QmRoute::popFrom(self);
            if (section) {
                QmToasts::show(section, kitL10n(section).fileSaved());
            }
            co_return;
        }
        // Nothing was saved, for instance because the picker was cancelled: the bytes are kept, so
        // the button offers to save again without another export.
        self->refresh();
    }

    providers::ProviderContainer& container_;
    // The widget for the toast after closing; tested for null before use.
    QPointer<QWidget> section_;
    QmTextField* passphrase_ = nullptr;
    QmTextField* confirm_ = nullptr;
    QmStrengthMeter* meter_ = nullptr;
    QmSegmented<QString>* extension_ = nullptr;
    QString extensionValue_ = QStringLiteral("qe");
    QLabel* ready_ = nullptr;
    QmButton* primary_ = nullptr;
    bool busy_ = false;
    bool saved_ = false;
    std::optional<QString> error_;
    // Empty until an export succeeds. Its presence is the state that turns the button from
    // exporting to saving.
    std::optional<QByteArray> bytes_;
};

// --- Encrypted import dialog -----------------------------------------------------------------

class ImportEncryptedDialog : public QWidget {
public:
    // An initial file lets a caller open the dialog with the file already picked; it passes
    // through the same check as one chosen here.
    ImportEncryptedDialog(providers::ProviderContainer& container, QPointer<QWidget> context,
                          std::optional<PickedTextFile> initial, QmRoute& route)
        : QWidget(&route), container_(container), context_(std::move(context))
    {
        setObjectName(QStringLiteral("import-encrypted-dialog"));
        const AppLocalizations& l10n = kitL10n(&route);
        const Qm tokens = qm(&route);
        auto* layout = dialogLayout(this);
        layout->addWidget(dialogTitle(l10n.importEncryptedTitle(), this));
        layout->addWidget(makeWrappedLabel(l10n.importEncryptedBody(), tokens.type.bodyMuted(), this));

        choose_ = new QmButton(l10n.actionChooseFile(), QmButtonVariant::secondary, this);
        choose_->setObjectName(QStringLiteral("import-choose-file"));
        choose_->setIcon(VaultIcons::fileOpen());
        choose_->setSmall(!tokens.type.touch());
        fileLine_ = new QmElidedLabel(QString(), [](const Qm& q) { return q.type.smallMuted(); }, this);
        fileLine_->setObjectName(QStringLiteral("import-file-status"));
        auto* fileRow = new QHBoxLayout();
        fileRow->setSpacing(10);
        fileRow->addWidget(choose_);
        // The stretch factor gives the status line the rest of the row, so a long file name is
        // elided instead of widening the dialog.
        fileRow->addWidget(fileLine_, 1);
        layout->addLayout(fileRow);

        // The second way in: the export's text can be pasted instead of choosing a file. refresh()
        // hides the field while a file is chosen.
        paste_ = new QmTextField(true, false, this);
        paste_->setObjectName(QStringLiteral("import-paste"));
        paste_->setLabel(QStringLiteral(".qe"));
        paste_->setHint(QStringLiteral("{ \"format\": \"quillmere-export\", ... }"));
        paste_->setMinLines(3);
        paste_->setMaxLines(5);
        layout->addWidget(paste_);

        passphrase_ = new QmTextField(false, false, this);
        passphrase_->setObjectName(QStringLiteral("import-passphrase"));
        passphrase_->setLabel(l10n.fieldExportPassphrase());
        passphrase_->setObscure(true);
        passphrase_->setMaxLines(1);
        layout->addWidget(passphrase_);

        auto* cancel = new QmButton(l10n.actionCancel(), QmButtonVariant::ghost, this);
        cancel->setOnPressed([this] { QmRoute::popFrom(this); });
        import_ = new QmButton(l10n.actionImport(), QmButtonVariant::primary, this);
        import_->setObjectName(QStringLiteral("import-run"));
        // Kept for the dialog's life: refresh() greys them out while a file is read or imported.
        choose_->setOnPressed([this] { choose(QPointer<ImportEncryptedDialog>(this)); });
        import_->setOnPressed([this] { runImport(); });
        layout->addLayout(endRow({cancel, import_}));
        refresh();
        // Only after refresh(), when all the widgets exist: accept() runs its first part at once,
        // inside this constructor, and redraws the dialog.
        if (initial) {
            accept(QPointer<ImportEncryptedDialog>(this), std::move(*initial));
        }
    }

private:
    // Parsing a large export takes seconds: on a worker thread, the file named and the dialog
    // busy meanwhile (nothing can be imported until it is known to be an export).
    static QCoro::Task<> accept(QPointer<ImportEncryptedDialog> self, PickedTextFile file)
    {
        // Taken before the file is moved into chosen_. The worker gets its own QByteArray, which
        // shares the data cheaply, and never touches the dialog from its thread.
        const QByteArray bytes = file.bytes;
        self->chosen_ = std::move(file);
        self->status_.reset();
        // Together with the early chosen_ this shows the name at once, while runImport() refuses
        // to start until the check is done.
        self->busy_ = true;
        self->refresh();
        QFuture<bool> checking = QtConcurrent::run([bytes] { return VaultExportFile::looksLikeExport(bytes); });
        const bool looks = co_await checking;
        if (!self) {
            co_return;
        }
        self->busy_ = false;
        // An accepted file replaces pasted text, so the old text does not come back into play if
        // the file is dropped later. After a refusal the pasted text is kept and its field shows
        // again.
        if (looks) {
            self->paste_->controller()->setText(QString());
        } else {
            self->chosen_.reset();
            self->status_ = kitL10n(self).fileNotVaultExport();
        }
        self->refresh();
    }

    void refresh()
    {
        // A refusal takes precedence over the name, so a file that was turned down does not appear
        // as chosen.
        showFileStatus(fileLine_, status_, chosen_ ? std::optional<QString>(chosen_->name) : std::nullopt);
        paste_->setVisible(!chosen_);
        passphrase_->setError(error_.value_or(QString()));
        choose_->setSurfaceEnabled(!busy_);
        import_->setBusy(busy_);
        refitRoute(this);
    }

    static QCoro::Task<> choose(QPointer<ImportEncryptedDialog> self)
    {
        auto pickers = self->container_.read(filePickersProvider);
        std::optional<PickedTextFile> picked;
        std::optional<FileReadException> failure;
        // The handlers only note what went wrong. The message needs the dialog's texts, and
        // whether the dialog still exists is checked after the wait.
        try {
            picked = co_await pickOneFile(pickers, VaultExportFile::readableExtensions() << QStringLiteral("json"),
                                          VaultExportFile::maxBytes);
        } catch (const FileReadException& e) {
            failure = e;
        } catch (const std::exception&) {
            // Any other standard exception is shown as an unreadable file, so that both paths end
            // in the same message code.
            failure = FileReadException(FileReadError::unreadable);
        }
        if (!self) {
            co_return;
        }
        // Three outcomes: a failed read drops the earlier file and says why, a cancelled picker
        // changes nothing, and a picked file goes to accept(), which redraws by itself.
        if (failure) {
            self->chosen_.reset();
            self->status_ = fileReadErrorText(kitL10n(self), *failure, VaultExportFile::maxBytes);
        } else if (!picked) {
            co_return;
        } else {
            co_await accept(self, std::move(*picked));
            co_return;
        }
        self->refresh();
    }

    void runImport()
    {
        if (busy_) {
            return;
        }
        // A chosen file wins over pasted text. Pasted text is turned into UTF-8 bytes, so the
        // vault gets the same type from both sources.
        const QByteArray bytes = chosen_ ? chosen_->bytes : paste_->text().toUtf8();
        if (bytes.isEmpty()) {
            error_ = kitL10n(this).requiredField();
            refresh();
            return;
        }
        importWith(QPointer<ImportEncryptedDialog>(this), container_.read(vaultProvider), bytes, passphrase_->text());
    }

    // Arguments by value for the same reason as in the export: they must last as long as the
    // coroutine, not as long as the dialog.
    static QCoro::Task<> importWith(QPointer<ImportEncryptedDialog> self, std::shared_ptr<VaultRepository> vault,
                                    QByteArray bytes, QString passphrase)
    {
        self->busy_ = true;
        self->error_.reset();
        self->refresh();
        std::optional<int> count;
        std::optional<QString> failure;
        auto importing = vault->importEncrypted(bytes, passphrase);
        auto settling = settle(self, std::move(importing), [&count](int imported) { count = imported; },
                               [&failure, self](const Failure& caught) {
                                   // A refused file, refused key parameters (KdfException) or a
                                   // failed save of the vault file: said, not left spinning, with
                                   // the dialog ready for another try. A damaged file reads as one
                                   // this version cannot take.
                                   const AppLocalizations& l10n = kitL10n(self);
                                   // The general wording for a corrupted file is replaced for this
                                   // dialog only; the other failures keep their usual text.
                                   failure = failureText(l10n, caught, worded(VaultError::corrupted, l10n.exportUnsupported()));
                               });
        const bool shown = co_await settling;
        // Wiped before the early return, so that closing the dialog does not skip it.
        wipe(passphrase);
        if (!shown) {
            co_return;
        }
        // Tests whether there is a count, not how large it is: an import that added 0 entries is
        // still a success and closes the dialog.
        if (count) {
            // Saved first, since the dialog may be gone once its route is popped.
            QPointer<QWidget> context = self->context_;
            QmRoute::popFrom(self);
            if (context) {
                QmToasts::show(context, kitL10n(context).importedCount(*count));
            }
            co_return;
        }
        // After a failure chosen_ and the pasted text stay, so only the passphrase has to be typed
        // again for another try.
        self->busy_ = false;
        self->error_ = failure;
        self->refresh();
    }

    providers::ProviderContainer& container_;
    // The widget that opened the dialog and receives the toast; it may be deleted while the dialog
    // is open.
    QPointer<QWidget> context_;
    // Set while a file is being checked and kept once it is accepted; empty means that the pasted
    // text counts.
    std::optional<PickedTextFile> chosen_;
    // The refusal of a file, shown beside the button, whereas error_ is shown at the passphrase
    // field.
    std::optional<QString> status_;
    std::optional<QString> error_;
    bool busy_ = false;
    QmButton* choose_ = nullptr;
    QmElidedLabel* fileLine_ = nullptr;
    QmTextField* paste_ = nullptr;
    QmTextField* passphrase_ = nullptr;
    QmButton* import_ = nullptr;
};

// --- ssh_config import dialog ----------------------------------------------------------------

QString gapText(const AppLocalizations& l10n, const SshConfigImportNote& note)
{
    // One sentence for each gap, with the note's alias in it. The cases cover hosts stored without
    // some setting, hosts skipped and trouble with included files, so a new gap needs its own text
    // here.
    switch (note.gap) {
    case SshConfigGap::jumpHost:
        return l10n.sshConfigGapJumpHost(note.alias);
    case SshConfigGap::proxyCommand:
        return l10n.sshConfigGapProxyCommand(note.alias);
    case SshConfigGap::forwards:
        return l10n.sshConfigGapForwards(note.alias);
    case SshConfigGap::include:
        return l10n.sshConfigGapInclude(note.alias);
    case SshConfigGap::sharedValues:
        return l10n.sshConfigGapShared(note.alias);
    case SshConfigGap::hostNameToken:
        return l10n.sshConfigSkippedToken(note.alias);
    case SshConfigGap::unsafeHostName:
        return l10n.sshConfigSkippedHostName(note.alias);
    case SshConfigGap::unsafeUser:
        return l10n.sshConfigSkippedUser(note.alias);
    case SshConfigGap::insideOtherHost:
        return l10n.sshConfigSkippedInsideHost(note.alias);
    case SshConfigGap::includeMissing:
        return l10n.sshConfigIncludeMissing(note.alias);
    case SshConfigGap::includeUnreadable:
        return l10n.sshConfigIncludeUnreadable(note.alias);
    case SshConfigGap::includeTooDeep:
        return l10n.sshConfigIncludeTooDeep(note.alias);
    // Leaves the switch for the return below, which also serves a value outside the enum, so the
    // function never returns an empty line.
    case SshConfigGap::matchBlock:
        break;
    }
    return l10n.sshConfigGapMatch(note.alias);
}

class ImportSshConfigDialog : public QWidget {
public:
    // The section is held weakly for the final toast; the route owns the dialog.
    ImportSshConfigDialog(providers::ProviderContainer& container, QPointer<QWidget> section, QmRoute& route)
        : QWidget(&route), container_(container), section_(std::move(section))
    {
        setObjectName(QStringLiteral("import-ssh-config-dialog"));
        const AppLocalizations& l10n = kitL10n(&route);
        const Qm tokens = qm(&route);
        auto* layout = dialogLayout(this);
        layout->addWidget(dialogTitle(l10n.importSshConfigTitle(), this));
        layout->addWidget(makeWrappedLabel(l10n.importSshConfigBody(), tokens.type.bodyMuted(), this));
        text_ = new QmTextField(true, true, this);
        text_->setObjectName(QStringLiteral("ssh-config-text"));
        text_->setHint(l10n.importSshConfigPaste());
        text_->setAccessibleName(l10n.importSshConfigPaste());
        text_->setMinLines(8);
        text_->setMaxLines(12);
        layout->addWidget(text_);

        choose_ = new QmButton(l10n.actionChooseFile(), QmButtonVariant::secondary, this);
        choose_->setObjectName(QStringLiteral("ssh-config-choose-file"));
        choose_->setIcon(VaultIcons::fileOpen());
        choose_->setSmall(true);
        fileLine_ = new QmElidedLabel(QString(), [](const Qm& q) { return q.type.smallMuted(); }, this);
        fileLine_->setObjectName(QStringLiteral("ssh-config-file-status"));
        auto* fileRow = new QHBoxLayout();
        fileRow->setSpacing(10);
        fileRow->addWidget(choose_);
        fileRow->addWidget(fileLine_, 1);
        layout->addLayout(fileRow);

        cancel_ = new QmButton(l10n.actionCancel(), QmButtonVariant::ghost, this);
        cancel_->setOnPressed([this] { QmRoute::popFrom(this); });
        import_ = new QmButton(l10n.actionImport(), QmButtonVariant::primary, this);
        import_->setObjectName(QStringLiteral("ssh-config-import-run"));
        // Kept until showGaps() turns the import button into the dialog's close button; refresh()
        // only greys them out while an import runs.
        choose_->setOnPressed([this] { choose(QPointer<ImportSshConfigDialog>(this)); });
        // run() has its own busy check, so the button does not have to be disconnected while an
        // import is going on.
        import_->setOnPressed([this] { run(QPointer<ImportSshConfigDialog>(this)); });
        layout->addLayout(endRow({cancel_, import_}));
        refresh();
    }

private:
    void refresh()
    {
        // Either may be set independently: after a failed read the earlier name_ remains, but the
        // status hides it until a file loads.
        showFileStatus(fileLine_, status_, name_);
        choose_->setSurfaceEnabled(!busy_);
        import_->setBusy(busy_);
        refitRoute(this);
    }

    // The hosts are stored; the dialog stays to say which of them came in without part of what
    // OpenSSH uses for them, so that the user can add it by hand.
    void showGaps(const SshConfigImportResult& result)
    {
        const AppLocalizations& l10n = kitL10n(this);
        const Qm tokens = qm(this);
        busy_ = false;
        // Hidden, not deleted: members still point at these widgets, and hidden ones take up no
        // room in the layout.
        for (QWidget* input : std::initializer_list<QWidget*>{text_, choose_, fileLine_, cancel_}) {
            input->hide();
        }
        auto* layout = qobject_cast<QVBoxLayout*>(this->layout());
        // Hidden widgets keep their index, so the report can go where the text field was. With the
        // field at index 2, the summary goes to 2 and the list to 3, above the button row.
        int at = layout->indexOf(text_);
        auto* summary = makeWrappedLabel(l10n.sshConfigImportedWithGaps(result.added), tokens.type.body(), this);
        summary->setObjectName(QStringLiteral("ssh-config-gaps-summary"));
        layout->insertWidget(at++, summary);
        auto* lines = new QWidget();
        lines->setAutoFillBackground(false);
        auto* column = new QVBoxLayout(lines);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        for (const SshConfigImportNote& note : result.notes) {
            // The alias is the file's own text: shown as plain text.
            auto* line = makeWrappedLabel(gapText(l10n, note), tokens.type.bodyMuted(), lines);
            line->setObjectName(QStringLiteral("ssh-config-gap"));
            column->addWidget(line);
        }
        // Takes up spare height, so that a few lines stay together at the top instead of spreading
        // out.
        column->addStretch();
        auto* scroll = new QScrollArea(this);
        scroll->setObjectName(QStringLiteral("ssh-config-gaps"));
        scroll->setFrameShape(QFrame::NoFrame);
        // Ties the list's width to the viewport, so long lines wrap; this is why the horizontal
        // scroll bar can be off.
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->viewport()->setAutoFillBackground(false);
        scroll->setWidget(lines);
        // Repeated because QScrollArea::setWidget() switches the widget's background filling on;
        // without this the list would paint its own background over the dialog.
        lines->setAutoFillBackground(false);
        scroll->setMaximumHeight(260);
        // A list that wants 100 gets at least 100 and shows without scrolling; one that wants 400
        // is held at 260 by both limits and scrolls.
        scroll->setMinimumHeight(std::min(260, lines->sizeHint().height()));
        layout->insertWidget(at, scroll);
        import_->setBusy(false);
        import_->setLabel(l10n.actionClose());
        import_->setObjectName(QStringLiteral("ssh-config-import-close"));
        // Replaces the handler that started the import, so the same button cannot store the hosts
        // a second time.
        import_->setOnPressed([this] { QmRoute::popFrom(this); });
        // The widget that had the focus may have just been hidden; this lets the keyboard close
        // the dialog directly.
        import_->setFocus();
        refitRoute(this);
    }

    static QCoro::Task<> choose(QPointer<ImportSshConfigDialog> self)
    {
        auto pickers = self->container_.read(filePickersProvider);
        std::optional<PickedTextFile> picked;
        std::optional<FileReadException> failure;
        try {
            picked = co_await pickOneFile(pickers, {}, SshConfigLimits::maxTextChars);
        } catch (const FileReadException& e) {
            failure = e;
        } catch (const std::exception&) {
            failure = FileReadException(FileReadError::unreadable);
        }
        // A cancelled picker leaves the text, the name and any earlier message as they were.
        if (!self || (!picked && !failure)) {
            co_return;
        }
        if (failure) {
            // Only the message changes: text already in the field survives a failed read and can
            // still be imported.
            self->status_ = fileReadErrorText(kitL10n(self), *failure, SshConfigLimits::maxTextChars);
        } else {
            // The file's content is put into the editable field, which is the one source run()
            // reads, so edits made after loading are imported too.
            self->text_->controller()->setText(picked->text());
            self->name_ = picked->name;
            self->status_.reset();
        }
        self->refresh();
    }

    static QCoro::Task<> run(QPointer<ImportSshConfigDialog> self)
    {
        // Tested and set before the first wait, so a second press cannot start a parallel import.
        if (self->busy_) {
            co_return;
        }
        self->busy_ = true;
        self->refresh();
        auto vault = self->container_.read(vaultProvider);
        // A snapshot: typing during the import changes the field but not what is being imported.
        const QString text = self->text_->text();
        std::optional<SshConfigImportResult> result;
        auto importing = vault->importSshConfig(text);
        auto settling = settle(
            self, std::move(importing), [&result](SshConfigImportResult got) { result = std::move(got); },
            [self](const Failure& caught) {
                // Said under the file line rather than left busy (the vault locked meanwhile).
                const AppLocalizations& l10n = kitL10n(self);
                // These two refusals get a wording that names the limits, so the user knows how
                // far to shorten the file or the value.
                self->status_ = failureText(
                    l10n, caught,
                    worded(VaultError::sshConfigTooLarge, l10n.sshConfigTooLarge(static_cast<int>(SshConfigLimits::maxHosts),
                                                                                 humanSize(SshConfigLimits::maxTextChars))),
                    worded(VaultError::sshConfigValueTooLong,
                           l10n.sshConfigValueTooLong(static_cast<int>(SshConfigLimits::maxValueChars))));
            });
        const bool shown = co_await settling;
        if (!shown) {
            co_return;
        }
        // Notes are looked at first: the hosts are already stored, but closing now would hide what
        // is missing from them. No toast is shown on this path, as the summary gives the count.
        if (result && !result->notes.empty()) {
            self->showGaps(*result);
            co_return;
        }
        if (result) {
            // Copied before the pop for the same reason as in the other dialogs: members are out
            // of reach afterwards.
            QPointer<QWidget> section = self->section_;
            QmRoute::popFrom(self);
            if (section) {
                QmToasts::show(section, kitL10n(section).importedCount(result->added));
            }
            co_return;
        }
        // Reached only without a result. The text stays in the field, so the user can correct it
        // and run the import again.
        self->busy_ = false;
        self->refresh();
    }

    providers::ProviderContainer& container_;
    QPointer<QWidget> section_;
    QmTextField* text_ = nullptr;
    QmButton* choose_ = nullptr;
    QmElidedLabel* fileLine_ = nullptr;
    QmButton* cancel_ = nullptr;
    QmButton* import_ = nullptr;
    // The name of the last file loaded into the field; it has no part in the import itself.
    std::optional<QString> name_;
    std::optional<QString> status_;
    bool busy_ = false;
};

} // namespace

QCoro::Task<> showImportEncryptedDialog(QWidget* context, providers::ProviderContainer& container,
                                        std::optional<PickedTextFile> initial)
{
    QPointer<QWidget> guard(context);
    QmDialogOptions options;
    options.maxWidth = 480;
    // The container is captured by reference and must outlive the dialog; the opener is held
    // weakly, and the picked file is copied into the builder.
    QmRouteBuilder builder = [&container, guard, initial](QmRoute& route) -> QWidget* {
        return new ImportEncryptedDialog(container, guard, initial, route);
    };
    // The value is ignored because the dialog does its own work and reports by toast. Awaiting it
    // keeps the builder and the options alive in this frame while the dialog is open.
    auto result = co_await showQmDialog<bool>(context, builder, options);
    Q_UNUSED(result);
}

TransferSection::TransferSection(providers::ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("transfer-section"));
    const AppLocalizations& l10n = kitL10n(parent);
    // Buttons are small except on touch layouts, where they need a larger target.
    const bool small = !touch(parent);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new QmSectionTitle(l10n.transferTitle(), false, nullptr, this));

    // Both helpers capture by reference, which holds only because they are called within this
    // constructor; the handlers passed to them capture this instead.
    const auto button = [&](const QString& label, QmButtonVariant variant, const char* key, std::function<void()> run) {
        auto* b = new QmButton(label, variant, this);
        b->setObjectName(QLatin1String(key));
        b->setSmall(small);
        b->setOnPressed(std::move(run));
        return b;
    };
    // Each row brings its own divider below it, so the rows appear in the order of the calls, the
    // last one with a line under it too.
    const auto row = [&](const QString& title, const QString& body, const QList<QWidget*>& actions) {
        auto* frame = new QWidget(this);
        auto* frameLayout = new QVBoxLayout(frame);
        frameLayout->setContentsMargins(0, 12, 0, 12);
        frameLayout->addWidget(new QmActionRow(makeTitledText(title, body, frame), actions, 440, Qt::AlignTop, frame));
        layout->addWidget(frame);
        layout->addWidget(makeDivider(this));
    };
    row(l10n.exportEncryptedTitle(), l10n.exportEncryptedBody(),
        {button(l10n.actionExport(), QmButtonVariant::secondary, "export-encrypted", [this] { exportEncrypted(); })});
    row(l10n.importEncryptedTitle(), l10n.importEncryptedBody(),
        {button(l10n.actionImport(), QmButtonVariant::secondary, "import-encrypted",
                [this] { showImportEncryptedDialog(this, container_); })});
    row(l10n.exportSshConfigTitle(), l10n.exportSshConfigBody(),
        {button(l10n.actionCopy(), QmButtonVariant::ghost, "ssh-config-copy", [this] { copySshConfig(); }),
         button(l10n.actionSaveFile(), QmButtonVariant::secondary, "ssh-config-save", [this] { saveSshConfig(); })});
    row(l10n.importSshConfigTitle(), l10n.importSshConfigBody(),
        {button(l10n.actionImport(), QmButtonVariant::secondary, "import-ssh-config", [this] { importSshConfig(); })});
}

QCoro::Task<> TransferSection::copySshConfig()
{
    QPointer<TransferSection> self(this);
    // The export is taken from the vault before the wait, so nothing but the toast needs the
    // section afterwards.
    const QString text = container_.read(vaultProvider)->exportSshConfig();
    co_await kitClipboard()->writeText(text);
    if (self) {
        QmToasts::show(self, kitL10n(self).actionCopied());
    }
}

QCoro::Task<> TransferSection::saveSshConfig()
{
    QPointer<TransferSection> self(this);
    // Made before the picker opens: the file holds the configuration as it was when the button was
    // pressed, even if the vault changes while a place is being chosen.
    const QByteArray bytes = container_.read(vaultProvider)->exportSshConfig().toUtf8();
    const bool saved = co_await saveBytesToFile(container_.read(filePickersProvider), bytes, QStringLiteral("ssh_config"));
    // A save that did not happen, such as a cancelled one, passes without a toast.
    if (saved && self) {
        QmToasts::show(self, kitL10n(self).fileSaved());
    }
}

QCoro::Task<> TransferSection::exportEncrypted()
{
    QPointer<QWidget> self(this);
    QmDialogOptions options;
    options.maxWidth = 440;
    // The weak pointer goes to the dialog for its toast, so that a section deleted meanwhile is
    // noticed there.
    QmRouteBuilder builder = [this, self](QmRoute& route) -> QWidget* { return new ExportDialog(container_, self, route); };
    auto result = co_await showQmDialog<bool>(this, builder, options);
    Q_UNUSED(result);
}

QCoro::Task<> TransferSection::importSshConfig()
{
    QPointer<QWidget> self(this);
    QmDialogOptions options;
    options.maxWidth = 520;
    // Same arrangement as for the export, in a wider dialog, as this one holds several lines of
    // configuration text.
    QmRouteBuilder builder = [this, self](QmRoute& route) -> QWidget* {
        return new ImportSshConfigDialog(container_, self, route);
    };
    auto result = co_await showQmDialog<bool>(this, builder, options);
    Q_UNUSED(result);
}

} // namespace qm
