/*
 * Shows a machine's relay journal page by page, with a filter, a search and a CSV export. load()
 * appends a page to entries_ and records where the next one starts; filter and search then work on
 * the loaded entries without asking the service again. A change of entries, filter, query or load
 * state ends in rebuildBody(), which retires the old body and builds a new one. The load and the
 * export are coroutines that can outlast the panel, so what they need is copied beforehand and
 * members are touched after an await only while the panel exists.
 */
#include "ui/screens/cli/relay_log_panel.h"

#include "core/contracts/exceptions.h"
#include "core/contracts/relay_machine_actions.h"
#include "l10n/generated/app_localizations.h"
#include "core/contracts/relay_machine_actions.h"
#include "ui/kit/format.h"
#include "ui/kit/outside_text.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_icon_view.h"
#include "ui/kit/qm_icons.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_tabs.h"
#include "ui/kit/qm_text_field.h"
#include "ui/kit/qm_toasts.h"
#include "ui/kit/settled.h"
#include "ui/screens/cli/cli_machine_texts.h"
#include "ui/screens/common/vault_kit.h"
#include "ui/state/file_picking.h"
#include "ui/state/providers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qm {

namespace {

QmIcon shareIcon()
{
    return QmIcon::stroked(QStringLiteral("M12 15V3 M7 8l5-5 5 5 M5 13v7h14v-7"));
}

QmIcon blockedIcon()
{
    return QmIcon::stroked(QStringLiteral("M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18z M5.6 5.6l12.8 12.8"));
}

QString dateTimeOf(UtcTime at)
{
    return shortDate(at) + QLatin1Char(' ') + hourMinuteOf(at);
}

// One journal row, a thin rule below it.
class LogRow : public QWidget {
public:
    // Builds the row once from the entry and keeps no copy of it. Commands and host names come
    // from outside, so they pass through the outside-text helpers before display.
    LogRow(const RelayLogEntry& entry, QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("relay-log-") + entry.id);
        const AppLocalizations& l10n = kitL10n(parent);
        const Qm tokens = qm(parent);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 8, 0, 8);
        layout->setSpacing(4);
        auto* first = new QHBoxLayout();
        first->setSpacing(8);
        first->addWidget(new QmElidedLabel(dateTimeOf(entry.at), cliMutedMono, this), 0);
        // Prefers the label, then the id, then nothing. A label that is present but empty still
        // wins over the id.
        const QString host = entry.hostLabel.value_or(entry.hostId.value_or(QString()));
        first->addWidget(new QmElidedLabel(cliPlainName(host), [](const Qm& t) { return t.type.smallStrong(); }, this), 1);
        // The same rule as in cliLogShown(); both must change together, or a row's icon would
        // contradict the filter that lists it.
        const bool ran = entry.decision == RelayDecision::allowed || entry.decision == RelayDecision::confirmed;
        first->addWidget(new QmIconView(ran ? QmIcons::check() : blockedIcon(), 12, this), 0, Qt::AlignVCenter);
        first->addWidget(new QmElidedLabel(cliDecisionLabel(l10n, entry.decision), [](const Qm& t) { return t.type.caption(); }, this), 0);
        layout->addLayout(first);
        if (entry.command) {
            // Uses the block form because a command may span lines; the label clamps it to three.
            // The accessible name below uses the one-line form instead.
            layout->addWidget(new QmClampedLabel(outsideBlock(*entry.command), [](const Qm& t) { return t.type.monoSmall(); }, 3, this));
        }
        QStringList caption{entry.tool};
        // Tests whether a code is present, not its value, so an exit code of 0 is shown too.
        if (entry.exitCode) {
            caption << l10n.cliLogExit(*entry.exitCode);
        }
        if (entry.durationMs) {
            caption << cliLogDurationText(l10n, *entry.durationMs);
        }
        if (entry.rule) {
            caption << l10n.cliLogRule(*entry.rule);
        }
        layout->addWidget(new QmClampedLabel(caption.join(QStringLiteral(" · ")),
                                             [](const Qm& t) { return t.type.caption(); }, 2, this));
        setAccessibleName(cliPlainName(host) + QLatin1Char(' ') + outsideLine(entry.command.value_or(QString())));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Fills the last pixel row inside the widget: at a height of 40 that is y = 39, within the
        // 8-pixel bottom margin and so clear of the text.
        painter.fillRect(QRect(0, height() - 1, width(), 1), qm(this).colors.line);
    }
};

