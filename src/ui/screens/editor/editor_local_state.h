#pragma once

// What the editor keeps on this device: the recent local folders, the sidebar's width and the
// pinned folders, and what it needs of this computer (its name, showing a path in the file
// manager).

#include "core/contracts/vault_items.h"
#include "providers/provider.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace qm {

class LocalPrefs;

// The name the editor shows for this computer: the host name without ".local"; "Local" when the
// host name is empty.
QString localMachineNameOf(const QString& hostName);
extern const providers::Provider<QString> localMachineNameProvider;
// Folders of this computer can be opened in the editor on the desktop build.
extern const providers::Provider<bool> localEditorSupportedProvider;

// The texts of a stored JSON array, others left out; nothing for a missing or malformed value.
QStringList decodeTextList(const QString& stored);
// The JSON array of the texts; the empty text (which removes the key) for an empty list.
QString encodeTextList(const QStringList& texts);

// The one argument that makes the Windows file manager select `path`: "/select," and the path
// with backslashes.
QString windowsRevealArgument(const QString& path);
// Asks the desktop's file manager over D-Bus to show `path` selected; throws when it cannot.
QCoro::Task<> revealInFileManager(QString path);

struct EditorLocalRecentsState {
    // Newest first, at most `EditorLocalRecents::kLimit`.
    QStringList paths;
    bool loaded = false;

    bool operator==(const EditorLocalRecentsState&) const = default;
};

// The folders of this computer opened last in the editor, stored on this device.
class EditorLocalRecents : public providers::Notifier<EditorLocalRecentsState>,
                           public std::enable_shared_from_this<EditorLocalRecents> {
public:
    static constexpr int kLimit = 5;
    static constexpr auto kKey = "editorLocalRecents";

    EditorLocalRecentsState build(providers::Ref& ref) override;
    // Normalised, first, without its other occurrences.
    QCoro::Task<> add(QString folder);
    // Entries equal to the text, as given.
    QCoro::Task<> remove(QString folder);
    QCoro::Task<> whenLoaded();

private:
    QCoro::Task<> load();
    QCoro::Task<> store(QStringList paths);

    struct Shared;
    std::shared_ptr<Shared> shared_;
};
extern const providers::NotifierProvider<EditorLocalRecents> editorLocalRecentsProvider;

// The editor sidebar's width in logical pixels, remembered on this device.
class EditorSidebarWidth : public providers::Notifier<double>, public std::enable_shared_from_this<EditorSidebarWidth> {
public:
    static constexpr double kMin = 220;
    static constexpr double kMax = 480;
    static constexpr double kDefault = 264;
    static constexpr auto kKey = "editorSidebarWidth";

    double build(providers::Ref& ref) override;
    // The width moved by `dx`, kept within the bounds; not stored until `commit`.
    double dragBy(double dx);
    // Stores the width as a whole number.
    QCoro::Task<> commit();
    QCoro::Task<> whenLoaded();

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};
extern const providers::NotifierProvider<EditorSidebarWidth> editorSidebarWidthProvider;

// A pinned editor root: on this computer (no host) or on a vault host.
struct EditorPin {
    QString path;
    std::optional<QString> hostId;

    // "local:" + path, or the host id, ":" and the path.
    QString key() const;
    // The base name, or the whole path when that is empty.
    QString name() const;
    bool operator==(const EditorPin&) const = default;
};

// The pinned folders in display order: the local pins and the order stay on this device, the host
// pins travel with the synced settings.
class EditorFavorites : public providers::Notifier<std::vector<EditorPin>>,
                        public std::enable_shared_from_this<EditorFavorites> {
public:
    static constexpr int kLocalLimit = 30;
    static constexpr int kHostLimit = 30;
    static constexpr auto kLocalKey = "editorLocalFavorites";
    static constexpr auto kOrderKey = "editorFavoritesOrder";

    std::vector<EditorPin> build(providers::Ref& ref) override;
    QCoro::Task<> pin(std::optional<QString> hostId, QString path);
    QCoro::Task<> unpin(EditorPin pin);
    // Moves the pin at `from` so that it ends at `to`; every pin then has a place in the order.
    QCoro::Task<> reorder(int from, int to);
    bool contains(const std::optional<QString>& hostId, const QString& path) const;
    QCoro::Task<> whenLoaded();

    // Local pins, then host pins; a later duplicate replaces an earlier one in its place; the
    // pins this device never ordered first, then the ordered ones in their order.
    static std::vector<EditorPin> merged(const QStringList& localPaths, const std::vector<EditorFavorite>& hostPins,
                                         const QStringList& order);

private:
    std::vector<EditorFavorite> hostPins();
    void publish();
    QCoro::Task<> write();

    struct Shared;
    std::shared_ptr<Shared> shared_;
};
extern const providers::NotifierProvider<EditorFavorites> editorFavoritesProvider;

} // namespace qm
