/*
 * Shows either the vault's SSH keys or its identities in a dense list, and opens the chosen item
 * in the side panel. What is on screen comes from rebuild(), which reads the vault again and works
 * from three pieces of state: the current list, the selected ids and the filter text. Code that
 * changes the list or opens a new key therefore sets the state first and calls rebuild()
 * afterwards. Generating, importing, saving and deleting are coroutines, and the section may be
 * destroyed while they wait, so they hold it through a QPointer.
 */
#include "ui/screens/parc/keychain_section.h"

#include "l10n/generated/app_localizations.h"
#include "ui/screens/common/edited_item_save.h"
#include "ui/screens/parc/identity_editor.h"
#include "ui/screens/parc/key_inspector.h"
#include "ui/screens/parc/key_sheets.h"
#include "ui/kit/qm.h"
#include "ui/kit/format.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dense_list.h"
#include "ui/kit/qm_icons.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_tabs.h"

#include <QPainter>

namespace qm {

namespace {

using KeyPtr = std::shared_ptr<const SshKeyItem>;
using IdentityPtr = std::shared_ptr<const IdentityItem>;

// The function-local static builds the icon on the first call, and later calls return a copy of
// it.
QmIcon keyIcon()
{
    static const QmIcon icon = QmIcon::stroked(QStringLiteral("M15 7a4 4 0 1 1-3.9 4.9L4 19v2h3v-2h2v-2h2l1.1-1.1A4 4 0 0 1 15 7z"));
    return icon;
}

// T has to be written out at the call, as in textCell<KeyPtr>(...), because it cannot be deduced
// from a lambda through std::function.
template <typename T>
QmCellPainter<T> textCell(std::function<QString(const T&)> text, bool mono, bool muted)
{
    // The painter owns the text function and runs it on each call, so anything costly belongs in a
    // table worked out beforehand, as rebuild() does for the usage counts.
    return [text = std::move(text), mono, muted](QPainter& p, const QRectF& r, const T& item, const QmCellState& s) {
        paintCellText(p, r, s.list, text(item), mono, muted);
    };
}

} // namespace

KeychainSection::KeychainSection(providers::ProviderContainer& ref, ParcPanel panel, QWidget* parent)
    : ParcSectionView(ref, std::move(panel), parent)
{
    setObjectName(QStringLiteral("keychain-section"));
    follow();
}

// The selected ids belong to the list being left and the side view may show one of its items, so
// both are dropped before the other list is drawn.
void KeychainSection::setCurrent(KeychainList list)
{
    sub_ = list;
    selection_.clear();
    panel_.closeView();
    rebuild();
}

// Fills the toolbar first, then the body: an empty state or the list for the current kind. A list
// widget is created once and given new columns, rows and selection on later calls, so this can run
// as often as the vault, the filter or the selection changes.
void KeychainSection::rebuild()
{
    const AppLocalizations& l10n = kitL10n(this);
    const bool touch = qm(this).touch();
    const auto keys = vaultItems<SshKeyItem>(ref_);
    const auto identities = vaultItems<IdentityItem>(ref_);
    const auto hosts = vaultItems<HostItem>(ref_);
    const QString filter = filterText();
    // The callbacks below outlive this call. The QPointer turns null when the section is
    // destroyed, and a late press then does nothing.
    QPointer<KeychainSection> self(this);

    auto* segmented = new QmSegmented<KeychainList>(
        {KeychainList::keys, KeychainList::identities}, sub_,
        {l10n.keysTitle() + QLatin1Char(' ') + QString::number(keys.size()),
         l10n.identitiesTitle() + QLatin1Char(' ') + QString::number(identities.size())},
        [self](const KeychainList& list) {
            if (self) {
                self->setCurrent(list);
            }
        });
    segmented->setObjectName(QStringLiteral("keychain-switch"));
    segmented->setFixedWidth(panel_.widthClass == WidthClass::narrow ? 200 : 240);
    auto newKey = [self] {
        if (self) {
            self->generate();
        }
    };
    auto importKey = [self] {
        if (self) {
            self->importKey();
        }
    };
    auto newIdentity = [self] {
        if (self) {
            self->openIdentity(std::nullopt);
        }
    };
    QList<QWidget*> actions;
    if (sub_ == KeychainList::keys) {
        // A narrow panel leaves Import out of the toolbar. With no keys at all, the empty state
        // further down still offers it at any width.
        if (panel_.widthClass != WidthClass::narrow) {
            auto* import = new QmButton(l10n.actionImportKey(), QmButtonVariant::secondary);
            import->setObjectName(QStringLiteral("keychain-import"));
            import->setSmall(!touch);
            import->setOnPressed(importKey);
            actions.append(import);
        }
        auto* create = new QmButton(l10n.actionNewKey(), QmButtonVariant::primary);
        create->setObjectName(QStringLiteral("keychain-new-key"));
        create->setIcon(QmIcons::plus());
        create->setSmall(!touch);
        create->setOnPressed(newKey);
        actions.append(create);
    } else {
        auto* create = new QmButton(l10n.actionNewIdentity(), QmButtonVariant::primary);
        create->setObjectName(QStringLiteral("keychain-new-identity"));
        create->setIcon(QmIcons::plus());
        create->setSmall(!touch);
        create->setOnPressed(newIdentity);
        actions.append(create);
    }
    // Combines the shown list with both totals, the same values the switch displays: with the keys
    // list shown, 3 keys and 2 identities give "0/3/2". A toolbar widget that comes to depend on
    // another value needs that value in here too.
    const QString key = QStringLiteral("%1/%2/%3").arg(static_cast<int>(sub_)).arg(keys.size()).arg(identities.size());
    applyToolbar(key, l10n.itemsCount(static_cast<qint64>(sub_ == KeychainList::keys ? keys.size() : identities.size())), actions,
                 segmented);

    if (sub_ == KeychainList::keys) {
        // This tests the whole vault and not the filtered rows, so a filter without a match gives
        // a list with no rows instead of the empty state.
        if (keys.empty()) {
            auto* empty = new QmEmptyState({l10n.emptyKeysTitle(), l10n.emptyKeysBody(), l10n.actionNewKey(), newKey,
                                            l10n.actionImportKey(), importKey});
            empty->setObjectName(QStringLiteral("keychain-empty-keys"));
            setBody(empty);
            return;
        }
        // keyList_ is a QPointer, so it reads null both before the first use and after the widget
        // has been destroyed. In either case a new list is made, and its callbacks are attached
        // here only.
        if (!keyList_) {
            auto* list = new QmDenseList<KeyPtr>([](const KeyPtr& k) { return k->id; });
            list->setObjectName(QStringLiteral("keychain-keys"));
            list->setAccessibleName(l10n.keysTitle());
            list->setOnSelectionChanged([self](const QSet<QString>& s) {
                if (self) {
                    self->selectionChanged(s);
                }
            });
            list->setOnOpen([self](const KeyPtr& key) {
                if (self) {
                    self->showKey(key);
                }
            });
            list->setSemanticLabelOf([](const KeyPtr& k) { return k->label; });
            keyList_ = list;
        }
        // Worked out once per rebuild for all keys. The "used" column's painter captures the table
        // by value, so it shows the counts as of this call, and setColumns has to run again
        // whenever hosts or identities change.
        QHash<QString, QString> used;
        for (const auto& key : keys) {
            used[key->id] = l10n.keyUsedByHosts(keyUsersOf(key->id, hosts, identities).count());
        }
        keyList_->setColumns({
            QmColumn<KeyPtr>{QStringLiteral("name"), l10n.colName(), textCell<KeyPtr>([](const KeyPtr& k) { return k->label; }, false, false),
                             std::nullopt, 3},
            QmColumn<KeyPtr>{QStringLiteral("algo"), l10n.colAlgorithm(),
                             textCell<KeyPtr>([](const KeyPtr& k) { return keyAlgorithmName(k->algorithm); }, true, true), 90},
            QmColumn<KeyPtr>{QStringLiteral("fp"), l10n.colFingerprint(),
                             textCell<KeyPtr>([](const KeyPtr& k) { return k->fingerprintSha256; }, true, true), std::nullopt, 5,
                             {}, false, 640},
            QmColumn<KeyPtr>{QStringLiteral("used"), l10n.colHost(),
                             textCell<KeyPtr>([used](const KeyPtr& k) { return used.value(k->id); }, false, true),
                             110, 1, {}, false, 820},
            QmColumn<KeyPtr>{QStringLiteral("prot"), QString(),
                             [](QPainter& p, const QRectF& r, const KeyPtr& k, const QmCellState& s) {
                                 // The icon marks only keys stored with a passphrase. It is a 14
                                 // by 14 square at the left edge, centred vertically: in a cell
                                 // from y 0 to 28 the centre is 14, so it spans 7 to 21.
                                 if (k->passphrase) {
                                     const QRectF icon(r.left(), r.center().y() - 7, 14, 14);
                                     keyIcon().paint(p, icon, qm(s.list).colors.inkMuted);
                                 }
                             },
                             28},
        });
        QList<KeyPtr> shown;
        for (const auto& key : keys) {
            // The filter looks at the label, the fingerprint and the comment together. A key
            // without a comment adds an empty string.
            const QString text = key->label + QLatin1Char(' ') + key->fingerprintSha256 + QLatin1Char(' ') + key->comment.value_or(QString());
            if (filter.isEmpty() || fuzzyScore(filter, text)) {
                shown.append(key);
            }
        }
        keyList_->setGroups({QmListGroup<KeyPtr>{QStringLiteral("keys"), QString(), shown}});
        keyList_->setSelected(selection_);
        setBody(keyList_);
        return;
    }

    if (identities.empty()) {
        auto* empty = new QmEmptyState({l10n.emptyIdentitiesTitle(), l10n.emptyIdentitiesBody(), l10n.actionNewIdentity(), newIdentity});
        empty->setObjectName(QStringLiteral("keychain-empty-identities"));
        setBody(empty);
        return;
    }
    if (!identityList_) {
        auto* list = new QmDenseList<IdentityPtr>([](const IdentityPtr& i) { return i->id; });
        list->setObjectName(QStringLiteral("keychain-identities"));
        list->setAccessibleName(l10n.identitiesTitle());
        list->setOnSelectionChanged([self](const QSet<QString>& s) {
            if (self) {
                self->selectionChanged(s);
            }
        });
        list->setOnOpen([self](const IdentityPtr& identity) {
            if (self) {
                self->openIdentity(*identity);
            }
        });
        list->setSemanticLabelOf([](const IdentityPtr& i) { return i->label; });
        identityList_ = list;
    }
    // Lets the key column find a label by id without searching the keys for each painted cell.
    QHash<QString, QString> keyLabels;
    for (const auto& key : keys) {
        keyLabels.insert(key->id, key->label);
    }
    // Counts hosts per identity in one pass, skipping hosts without one. Hosts using A, A and none
    // give A a count of 2; an identity no host uses has no entry, and value() below returns 0 for
    // it.
    QHash<QString, int> hostCounts;
    for (const auto& host : hosts) {
        if (host->identityId) {
            ++hostCounts[*host->identityId];
        }
    }
    QHash<QString, QString> hostTexts;
    for (const auto& identity : identities) {
        hostTexts.insert(identity->id, l10n.hostsUsingIdentity(hostCounts.value(identity->id)));
    }
    const QString passwordWord = l10n.fieldPassword();
    identityList_->setColumns({
        QmColumn<IdentityPtr>{QStringLiteral("name"), l10n.colName(),
                              textCell<IdentityPtr>([](const IdentityPtr& i) { return i->label; }, false, false), std::nullopt, 3},
        QmColumn<IdentityPtr>{QStringLiteral("user"), l10n.colUser(),
                              textCell<IdentityPtr>([](const IdentityPtr& i) { return i->username; }, true, false), std::nullopt, 2},
        QmColumn<IdentityPtr>{QStringLiteral("key"), l10n.colKey(),
                              textCell<IdentityPtr>(
                                  [keyLabels, passwordWord](const IdentityPtr& i) {
                                      // A linked key takes precedence over a password. If the
                                      // linked id is not among the vault's keys, the cell falls
                                      // back to the word for a password when one is stored, and
                                      // otherwise stays blank. The password itself is not
                                      // displayed.
                                      if (i->sshKeyId && keyLabels.contains(*i->sshKeyId)) {
                                          return keyLabels.value(*i->sshKeyId);
                                      }
                                      return i->password ? passwordWord : QString();
                                  },
                                  false, true),
                              std::nullopt, 3, {}, false, 640},
        QmColumn<IdentityPtr>{QStringLiteral("hosts"), l10n.colHost(),
                              textCell<IdentityPtr>([hostTexts](const IdentityPtr& i) { return hostTexts.value(i->id); },
                                                    false, true),
                              120, 1, {}, false, 820},
    });
    QList<IdentityPtr> shown;
    for (const auto& identity : identities) {
        if (filter.isEmpty() || fuzzyScore(filter, identity->label + QLatin1Char(' ') + identity->username)) {
            shown.append(identity);
        }
    }
    identityList_->setGroups({QmListGroup<IdentityPtr>{QStringLiteral("ids"), QString(), shown}});
    identityList_->setSelected(selection_);
    setBody(identityList_);
}

// Records the new selection and, when exactly one row is selected, opens that item. With none or
// several selected it returns early and leaves the side view as it is.
void KeychainSection::selectionChanged(const QSet<QString>& selection)
{
    selection_ = selection;
    // Either list may not exist yet, since each is created the first time it has something to
    // show.
    if (keyList_) {
        keyList_->setSelected(selection_);
    }
    if (identityList_) {
        identityList_->setSelected(selection_);
    }
    if (selection.size() != 1) {
        return;
    }
    const QString id = *selection.begin();
    // The list reports ids only, so the item is looked up in the vault again and the view gets its
    // present state. An id that is no longer there opens nothing.
    if (sub_ == KeychainList::keys) {
        for (const auto& key : vaultItems<SshKeyItem>(ref_)) {
            if (key->id == id) {
                showKey(key);
                return;
            }
        }
    } else {
        for (const auto& identity : vaultItems<IdentityItem>(ref_)) {
            if (identity->id == id) {
                openIdentity(*identity);
                return;
            }
        }
    }
}

// The key must not be null. The selection is set before rebuild() because rebuild() passes it to
// the list, and the pointer is moved away last because the id is still read before that.
void KeychainSection::openKey(std::shared_ptr<const SshKeyItem> key)
{
    selection_ = {key->id};
    rebuild();
    // The keyboard goes to the key just made, not back to a toolbar the rebuild replaced.
    if (keyList_) {
        keyList_->focusRow(key->id);
    }
    showKey(std::move(key));
}

void KeychainSection::showKey(std::shared_ptr<const SshKeyItem> key)
{
    QPointer<KeychainSection> self(this);
    const ParcPanel panel = panel_;
    providers::ProviderContainer* ref = &ref_;
    // Copied because the key is moved into the inspector, while the delete callback still needs
    // the id.
    const QString id = key->id;
    auto onDelete = [self, panel, ref, id]() -> QCoro::Task<> {
        // The selection and the view change only after the removal has finished. If it throws, the
        // lines below are skipped and the key stays selected and open.
        co_await ref->read(vaultProvider)->remove(id);
        if (self) {
            self->selection_.remove(id);
            panel.closeView();
        }
    };
    showClosable(new KeyInspector(ref_, std::move(key), onDelete));
}

// An empty optional opens the editor for a new identity; otherwise it edits the one given. The
// save callback passes on both the edited item and the state the edit started from.
void KeychainSection::openIdentity(std::optional<IdentityItem> identity)
{
    QPointer<KeychainSection> self(this);
    const ParcPanel panel = panel_;
    providers::ProviderContainer* ref = &ref_;
    auto onSave = [self, panel, ref](IdentityItem item, std::optional<IdentityItem> editedFrom) -> QCoro::Task<> {
        QCoro::Task<EditSaveResult> saving = saveEditedItem(self.data(), ref->read(vaultProvider), item, editedFrom);
        co_await saving;
        // On a wide panel the editor stays open after saving; on others the view is closed.
        if (!panel.wide()) {
            panel.closeView();
        }
    };
    auto onDelete = [self, panel, ref](IdentityItem item) -> QCoro::Task<> {
        co_await ref->read(vaultProvider)->remove(item.id);
        if (self) {
            self->selection_.remove(item.id);
            panel.closeView();
        }
    };
    showClosable(new IdentityEditor(ref_, std::move(identity), onSave, onDelete));
}

// Opens the sheet from the bottom on a narrow panel and from the right on others, then shows the
// key it returns.
QCoro::Task<> KeychainSection::generate()
{
    QPointer<KeychainSection> self(this);
    const QmSheetSide side = panel_.widthClass == WidthClass::narrow ? QmSheetSide::bottom : QmSheetSide::right;
    const SshKeyPtr key = co_await showGenerateKeySheet(this, ref_, side);
    // The key is null when the sheet was dismissed. The section may also have been destroyed or
    // hidden during the wait, and then nothing is opened. self has to be tested before isVisible()
    // is called on it.
    if (key && self && self->isVisible()) {
        self->openKey(key);
    }
}

// Follows the same course as generate(), with the same three checks after the wait.
QCoro::Task<> KeychainSection::importKey()
{
    QPointer<KeychainSection> self(this);
    const QmSheetSide side = panel_.widthClass == WidthClass::narrow ? QmSheetSide::bottom : QmSheetSide::right;
    const SshKeyPtr key = co_await showImportKeySheet(this, ref_, side);
    if (key && self && self->isVisible()) {
        self->openKey(key);
    }
}

} // namespace qm
