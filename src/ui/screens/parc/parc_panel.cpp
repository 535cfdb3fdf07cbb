/*
 * Routes a view to wherever the panel shows it, and gives library sections and editors their
 * common frame. In a section, changes of the vault, its status or the filter all end in the
 * subclass's `rebuild`, which hands its widgets back through `applyToolbar` and `setBody`. In an
 * editor, `assemble` wraps the subclass's body in an inspector, and the footer alone is remade
 * when the dirty state changes, so the fields stay as they are. Widgets being replaced are hidden
 * at once and deleted later, since the call may come from one of their own signals.
 */
#include "ui/screens/parc/parc_panel.h"

#include "ui/screens/parc/inspector_host.h"
#include "ui/screens/parc/parc_toolbar.h"

#include "l10n/generated/app_localizations.h"
#include "ui/kit/error_text.h"
#include "ui/kit/outside_text.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_text_field.h"
#include "ui/kit/qm_toasts.h"
#include "ui/kit/settled.h"
#include "ui/screens/common/session_actions.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace qm {

// Ownership passes with the call: without a `show` function the view is deleted here, so the
// caller must not count on the pointer afterwards.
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

// The closures share ownership of the host, so it lives as long as any copy of the panel. The
// width class is copied now; after a change the section needs a new panel through `setPanel`.
ParcPanel panelOf(std::shared_ptr<InspectorHost> host, QWidget* context)
{
    std::shared_ptr<InspectorHost> shown = std::move(host);
    QPointer<QWidget> where(context);
    ParcPanel panel;
    panel.widthClass = shown->widthClass();
    panel.show = [shown, where](QWidget* view) {
        if (where) {
            shown->show(where, view);
        } else {
            delete view;
        }
    };
    panel.close = [shown, where] { shown->close(where); };
    return panel;
}

// --- section

ParcSectionView::ParcSectionView(providers::ProviderContainer& ref, ParcPanel panel, QWidget* parent)
    : QWidget(parent), ref_(ref), panel_(std::move(panel))
{
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    // Belongs to the section, not to a toolbar, so one controller serves every toolbar built for a
    // new key.
    filterController_ = new QmTextController(QString(), this);
}

void ParcSectionView::applyToolbar(const QString& key, const QString& summary, QList<QWidget*> actions, QWidget* leading,
                                   int selectionCount, bool canDelete)
{
    // `actions` and `leading` must be widgets made for this call: when the toolbar is kept they
    // are freed here unused, and widgets already in place would be destroyed.
    if (toolbar_ && toolbarKey_ == key) {
        qDeleteAll(actions);
        delete leading;
        toolbar_->setSummary(summary);
        toolbar_->setSelection(selectionCount, canDelete);
        return;
    }
    ParcToolbar::Params params;
    params.filter = filterController_;
    params.summary = summary;
    params.actions = std::move(actions);
    params.leading = leading;
    params.selectionCount = selectionCount;
    params.canDelete = canDelete;
    auto* toolbar = new ParcToolbar(std::move(params), this);
    toolbar->setObjectName(QStringLiteral("parc-toolbar"));
    connect(toolbar, &ParcToolbar::filterChanged, this, [this](const QString& text) {
        filter_ = text;
        rebuild();
    });
    connect(toolbar, &ParcToolbar::deletePressed, this, [this] { deleteSelection(); });
    connect(toolbar, &ParcToolbar::deselectPressed, this, [this] { deselectAll(); });
    if (toolbar_) {
        // Until its deferred delete the old toolbar could still report.
        disconnect(toolbar_, nullptr, this, nullptr);
        delete column_->replaceWidget(toolbar_, toolbar); // the old item is ours to free
        // `filterChanged` runs `rebuild` directly, so this can happen inside a signal of the old
        // toolbar; deleting it on the spot would pull it away under its own call.
        toolbar_->hide();
        toolbar_->deleteLater();
    } else {
        column_->insertWidget(0, toolbar);
    }
    toolbar_ = toolbar;
    toolbarKey_ = key;
}

ParcSectionView::~ParcSectionView()
{
    // The callbacks capture `this` and call the virtual `rebuild`, so none may fire once the
    // section is gone.
    for (auto& s : subscriptions_) {
        s.cancel();
    }
}