QLabel* note(const QString& text, const QString& key, QWidget* parent)
{
    auto* label = new QmWrappedLabel(text, [](const Qm& t) { return t.type.smallMuted(); }, parent);
    label->setObjectName(key);
    return label;
}

} // namespace

// The switch has no default branch, which lets compilers warn when a decision is added without a
// label. The empty string after it covers a value outside the listed ones.
QString cliDecisionLabel(const AppLocalizations& l10n, RelayDecision decision)
{
    switch (decision) {
    case RelayDecision::allowed: return l10n.cliLogAllowed();
    case RelayDecision::denied: return l10n.cliLogDenied();
    case RelayDecision::confirmed: return l10n.cliLogConfirmed();
    case RelayDecision::refused: return l10n.cliLogRefused();
    }
    return {};
}

// An entry must pass both the decision filter and the search. With the filter on `ran`, a denied
// entry is dropped before its text is looked at.
bool cliLogShown(const RelayLogEntry& entry, CliLogFilter filter, const QString& search)
{
    const bool ran = entry.decision == RelayDecision::allowed || entry.decision == RelayDecision::confirmed;
    if ((filter == CliLogFilter::ran && !ran) || (filter == CliLogFilter::refused && ran)) {
        return false;
    }
    // Both sides are lowered and the needle is trimmed, so " GIT " finds "git status". A search of
    // nothing but spaces becomes empty and matches everything.
    const QString needle = search.trimmed().toLower();
    if (needle.isEmpty()) {
        return true;
    }
    // The tool is wrapped in an optional to give the list one element type; absent fields are
    // skipped.
    for (const auto& field : {entry.command, entry.hostLabel, std::optional<QString>(entry.tool), entry.rule}) {
        if (field && field->toLower().contains(needle)) {
            return true;
        }
    }
    return false;
}

QString cliLogDurationText(const AppLocalizations& l10n, qint64 ms)
{
    // Converts to seconds and passes a finer precision for short runs: 1234 ms goes in as 1.234
    // with 2, while 12340 ms goes in as 12.34 with 1. The switch is at exactly 10000 ms.
    return l10n.cliLogDuration(formatDecimal(static_cast<double>(ms) / 1000.0, ms < 10000 ? 2 : 1));
}

// Provides saving as a function value, so the panel depends on a provider that can be replaced and
// not on the file pickers directly.
const providers::Provider<RelayFileSaver> relayFileSaverProvider{"relayFileSaver", [](providers::Ref& ref) -> RelayFileSaver {
    auto pickers = ref.watch(filePickersProvider);
    return [pickers](QString fileName, QByteArray bytes) -> QCoro::Task<bool> {
        // This constructor copies the bytes, so the save owns its data even if the caller's array
        // merely wrapped a foreign buffer.
        const QByteArray copy(bytes.constData(), bytes.size());
        auto saving = saveBytesToFile(pickers, copy, std::move(fileName));
        const bool saved = co_await std::move(saving);
        co_return saved;
    };
}};

