#pragma once

// The servers tab of the editor sidebar: this computer and the vault's hosts by group, filtered
// on label or address.

#include "core/contracts/vault_items.h"
#include "core/observable.h"
#include "providers/provider.h"

#include <QPoint>
#include <QWidget>

#include <optional>
#include <vector>

class QVBoxLayout;

namespace qm {

class QmTextField;
class QmInteractive;
class QmIcon;

QmIcon computerIcon();
QmIcon serverIcon();
// One clickable row of the servers and sources lists: icon, title and an optional monospaced
// subtitle; the title is its accessible name.
QmInteractive* editorSourceRow(QWidget* parent, const QString& key, QmIcon icon, const QString& title,
                               const QString& subtitle);

struct EditorServerSection {
    // None: the hosts without a (known) group, always last.
    std::optional<GroupItem> group;
    std::vector<HostItem> hosts;
};

// Hosts whose lower-cased label or address holds the trimmed, lower-cased filter, sorted by
// lower-cased label, in sections of `sortedGroups` order; empty sections are left out.
std::vector<EditorServerSection> editorServerSections(std::vector<HostItem> hosts,
                                                      const std::vector<GroupItem>& sortedGroups,
                                                      const QString& filter);

class EditorServersPanel : public QWidget {
    Q_OBJECT
public:
    explicit EditorServersPanel(providers::ProviderContainer& container, QWidget* parent = nullptr);

    QmTextField* filterField() const { return filter_; }

Q_SIGNALS:
    // This computer's row was tapped.
    void localOpened();
    void hostOpened(const HostItem& host);
    // A host's menu was asked for, to open at `at` (global).
    void hostMenuAsked(const HostItem& host, QPoint at);

private:
    void rebuild();

    providers::ProviderContainer& container_;
    QString filterText_;
    QmTextField* filter_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    std::vector<Subscription> subscriptions_;
};

} // namespace qm

namespace qm {

// Where a folder can be opened while no editor session is shown: this computer, its recent
// folders, the vault's hosts and a note on cloud storage.
class EditorSourcesPanel : public QWidget {
    Q_OBJECT
public:
    explicit EditorSourcesPanel(providers::ProviderContainer& container, QWidget* parent = nullptr);

Q_SIGNALS:
    // A folder of this computer, or none: pick a folder.
    void localOpened(const std::optional<QString>& folder);
    void hostOpened(const HostItem& host);

private:
    void rebuild();

    providers::ProviderContainer& container_;
    QVBoxLayout* rows_ = nullptr;
    std::vector<Subscription> subscriptions_;
};

} // namespace qm
