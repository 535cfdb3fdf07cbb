#pragma once

// The command palette: one search box over hosts, open sessions, other devices' sessions, the
// terminals' scrollback, snippets, themes, web addresses, direct "user@host:port" connections and
// a few shell actions. The rows are computed afresh from the typed text on every keystroke.

#include "core/contracts/session_manager.h"
#include "core/contracts/vault_items.h"
#include "providers/provider.h"
#include "ui/screens/session/terminal_search.h"
#include "ui/screens/common/handoff.h"
#include "ui/kit/format.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

class AppLocalizations;

enum class PaletteKind { direct, host, handoff, session, text, snippet, theme, action, web };

enum class PaletteShellAction {
    localTerminal, lockVault, openParc, browser, data, sessionFiles, localFolderInEditor, newGroup, manageGroups, openSettings
};

struct PaletteCommand {
    PaletteKind kind = PaletteKind::action;
    QString title;
    QString subtitle;
    std::function<QCoro::Task<>()> action;
    int score = 0;
    bool enabled = true;
};

// Everything the rows are made of, read once when the palette computes them.
struct PaletteSources {
    std::vector<std::shared_ptr<const HostItem>> hosts;
    std::vector<std::shared_ptr<const IdentityItem>> identities;
    std::vector<std::shared_ptr<const SnippetItem>> snippets;
    std::vector<TerminalSessionPtr> sessions; // in list order, closed ones included (they are skipped)
    std::optional<QString> activeSessionId;
    std::vector<OtherDeviceSession> otherDevices;
    bool localTerminalSupported = false;
    bool localEditorSupported = false;
};

// What running each kind of row does; the palette fills them with the shell's routines.
struct PaletteActions {
    std::function<QCoro::Task<>(DirectEndpoint)> openDirect;
    std::function<QCoro::Task<>(std::optional<QString> url)> openBrowser;
    std::function<QCoro::Task<>(QString hostId)> openHost;
    std::function<QCoro::Task<>(OtherDeviceSession)> resume;
    std::function<QCoro::Task<>(QString sessionId)> openSession;
    std::function<QCoro::Task<>(TerminalJump)> jump;
    std::function<QCoro::Task<>(TerminalSessionPtr session, QString snippetId)> runSnippet;
    std::function<QCoro::Task<>(QString themeId)> setTheme;
    std::function<QCoro::Task<>(PaletteShellAction)> shell;
};

inline constexpr int kPaletteMaxRows = 40;

// The rows for `query`, highest score first, at most 40.
std::vector<PaletteCommand> paletteCommands(const AppLocalizations& l10n, const PaletteSources& sources,
                                            const QString& query, std::shared_ptr<const PaletteActions> actions);

PaletteSources paletteSources(providers::ProviderContainer& ref);
std::shared_ptr<const PaletteActions> paletteActions(QWidget* context, providers::ProviderContainer& ref);

// The palette as a dialog over `context`'s window; completes when it closes.
QCoro::Task<> showCommandPalette(QWidget* context, providers::ProviderContainer& ref);

} // namespace qm

#include "ui/kit/qm_route.h"

class QScrollArea;

namespace qm {

class QmTextField;
class PaletteRows;

// The palette's content: the query field and the rows. `closeAndRun` is called with the chosen
// enabled row; the route closes before the row's action runs.
class CommandPalette : public QWidget {
    Q_OBJECT
public:
    CommandPalette(QWidget* context, providers::ProviderContainer& ref, QWidget* parent = nullptr);

    const std::vector<PaletteCommand>& rows() const { return rows_; }
    int selectedIndex() const { return selected_; }
    QmTextField* field() const { return field_; }
    // Runs the row at `index`: nothing for a disabled row; otherwise closes the palette first.
    void runRow(int index);
    void setQuery(const QString& query);

    // Rows shown at most before the list scrolls; fewer when the window has less room.
    static constexpr int maxShownRows = 10;
    // Where a row's title starts; the "no result" text starts there too.
    static constexpr int rowTextLeft = 42;
    int rowHeight() const;
    QWidget* rowsView() const;
    QWidget* emptyView() const { return empty_; }
    QWidget* emptyText() const { return emptyText_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void recompute();
    void select(int index);
    void announceSelected();

    QPointer<QWidget> context_;
    providers::ProviderContainer& ref_;
    std::shared_ptr<const PaletteActions> actions_;
    std::vector<PaletteCommand> rows_;
    int selected_ = 0;
    QmTextField* field_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    PaletteRows* list_ = nullptr;
    QWidget* empty_ = nullptr;
    QWidget* emptyText_ = nullptr;
};

// Above the window: at the top centre on narrow windows, else high in the window, at most 600 wide.
class CommandPaletteRoute : public QmRoute {
    Q_OBJECT
public:
    CommandPaletteRoute(QWidget* window, QWidget* context, providers::ProviderContainer& ref);

    CommandPalette* palette() const { return palette_; }
    // Places the palette again for what it now holds (rows came or went).
    void fitToContent() { layoutLayer(); }

protected:
    QRect surfaceGeometry(double t) const override;

private:
    CommandPalette* palette_ = nullptr;
};

// Opens the palette without waiting; none without a window.
CommandPaletteRoute* openCommandPalette(QWidget* context, providers::ProviderContainer& ref);

} // namespace qm