void ParcSectionView::setBody(QWidget* body)
{
    // A rebuild that reuses its body passes the same pointer; without this check the body would be
    // hidden and deleted while still in use.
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

// Ends with a first `rebuild`, a virtual call into the subclass, whose members must therefore
// already be set up.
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

// Calls the subclass's virtuals for title, body and header actions, so it cannot run from this
// class's own constructor.
void ParcEditor::assemble()
{
    QPointer<ParcEditor> self(this);
    footerHolder_ = new QWidget();
    auto* holder = new QVBoxLayout(footerHolder_);
    holder->setContentsMargins(0, 0, 0, 0);
    // The old footer sits in the old holder. Its raw pointer is cleared so that `refreshFooter`
    // does not hide and delete it as if it were in the new one.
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

std::function<void(const QString&)> ParcEditor::touchOnChange()
{
    QPointer<ParcEditor> self(this);
    return [self](const QString&) {
        if (self) {
            self->touch();
        }
    };
}

QWidget* ParcEditor::newBody(QVBoxLayout*& column)
{
    auto* body = new QWidget();
    column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    return body;
}

QmTextField* ParcEditor::newNameField(const QString& objectName, QmTextController* text, const QString& error,
                                      QWidget* parent)
{
    const QString name = kitL10n(this).fieldName();
    auto* field = new QmTextField(false, isNew(), parent);
    field->setObjectName(objectName);
    field->setController(text);
    field->setLabel(name);
    field->setAccessibleName(name);
    field->setError(error);
    field->setOnChanged(touchOnChange());
    return field;
}

void ParcEditor::touch()
{
    // Only the first change remakes the footer; further typing finds the flag set and costs
    // nothing.
    if (!dirty_) {
        dirty_ = true;
        refreshFooter();
    }
}

// Refreshes even when the flag is already false: `ParcItemEditor::store` clears `dirty_` before
// calling this, and a check like the one in `touch` would leave the footer showing unsaved
// changes.
void ParcEditor::setClean()
{
    dirty_ = false;
    refreshFooter();
}

void ParcEditor::refreshFooter()
{
    // Before `assemble` there is no footer to remake; a `touch` then just sets the flag, which the
    // first footer reads.
    if (footerHolder_ == nullptr) {
        return;
    }
    const AppLocalizations& l10n = kitL10n(this);
    QPointer<ParcEditor> self(this);
    QmEditorFooter::Params params;
    params.saveLabel = l10n.actionSave();
    params.cancelLabel = l10n.actionCancel();
    // A new item can be saved untouched and has no Delete; a stored one always has Delete but gets
    // a save callback only while dirty.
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
    // The old footer stays in the layout until its deferred delete; hidden, it takes no room
    // beside the new one.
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
        // `isDigit` also accepts digits of other scripts, hence the ASCII bound. Signs are refused
        // here too, although `toInt` would read "+22" as 22.
        if (!c.isDigit() || c.unicode() > 0x7f) {
            return std::nullopt;
        }
    }
    const int port = trimmed.toInt(&ok);
    // Empty text passes the loop and fails in `toInt`, as does a number too large for an int. "
    // 022 " gives 22; "0" and "70000" fail the range.
    if (!ok || port < 1 || port > 65535) {
        return std::nullopt;
    }
    return port;
}

QCoro::Task<bool> runReportingFailure(QWidget* context, QCoro::Task<> task)
{
    // The widget can be destroyed while the task is suspended, so both lambdas hold a QPointer
    // instead of `context`.
    QPointer<QWidget> view(context);
    auto awaiting = awaitValue([view] { return view && view->isVisible(); }, std::move(task), [view](const Failure& failure) {
        QmToasts::show(view, failureText(kitL10n(view), failure));
    });
    const bool done = co_await awaiting;
    co_return done;
}

// `label` is taken by value so that the coroutine has its own copy, whatever becomes of the
// caller's string.
QCoro::Task<bool> confirmDeleteItem(QWidget* context, QString label)
{
    const AppLocalizations& l10n = kitL10n(context);
    // Labels come from the synced vault: shown on one line, never turning the question around them.
    const bool confirmed =
        co_await confirmQm(context, l10n.actionCancel(), l10n.actionDelete(), l10n.deleteConfirm(outsideLine(label)));
    co_return confirmed;
}

} // namespace qm