// Builds the fixed frame, header, filter and search, then the changeable body, and starts the
// first load. The machine is kept by value; the container is a reference that must outlive the
// panel.
RelayLogPanel::RelayLogPanel(providers::ProviderContainer& container, RelayMachine machine, QWidget* parent)
    : QWidget(parent), container_(container), machine_(std::move(machine)), query_(new QmTextController(QString(), this))
{
    setObjectName(QStringLiteral("relay-log"));
    const AppLocalizations& l10n = kitL10n(parent ? static_cast<QObject*>(parent) : this);
    const Qm tokens = qm(parent ? parent : this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    export_ = new QmButton(l10n.cliLogExport(), QmButtonVariant::ghost, this);
    export_->setObjectName(QStringLiteral("relay-log-export"));
    export_->setIcon(shareIcon());
    export_->setSmall(true);
    export_->setOnPressed([this] { exportCsv(); });
    layout->addWidget(new QmSheetHeader(l10n.cliLogTitle(cliPlainName(machine_.name)), std::nullopt,
                                        [this] { Q_EMIT closeRequested(); }, {export_}, this));

    auto* inner = new QVBoxLayout();
    inner->setContentsMargins(16, 12, 16, 0);
    inner->setSpacing(8);
    auto* bar = new QHBoxLayout();
    bar->setSpacing(8);
    auto* filter = new QmSegmented<CliLogFilter>({CliLogFilter::all, CliLogFilter::ran, CliLogFilter::refused},
                                                 CliLogFilter::all,
                                                 {l10n.cliLogFilterAll(), l10n.cliLogFilterRan(), l10n.cliLogFilterRefused()},
                                                 [this](const CliLogFilter& f) { setFilter(f); }, this);
    filter->setObjectName(QStringLiteral("relay-log-filter"));
    bar->addWidget(filter);
    bar->addStretch(1);
    auto* search = new QmTextField(false, false, this);
    search->setObjectName(QStringLiteral("relay-log-query"));
    // The field edits query_ directly, and the filtering code reads the text from there. That is
    // why the change handler below ignores its argument.
    search->setController(query_);
    search->setHint(l10n.cliLogSearch());
    search->setMaxLines(1);
    search->setSmall(true);
    search->setFixedWidth(220);
    search->setOnChanged([this](const QString&) { rebuildBody(); });
    bar->addWidget(search);
    inner->addLayout(bar);
    inner->addWidget(new QmWrappedLabel(l10n.cliLogRetention(), [](const Qm& t) { return t.type.caption(); }, this));
    layout->addLayout(inner);
    bodyLayout_ = new QVBoxLayout();
    bodyLayout_->setContentsMargins(16, 0, 16, 0);
    layout->addLayout(bodyLayout_, 1);
    rebuildBody();
    // Comes last because load() runs synchronously up to its first suspension and rebuilds the
    // body on the way, so bodyLayout_ must already be in place.
    load();
}

RelayLogPanel::~RelayLogPanel() = default;

void RelayLogPanel::setFilter(CliLogFilter filter)
{
    filter_ = filter;
    rebuildBody();
}

// Uses the same test and the same order as rebuildBody(), so the ids match the rows on screen.
QStringList RelayLogPanel::shownIds() const
{
    QStringList ids;
    for (const auto& e : entries_) {
        if (cliLogShown(e, filter_, query_->text())) {
            ids << e.id;
        }
    }
    return ids;
}

// Replaces the whole body. It may be called from a button inside the old body, as with the one
// that loads more, and retireCliView() defers the deletion so that the handler can finish.
void RelayLogPanel::rebuildBody()
{
    retireCliView(body_);
    const AppLocalizations& l10n = kitL10n(this);
    // This branch is for a journal with nothing loaded and nothing on its way. Entries that all
    // fail the filter take the list path below, which keeps the button for further pages
    // reachable.
    if (entries_.empty() && !loading_) {
        body_ = new QWidget(this);
        auto* column = new QVBoxLayout(body_);
        column->setContentsMargins(0, 16, 0, 16);
        column->addWidget(note(error_ ? relayErrorText(l10n, error_) : l10n.cliLogEmpty(), QStringLiteral("relay-log-empty"),
                               body_));
        column->addStretch(1);
        bodyLayout_->addWidget(body_);
        return;
    }
    auto* area = new QScrollArea(this);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("relay-log-list"));
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (const auto& entry : entries_) {
        if (cliLogShown(entry, filter_, query_->text())) {
            column->addWidget(new LogRow(entry, list));
        }
    }
    // At most one footer is shown: loading comes first, then the error, then the button. As the
    // button is absent during a load, it cannot start a second one.
    if (loading_) {
        column->addWidget(note(QStringLiteral("…"), QStringLiteral("relay-log-loading"), list));
    } else if (error_) {
        column->addWidget(note(relayErrorText(l10n, error_), QStringLiteral("relay-log-error"), list));
    } else if (more_) {
        auto* older = new QmButton(l10n.cliLogMore(), QmButtonVariant::secondary, list);
        older->setObjectName(QStringLiteral("relay-log-more"));
        older->setSmall(true);
        older->setOnPressed([this] { load(); });
        auto* row = new QHBoxLayout();
        row->setContentsMargins(0, 8, 0, 8);
        row->addWidget(older);
        row->addStretch(1);
        column->addLayout(row);
    } else {
        column->addSpacing(16);
    }
    column->addStretch(1);
    area->setWidget(list);
    // Must follow setWidget(), which turns automatic background filling on for the widget it is
    // given; set earlier, this would be undone and the list would cover the panel's background.
    list->setAutoFillBackground(false);
    body_ = area;
    bodyLayout_->addWidget(body_);
}

