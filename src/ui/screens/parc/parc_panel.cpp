#include "ui/screens/parc/parc_panel.h"

#include "l10n/generated/app_localizations.h"
#include "ui/theme/qm.h"
#include "ui/widgets/qm_button.h"
#include "ui/widgets/qm_dialog.h"
#include "ui/widgets/qm_kit.h"
#include "ui/widgets/qm_panels.h"
#include "ui/widgets/qm_status.h"
#include "ui/widgets/qm_text_field.h"
#include "ui/widgets/qm_toasts.h"
#include "ui/shell/session_actions.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace qm {

void ParcPanel::showView(QWidget* view) const
{
    if (show) {
        show(view);
    } else {
        delete view;
    }
}

void ParcPanel::closeView() const
{
    if (close) {
        close();
    }
}

// --- toolbar

ParcSectionToolbar::ParcSectionToolbar(std::function<void(const QString&)> onFilter, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("parc-toolbar"));
    const AppLocalizations& l10n = kitL10n(parent);
    controller_ = new QmTextController(QString(), this);
    filter_ = new QmTextField(false, false, this);
    filter_->setObjectName(QStringLiteral("parc-filter"));
    filter_->setController(controller_);
    filter_->setHint(l10n.filterPlaceholder());
    filter_->setSmall(true);
    filter_->setAccessibleName(l10n.filterPlaceholder());
    filter_->setOnChanged(std::move(onFilter));
    summary_ = new QmElidedLabel(QString(), [](const Qm& t) { return t.type.smallMuted(); }, this);
    summary_->setObjectName(QStringLiteral("parc-summary"));
    summary_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    selection_ = new QWidget(this);
    auto* group = new QHBoxLayout(selection_);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(8);
    selectionText_ = new QmElidedLabel(QString(), [](const Qm& t) { return t.type.small(); }, selection_);
    selectionText_->setObjectName(QStringLiteral("parc-selection-count"));
    selectionDelete_ = new QmButton(l10n.actionDelete(), QmButtonVariant::danger, selection_);
    selectionDelete_->setObjectName(QStringLiteral("parc-selection-delete"));
    selectionDelete_->setSmall(!qm(parent).touch());
    selectionDeselect_ = new QmButton(l10n.actionDeselect(), QmButtonVariant::ghost, selection_);
    selectionDeselect_->setObjectName(QStringLiteral("parc-selection-deselect"));
    selectionDeselect_->setSmall(!qm(parent).touch());
    selectionDeselect_->setOnPressed([this] {
        if (onDeselect_) {
            const auto callback = onDeselect_;
            callback();
        }
    });
    group->addWidget(selectionText_);
    group->addWidget(selectionDelete_);
    group->addWidget(selectionDeselect_);
    selection_->hide();

    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(12, 8, 12, 9);
    row_->setSpacing(10);
    actionRow_ = new QHBoxLayout();
    actionRow_->setSpacing(8);
    relayout();
}

void ParcSectionToolbar::setLeading(QWidget* leading)
{
    if (leading_ && leading_ != leading) {
        leading_->deleteLater();
    }
    leading_ = leading;
    if (leading) {
        leading->setParent(this);
    }
    relayout();
}

void ParcSectionToolbar::setSummary(const QString& summary)
{
    summary_->setText(summary);
}

void ParcSectionToolbar::setActions(QList<QWidget*> actions)
{
    for (const auto& old : actions_) {
        if (old && !actions.contains(old.data())) {
            old->deleteLater();
        }
    }
    actions_.clear();
    for (QWidget* action : actions) {
        action->setParent(this);
        actions_.append(action);
    }
    relayout();
}

void ParcSectionToolbar::setSelection(int count, std::function<void()> onDelete, std::function<void()> onDeselect)
{
    const AppLocalizations& l10n = kitL10n(this);
    selectionCount_ = count;
    onDelete_ = std::move(onDelete);
    onDeselect_ = std::move(onDeselect);
    selectionText_->setText(l10n.selectionCount(count));
    if (onDelete_) {
        selectionDelete_->setOnPressed([this] {
            const auto callback = onDelete_;
            callback();
        });
    }
    selectionDelete_->setVisible(static_cast<bool>(onDelete_));
    relayout();
}

void ParcSectionToolbar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void ParcSectionToolbar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(QRect(0, height() - 1, width(), 1), qm(this).colors.line);
}

void ParcSectionToolbar::relayout()
{
    while (row_->count() > 0) {
        QLayoutItem* item = row_->takeAt(0);
        if (item->layout() == actionRow_) {
            continue;
        }
        delete item;
    }
    while (actionRow_->count() > 0) {
        delete actionRow_->takeAt(0);
    }
    const bool compact = isCompact();
    const bool selecting = selectionCount_ > 1;
    const int available = std::max(0, width() - 92);
    if (leading_) {
        leading_->setMaximumWidth(compact ? std::max(0, available / 2) : QWIDGETSIZE_MAX);
        row_->addWidget(leading_);
    }
    if (compact) {
        filter_->setFixedWidth(QWIDGETSIZE_MAX);
        filter_->setMinimumWidth(60);
        filter_->setMaximumWidth(QWIDGETSIZE_MAX);
        row_->addWidget(filter_, 1);
    } else {
        filter_->setFixedWidth(240);
        row_->addWidget(filter_);
    }
    selection_->setVisible(selecting);
    if (selecting) {
        row_->addWidget(selection_);
    }
    summary_->setVisible(!compact && !selecting);
    if (!compact && !selecting) {
        row_->addWidget(summary_, 1);
    } else if (!compact) {
        row_->addStretch(1);
    }
    for (int i = 0; i < actions_.size(); ++i) {
        QWidget* action = actions_[i];
        if (!action) {
            continue;
        }
        const bool shown = !compact || i == actions_.size() - 1;
        action->setVisible(shown);
        if (shown) {
            actionRow_->addWidget(action);
        }
    }
    row_->addLayout(actionRow_);
}

