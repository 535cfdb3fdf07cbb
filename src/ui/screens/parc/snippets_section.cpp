/*
 * Shows the stored snippets as a filterable list, opens one for editing and runs one in a terminal
 * session. rebuild reads the vault and the filter, then refreshes the toolbar and puts either the
 * empty state or the list in the body. Selecting a single row opens its editor; activating a row,
 * its run button and the editor's own button all end in run(). The run buttons are real widgets
 * laid over the list's viewport, so an event filter moves them after each paint. Callbacks hold a
 * guarded pointer to the section, as they can fire after it is gone.
 */
#include "ui/screens/parc/snippets_section.h"

#include "l10n/generated/app_localizations.h"
#include "ui/screens/common/edited_item_save.h"
#include "ui/state/nav_state.h"
#include "ui/screens/parc/parc_toolbar.h"
#include "ui/screens/parc/snippet_editor.h"
#include "ui/kit/qm.h"
#include "ui/kit/format.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dense_list.h"
#include "ui/kit/qm_icons.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_toasts.h"

#include <QMouseEvent>
#include <QTimer>
#include <QPainter>

namespace qm {

namespace {

using SnippetPtr = std::shared_ptr<const SnippetItem>;

// The returned painter owns the text function, so it stays valid after this call for as long as a
// column keeps it.
QmCellPainter<SnippetPtr> textCell(std::function<QString(const SnippetPtr&)> text, bool mono, bool muted)
{
    return [text = std::move(text), mono, muted](QPainter& p, const QRectF& r, const SnippetPtr& item, const QmCellState& s) {
        paintCellText(p, r, s.list, text(item), mono, muted);
    };
}

} // namespace

SnippetsSection::SnippetsSection(providers::ProviderContainer& ref, ParcPanel panel, QWidget* parent)
    : ParcSectionView(ref, std::move(panel), parent)
{
    setObjectName(QStringLiteral("snippets-section"));
    follow();
}

void SnippetsSection::rebuild()
{
    const AppLocalizations& l10n = kitL10n(this);
    const auto snippets = vaultItems<SnippetItem>(ref_);
    const QString filter = filterText();
    // Guarded, since the widgets that keep these callbacks may still call them when the section
    // has been destroyed.
    QPointer<SnippetsSection> self(this);
    auto newSnippet = [self] {
        if (self) {
            self->open(std::nullopt);
        }
    };
    // Counts all snippets, not only those the filter lets through.
    const QString summary = l10n.itemsCount(static_cast<qint64>(snippets.size()));
    auto* create = new QmButton(l10n.actionNewSnippet(), QmButtonVariant::primary);
    create->setObjectName(QStringLiteral("snippets-new"));
    create->setIcon(QmIcons::plus());
    create->setSmall(!qm(this).touch());
    create->setOnPressed(newSnippet);
    applyToolbar(QString(), summary, {create});
    // Tests the unfiltered items: a filter without matches leaves an empty list rather than the
    // invitation to create a first snippet.
    if (snippets.empty()) {
        auto* empty = new QmEmptyState({l10n.emptySnippetsTitle(), l10n.emptySnippetsBody(), l10n.actionNewSnippet(), newSnippet});
        empty->setObjectName(QStringLiteral("snippets-empty"));
        setBody(empty);
        return;
    }
    // The list is made once and reused by later rebuilds, so its callbacks and the event filter
    // are installed a single time.
    if (!list_) {
        auto* list = new QmDenseList<SnippetPtr>([](const SnippetPtr& s) { return s->id; });
        list->setObjectName(QStringLiteral("snippets-list"));
        list->setAccessibleName(l10n.sectionSnippets());
        list->setOnSelectionChanged([self](const QSet<QString>& s) {
            if (self) {
                self->selectionChanged(s);
            }
        });
        // Activating a row runs the snippet; the first click already opened it.
        list->setOnOpen([self](const SnippetPtr& s) {
            if (self) {
                self->run(*s);
            }
        });
        list->setSemanticLabelOf([](const SnippetPtr& s) { return s->label; });
        // The viewport, not the list itself, receives the paint events that eventFilter waits for.
        list->viewport()->installEventFilter(this);
        list_ = list;
    }
    // The run column must stay last, because placeRunButtons takes the last cell for its buttons.
    // Line breaks in a script become spaces so that it reads as one line; the replacement works on
    // a copy, as the item is const.
    list_->setColumns({
        QmColumn<SnippetPtr>{QStringLiteral("name"), l10n.colName(), textCell([](const SnippetPtr& s) { return s->label; }, false, false),
                             std::nullopt, 3},
        QmColumn<SnippetPtr>{QStringLiteral("script"), l10n.colScript(),
                             textCell([](const SnippetPtr& s) { return QString(s->script).replace(QLatin1Char('\n'), QLatin1Char(' ')); }, true, true),
                             std::nullopt, 6},
        QmColumn<SnippetPtr>{QStringLiteral("tags"), l10n.colTags(),
                             [](QPainter& p, const QRectF& r, const SnippetPtr& s, const QmCellState& st) { TagsCell::paint(p, r, qm(st.list), s->tags, 2); },
                             std::nullopt, 2, {}, false, 700},
        // The cell holds a run button of its own (`placeRunButtons`).
        QmColumn<SnippetPtr>{QStringLiteral("run"), QString(), [](QPainter&, const QRectF&, const SnippetPtr&, const QmCellState&) {},
                             40},
    });
    QList<SnippetPtr> shown;
    for (const auto& snippet : snippets) {
        // Name, script and tags are matched as one text: "Disk", "df -h" and the tags "ops" and
        // "linux" become "Disk df -h ops linux". An empty filter lets every snippet through.
        const QString text = snippet->label + QLatin1Char(' ') + snippet->script + QLatin1Char(' ') + snippet->tags.join(QLatin1Char(' '));
        if (filter.isEmpty() || fuzzyScore(filter, text)) {
            shown.append(snippet);
        }
    }
    list_->setGroups({QmListGroup<SnippetPtr>{QStringLiteral("all"), QString(), shown}});
    // The section's own selection is applied again after the rows have been replaced.
    list_->setSelected(selection_);
    setBody(list_);
}

bool SnippetsSection::eventFilter(QObject* watched, QEvent* event)
{
    // The rows move on every scroll, resize, sort and rebuild, each of which paints the viewport:
    // the buttons follow once that paint is done.
    if (list_ && watched == list_->viewport() && event->type() == QEvent::Paint && !placing_) {
        // Several paints before the timer fires lead to one placement. Moving a button causes a
        // paint and so another pass, which finds the buttons in place and moves none.
        placing_ = true;
        // The section is the timer's context, so the call is dropped if the section is destroyed
        // first.
        QTimer::singleShot(0, this, [this] {
            placing_ = false;
            placeRunButtons();
        });
    }
    // The paint event is only observed; it still reaches the viewport.
    return ParcSectionView::eventFilter(watched, event);
}

// Gives each visible row a button from a pool that grows on demand. After a scroll the same button
// may serve another row, so its action and position are set on every pass.
void SnippetsSection::placeRunButtons()
{
    if (!list_) {
        return;
    }
    constexpr int kSide = 26;
    QWidget* viewport = list_->viewport();
    const QList<QRectF> cells = list_->cellRects(viewport->width());
    const auto& entries = list_->entries();
    // Counts the buttons handed out so far and is also the index of the next free one. If there
    // are no cells the loop does not run and all buttons end up hidden.
    std::size_t used = 0;
    for (int i = 0; i < static_cast<int>(entries.size()) && !cells.isEmpty(); ++i) {
        const QRect row = list_->entryRect(i);
        // Group headers have no snippet, and rows outside the viewport need no button.
        if (entries[i].isGroup || !row.intersects(viewport->rect())) {
            continue;
        }
        if (used == runButtons_.size()) {
            auto* button = new QmIconButton(playIcon(), AppLocalizations::of(this).actionRun(), viewport);
            button->setObjectName(QStringLiteral("snippet-row-run"));
            button->setSize(kSide);
            runButtons_.emplace_back(button);
        }
        QmIconButton* button = runButtons_[used++];
        // The callback gets its own copy, so a press does not depend on the list still holding
        // this item.
        const SnippetItem snippet = *list_->itemOf(entries[i]);
        const QPointer<SnippetsSection> self(this);
        button->setOnPressed([self, snippet] {
            if (self) {
                self->run(snippet);
            }
        });
        // Centres the button on the cell and the row. A row from y 100, 32 high, has its centre
        // rounded down to 115; 115 - 13 + 1 = 103 leaves 3 pixels above and 3 below. Without the 1
        // it would be 2 and 4.
        const QRect place(qRound(cells.last().center().x()) - kSide / 2, row.center().y() - kSide / 2 + 1, kSide, kSide);
        // Setting the geometry only when it differs keeps a pass from causing the next paint, and
        // so the next pass, without end.
        if (button->geometry() != place) {
            button->setGeometry(place);
        }
        button->show();
    }
    // With three buttons in the pool and two visible rows, the third is hidden and kept for later.
    for (std::size_t k = used; k < runButtons_.size(); ++k) {
        if (runButtons_[k]) {
            runButtons_[k]->hide();
        }
    }
}

std::vector<QmIconButton*> SnippetsSection::runButtons() const
{
    std::vector<QmIconButton*> shown;
    for (const auto& button : runButtons_) {
        // isHidden() is about the button itself, so placed buttons are also returned while the
        // section is not on screen.
        if (button && !button->isHidden()) {
            shown.push_back(button);
        }
    }
    return shown;
}

void SnippetsSection::selectionChanged(const QSet<QString>& selection)
{
    // Stored before anything else, as rebuild applies this set to the list again.
    selection_ = selection;
    if (list_) {
        list_->setSelected(selection_);
    }
    // With no row or several rows selected nothing is opened, and whatever the panel shows stays.
    if (selection.size() != 1) {
        return;
    }
    // Looked up by id among the current items; if the snippet has been removed meanwhile, nothing
    // opens.
    for (const auto& snippet : vaultItems<SnippetItem>(ref_)) {
        if (snippet->id == *selection.begin()) {
            open(*snippet);
            return;
        }
    }
}

TerminalSessionPtr SnippetsSection::activeSession() const
{
    const NavState nav = ref_.read(navProvider);
    // The last session is only the fallback: with last "a" and session "b" as the current target,
    // "b" is wanted. If the wanted id is no longer among the sessions the result is null, with no
    // second try.
    std::optional<QString> wanted = nav.lastSessionId;
    if (const auto* target = std::get_if<SessionTarget>(&nav.target)) {
        wanted = target->sessionId;
    }
    if (!wanted) {
        return nullptr;
    }
    for (const auto& session : ref_.read(sessionsProvider)) {
        if (session && session->id() == *wanted) {
            return session;
        }
    }
    return nullptr;
}

void SnippetsSection::run(const SnippetItem& snippet)
{
    const TerminalSessionPtr session = activeSession();
    // The null test comes first, since the link can only be read from an existing session. Without
    // a connected one the user gets a toast and nothing is sent.
    if (!session || session->link().value().state != LinkState::connected) {
        QmToasts::show(this, kitL10n(this).installKeyNeedsSession());
        return;
    }
    // Fire and forget: the session looks the stored script up and reports an unknown id itself.
    session->runSnippet(snippet.id);
    // Brings the session to the front, so the output of the snippet can be seen.
    ref_.notifier(navProvider).openSession(session->id());
}

// Without a value the editor starts a new snippet. The callbacks capture the container and a copy
// of the panel rather than the section, so saving and deleting do not need it; the container must
// outlive the editor.
void SnippetsSection::open(std::optional<SnippetItem> snippet)
{
    QPointer<SnippetsSection> self(this);
    const ParcPanel panel = panel_;
    providers::ProviderContainer* ref = &ref_;
    auto newId = [ref] { return ref->read(vaultProvider)->newId(); };
    auto onSave = [self, panel, ref](SnippetItem item, std::optional<SnippetItem> editedFrom) -> QCoro::Task<> {
        QCoro::Task<EditSaveResult> saving = saveEditedItem(self.data(), ref->read(vaultProvider), item, editedFrom);
        co_await saving;
        // Once the awaited save is over, a narrow layout closes the editor; a wide one leaves it
        // open.
        if (!panel.wide()) {
            panel.closeView();
        }
    };
    auto onDelete = [self, panel, ref](SnippetItem item) -> QCoro::Task<> {
        co_await ref->read(vaultProvider)->remove(item.id);
        // Tested after the wait, because the section can be destroyed while the removal runs.
        // Dropping the id keeps a deleted snippet from being selected again by the next rebuild.
        if (self) {
            self->selection_.remove(item.id);
            panel.closeView();
        }
    };
    auto* editor = new SnippetEditor(std::move(snippet), newId, onSave, onDelete);
    connect(editor, &SnippetEditor::runRequested, this, [this](const SnippetItem& item) { run(item); });
    showClosable(editor);
}

} // namespace qm