// Fetches one page and appends it. The first call has no entries and sends no bound; later calls
// continue from the position the previous page left.
QCoro::Task<> RelayLogPanel::load()
{
    auto actions = container_.read(relayMachineActionsProvider);
    QPointer<RelayLogPanel> self(this);
    loading_ = true;
    error_ = nullptr;
    rebuildBody();
    std::optional<UtcTime> to;
    if (!entries_.empty()) {
        // The service's own position is preferred. Without one, the time of the last loaded entry
        // serves as the bound.
        to = nextTo_ ? nextTo_ : std::optional<UtcTime>(entries_.back().at);
    }
    const QString machineId = machine_.id;
    if (!actions) {
        // A missing service is presented as a coded account failure, so it takes the same route
        // through relayErrorText() as a refusal from the relay.
        error_ = std::make_exception_ptr(AccountException(QStringLiteral("not_found")));
        loading_ = false;
        rebuildBody();
        co_return;
    }
    auto loadingPage = actions->log(machineId, to);
    // The callbacks capture `this` unguarded and so depend on settle(), which is given `self`, to
    // run them only while the panel exists. They just store the outcome; the redraw follows once,
    // below.
    auto settling = settle(
        self, std::move(loadingPage),
        [this](const RelayLogPage& page) {
            entries_.insert(entries_.end(), page.entries.begin(), page.entries.end());
            more_ = page.hasMore;
            nextTo_ = page.nextTo;
        },
        [this](const Failure& failure) { error_ = failure.error(); });
    const bool shown = co_await settling;
    // Returns without touching a member, as the panel may no longer exist.
    if (!shown) {
        co_return;
    }
    loading_ = false;
    rebuildBody();
}

// One export at a time: exporting_ is set before the first await, and a further press returns
// early. The export asks the service for the machine's journal and does not use the filter or the
// loaded entries.
QCoro::Task<> RelayLogPanel::exportCsv()
{
    auto actions = container_.read(relayMachineActionsProvider);
    if (exporting_ || !actions) {
        co_return;
    }
    QPointer<RelayLogPanel> self(this);
    exporting_ = true;
    export_->setBusy(true);
    // Kept as a local so the function object, whose captures the running save still reads, lives
    // until the save has finished, even if the panel is destroyed meanwhile.
    const RelayFileSaver save = container_.read(relayFileSaverProvider);
    const QString machineId = machine_.id;
    const QString name = machine_.name;
    try {
        auto fetching = actions->exportLogCsv(machineId);
        const QString csv = co_await std::move(fetching);
        const QString fileName = relayLogFileName(name, nowUtc());
        auto saving = save(fileName, relayCsvBytes(csv));
        const bool saved = co_await std::move(saving);
        // A save that returns false is not treated as an error: no toast appears and the button is
        // simply released below.
        if (saved && self) {
            QmToasts::show(this, kitL10n(this).cliLogExported());
        }
    } catch (...) {
        if (self) {
            QmToasts::show(this, relayErrorText(kitL10n(this), std::current_exception()));
        }
    }
    // Reached after success, an unsaved file and a failure alike, so the button does not stay
    // busy.
    if (self) {
        exporting_ = false;
        export_->setBusy(false);
    }
}

// Opens the journal as a side sheet, or as a bottom sheet in a window narrower than 600 pixels:
// 599 goes to the bottom, 600 to the right. Without a window the side form is used.
QCoro::Task<> showRelayLogSheet(QWidget* context, providers::ProviderContainer& container, RelayMachine machine)
{
    QWidget* window = context ? context->window() : nullptr;
    const bool narrow = window != nullptr && window->width() < 600;
    QmSheetOptions options;
    options.side = narrow ? QmSheetSide::bottom : QmSheetSide::right;
    options.width = 600;
    // 85 percent of the window in integer arithmetic: 800 pixels give 680. The value is applied
    // just to the bottom sheet.
    const int height = window ? window->height() * 85 / 100 : 600;
    QmRouteBuilder builder = [&container, machine, narrow, height](QmRoute& route) -> QWidget* {
        auto* panel = new RelayLogPanel(container, machine, &route);
        // The panel does not know its route; it signals the wish to close, and this connection
        // pops the route. With the route as context object, the connection ends when either side
        // is destroyed.
        QObject::connect(panel, &RelayLogPanel::closeRequested, &route, [&route] { route.pop(); });
        if (narrow) {
            panel->setFixedHeight(height);
        }
        return panel;
    };
    auto shown = showQmSheet<bool>(context, builder, options);
    const auto result = co_await std::move(shown);
    Q_UNUSED(result);
}

} // namespace qm