// --- section

ParcSectionView::ParcSectionView(state::ProviderContainer& ref, ParcPanel panel, QWidget* parent)
    : QWidget(parent), ref_(ref), panel_(std::move(panel))
{
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    toolbar_ = new ParcSectionToolbar(
        [this](const QString& text) {
            filter_ = text;
            rebuild();
        },
        this);
    column_->addWidget(toolbar_);
}

ParcSectionView::~ParcSectionView()
{
    for (auto& s : subscriptions_) {
        s.cancel();
    }
}

void ParcSectionView::setBody(QWidget* body)
{
    if (body_ == body) {
        return;
    }
    if (body_) {
        body_->hide();
        body_->deleteLater();
    }
    body_ = body;
    if (body) {
        column_->addWidget(body, 1);
        body->show();
    }
}

void ParcSectionView::follow()
{
    subscriptions_.push_back(ref_.listen(vaultRevisionProvider, [this](const auto&, const auto&) { rebuild(); }));
    subscriptions_.push_back(ref_.listen(vaultStatusProvider, [this](const auto&, const auto&) { rebuild(); }));
    rebuild();
}

void ParcSectionView::followRevision(Observable<qint64>& revision)
{
    subscriptions_.push_back(revision.subscribe([this](const qint64&) { rebuild(); }));
}

// --- editor

ParcEditor::ParcEditor(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
}

void ParcEditor::assemble()
{
    QPointer<ParcEditor> self(this);
    footerHolder_ = new QWidget();
    auto* holder = new QVBoxLayout(footerHolder_);
    holder->setContentsMargins(0, 0, 0, 0);
    footer_ = nullptr;
    QWidget* body = buildBody();
    auto* inspector = new QmInspector(editorTitle(), editorSubtitle(), body, [self] {
        if (self) {
            self->cancel();
        }
    }, headerActions(), footerHolder_, this);
    if (inspector_) {
        inspector_->hide();
        inspector_->deleteLater();
    }
    inspector_ = inspector;
    layout()->addWidget(inspector);
    refreshFooter();
}

void ParcEditor::touch()
{
    if (!dirty_) {
        dirty_ = true;
        refreshFooter();
    }
}

void ParcEditor::setClean()
{
    dirty_ = false;
    refreshFooter();
}

void ParcEditor::refreshFooter()
{
    if (footerHolder_ == nullptr) {
        return;
    }
    const AppLocalizations& l10n = kitL10n(this);
    QPointer<ParcEditor> self(this);
    QmEditorFooter::Params params;
    params.saveLabel = l10n.actionSave();
    params.cancelLabel = l10n.actionCancel();
    if (dirty_ || isNew()) {
        params.onSave = [self] {
            if (self) {
                self->save();
            }
        };
    }
    params.onCancel = [self] {
        if (self) {
            self->cancel();
        }
    };
    if (!isNew()) {
        params.deleteLabel = l10n.actionDelete();
        params.onDelete = [self] {
            if (self) {
                self->remove();
            }
        };
    }
    params.dirty = dirty_;
    params.dirtyLabel = l10n.unsavedChanges();
    auto* footer = new QmEditorFooter(params, footerHolder_);
    footer->setObjectName(QStringLiteral("editor-footer"));
    footer->saveButton()->setObjectName(QStringLiteral("editor-save"));
    footer->cancelButton()->setObjectName(QStringLiteral("editor-cancel"));
    if (footer->deleteButton()) {
        footer->deleteButton()->setObjectName(QStringLiteral("editor-delete"));
    }
    if (footer_) {
        footer_->hide();
        footer_->deleteLater();
    }
    footer_ = footer;
    footerHolder_->layout()->addWidget(footer);
}

std::optional<int> parsePort(const QString& text)
{
    bool ok = false;
    const QString trimmed = text.trimmed();
    for (const QChar c : trimmed) {
        if (!c.isDigit() || c.unicode() > 0x7f) {
            return std::nullopt;
        }
    }
    const int port = trimmed.toInt(&ok);
    if (!ok || port < 1 || port > 65535) {
        return std::nullopt;
    }
    return port;
}

QCoro::Task<bool> runReportingFailure(QWidget* context, QCoro::Task<> task)
{
    QPointer<QWidget> view(context);
    std::exception_ptr failure;
    try {
        co_await task;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        co_return true;
    }
    if (view && view->isVisible()) {
        QmToasts::show(view, kitL10n(view).errorGeneric(errorTextOf(failure)));
    }
    co_return false;
}

QCoro::Task<bool> confirmDeleteItem(QWidget* context, QString label)
{
    const AppLocalizations& l10n = kitL10n(context);
    const bool confirmed = co_await confirmQm(context, l10n.actionCancel(), l10n.actionDelete(), l10n.deleteConfirm(label));
    co_return confirmed;
}

} // namespace qm
