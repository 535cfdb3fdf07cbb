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
#include <QPainter>

namespace qm {

namespace {

using SnippetPtr = std::shared_ptr<const SnippetItem>;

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
    QPointer<SnippetsSection> self(this);
    auto newSnippet = [self] {
        if (self) {
            self->open(std::nullopt);
        }
    };
    const QString summary = l10n.itemsCount(static_cast<qint64>(snippets.size()));
    auto* create = new QmButton(l10n.actionNewSnippet(), QmButtonVariant::primary);
    create->setObjectName(QStringLiteral("snippets-new"));
    create->setIcon(QmIcons::plus());
    create->setSmall(!qm(this).touch());
    create->setOnPressed(newSnippet);
    applyToolbar(QString(), summary, {create});
    if (snippets.empty()) {
        auto* empty = new QmEmptyState({l10n.emptySnippetsTitle(), l10n.emptySnippetsBody(), l10n.actionNewSnippet(), newSnippet});
        empty->setObjectName(QStringLiteral("snippets-empty"));
        setBody(empty);
        return;
    }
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
        list->viewport()->installEventFilter(this);
        list_ = list;
    }
    list_->setColumns({
        QmColumn<SnippetPtr>{QStringLiteral("name"), l10n.colName(), textCell([](const SnippetPtr& s) { return s->label; }, false, false),
                             std::nullopt, 3},
        QmColumn<SnippetPtr>{QStringLiteral("script"), l10n.colScript(),
                             textCell([](const SnippetPtr& s) { return QString(s->script).replace(QLatin1Char('\n'), QLatin1Char(' ')); }, true, true),
                             std::nullopt, 6},
        QmColumn<SnippetPtr>{QStringLiteral("tags"), l10n.colTags(),
                             [](QPainter& p, const QRectF& r, const SnippetPtr& s, const QmCellState& st) { TagsCell::paint(p, r, qm(st.list), s->tags, 2); },
                             std::nullopt, 2, {}, false, 700},
        QmColumn<SnippetPtr>{QStringLiteral("run"), QString(),
                             [](QPainter& p, const QRectF& r, const SnippetPtr&, const QmCellState& st) {
                                 const QRectF icon(r.center().x() - 7, r.center().y() - 7, 14, 14);
                                 p.setRenderHint(QPainter::Antialiasing);
                                 playIcon().paint(p, icon, st.hovered || st.selected ? qm(st.list).colors.ink : qm(st.list).colors.inkMuted);
                             },
                             40},
    });
    QList<SnippetPtr> shown;
    for (const auto& snippet : snippets) {
        const QString text = snippet->label + QLatin1Char(' ') + snippet->script + QLatin1Char(' ') + snippet->tags.join(QLatin1Char(' '));
        if (filter.isEmpty() || fuzzyScore(filter, text)) {
            shown.append(snippet);
        }
    }
    list_->setGroups({QmListGroup<SnippetPtr>{QStringLiteral("all"), QString(), shown}});
    list_->setSelected(selection_);
    setBody(list_);
}

bool SnippetsSection::eventFilter(QObject* watched, QEvent* event)
{
    // A press on a row's run glyph runs that snippet instead of selecting the row.
    if (list_ && watched == list_->viewport() && event->type() == QEvent::MouseButtonPress) {
        const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
        const auto& entries = list_->entries();
        for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
            if (entries[i].isGroup || !list_->entryRect(i).contains(pos)) {
                continue;
            }
            const QList<QRectF> cells = list_->cellRects(list_->viewport()->width());
            if (!cells.isEmpty() && cells.last().contains(QPointF(pos.x(), cells.last().center().y()))) {
                const SnippetItem snippet = *list_->itemOf(entries[i]);
                run(snippet);
                return true;
            }
            break;
        }
    }
    return ParcSectionView::eventFilter(watched, event);
}

void SnippetsSection::selectionChanged(const QSet<QString>& selection)
{
    selection_ = selection;
    if (list_) {
        list_->setSelected(selection_);
    }
    if (selection.size() != 1) {
        return;
    }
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
    if (!session || session->link().value().state != LinkState::connected) {
        QmToasts::show(this, kitL10n(this).installKeyNeedsSession());
        return;
    }
    // Fire and forget: the session looks the stored script up and reports an unknown id itself.
    session->runSnippet(snippet.id);
    ref_.notifier(navProvider).openSession(session->id());
}

void SnippetsSection::open(std::optional<SnippetItem> snippet)
{
    QPointer<SnippetsSection> self(this);
    const ParcPanel panel = panel_;
    providers::ProviderContainer* ref = &ref_;
    auto newId = [ref] { return ref->read(vaultProvider)->newId(); };
    auto onSave = [self, panel, ref](SnippetItem item, std::optional<SnippetItem> editedFrom) -> QCoro::Task<> {
        QCoro::Task<EditSaveResult> saving = saveEditedItem(self.data(), ref->read(vaultProvider), item, editedFrom);
        co_await saving;
        if (!panel.wide()) {
            panel.closeView();
        }
    };
    auto onDelete = [self, panel, ref](SnippetItem item) -> QCoro::Task<> {
        co_await ref->read(vaultProvider)->remove(item.id);
        if (self) {
            self->selection_.remove(item.id);
            panel.closeView();
        }
    };
    auto onRun = [self](SnippetItem item) {
        if (self) {
            self->run(item);
        }
    };
    panel_.showView(new SnippetEditor(std::move(snippet), newId, panel.close, onSave, onDelete, onRun));
}

} // namespace qm
