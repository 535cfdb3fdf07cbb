#pragma once

// What the library's sections share: where they show an inspector or an editor (ParcPanel, handed
// down by the library screen), the frame of a section (toolbar above a body that is either a
// list or an empty state), and the vault reads they rebuild from.

#include "core/contracts/vault_repository.h"
#include "core/observable.h"
#include "providers/provider.h"
#include "ui/state/providers.h"
#include "ui/kit/width_class.h"
#include "ui/kit/qm_route.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QHBoxLayout;
class QVBoxLayout;

namespace qm {

class QmButton;
class QmEditorFooter;
class QmElidedLabel;
class QmInspector;
class QmTextController;
class QmTextField;
class ParcToolbar;

// How a section shows the one view at the side: inline in the wide layout, in a side sheet or on
// a page otherwise. `show` takes ownership of the view; `close` takes the shown view away.
struct ParcPanel {
    WidthClass widthClass = WidthClass::wide;
    std::function<void(QWidget* view)> show;
    std::function<void()> close;

    bool wide() const { return widthClass == WidthClass::wide; }
    void showView(QWidget* view) const;
    void closeView() const;
};

class InspectorHost;
// The panel of a library screen's inspector host; `context` is a widget in the screen's window.
ParcPanel panelOf(std::shared_ptr<InspectorHost> host, QWidget* context);

// The vault's items of one kind, in vault order; empty while the vault is locked or absent.
template <typename T>
std::vector<std::shared_ptr<const T>> vaultItems(providers::ProviderContainer& ref)
{
    const auto vault = ref.read(vaultProvider);
    return vault ? vault->template allOf<T>() : std::vector<std::shared_ptr<const T>>{};
}

// A library section: a toolbar over a body; rebuilds from the vault on every change of its
// revision or status. Subclasses fill `rebuild`.
class ParcSectionView : public QWidget {
    Q_OBJECT
public:
    ParcSectionView(providers::ProviderContainer& ref, ParcPanel panel, QWidget* parent = nullptr);
    ~ParcSectionView() override;

    ParcToolbar* toolbar() const { return toolbar_; }
    QmTextController* filterController() const { return filterController_; }
    QString filterText() const { return filter_.trimmed(); }
    const ParcPanel& panel() const { return panel_; }
    // The screen's new way of showing views (after a change of width class); state is kept.
    void setPanel(ParcPanel panel)
    {
        panel_ = std::move(panel);
        rebuild();
    }
    // Rebuilds at once (tests, and after a change the vault does not announce).
    void refresh() { rebuild(); }

protected:
    virtual void rebuild() = 0;
    // Sets the toolbar up. A toolbar is built anew only when `key` changes (its actions or leading
    // control differ); otherwise the given widgets are dropped and only the summary and the
    // selection change, so the filter field keeps its focus while the user types.
    void applyToolbar(const QString& key, const QString& summary, QList<QWidget*> actions, QWidget* leading = nullptr,
                      int selectionCount = 0, bool canDelete = false);
    // The toolbar's selection group: "Delete" (offered only with `canDelete`) and "Deselect".
    virtual void deleteSelection() {}
    virtual void deselectAll() {}
    // Shows `body` below the toolbar, dropping the previous body unless it is the same widget.
    void setBody(QWidget* body);
    QWidget* body() const { return body_; }
    // Shows `view` in the panel, which takes it away again when the view says it is `closed`.
    template <typename View>
    void showClosable(View* view)
    {
        const ParcPanel panel = panel_;
        connect(view, &View::closed, view, [panel] { panel.closeView(); });
        panel_.showView(view);
    }
    // Starts following the vault; call at the end of the subclass's constructor.
    void follow();
    void followRevision(Observable<qint64>& revision);

    providers::ProviderContainer& ref_;
    ParcPanel panel_;
    QString filter_;

private:
    ParcToolbar* toolbar_ = nullptr;
    std::optional<QString> toolbarKey_;
    QmTextController* filterController_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QPointer<QWidget> body_;
    std::vector<Subscription> subscriptions_;
};

// The frame of the library's editors: a QmInspector whose footer holds Save, Cancel and (for a
// stored item) Delete, with "Unsaved changes" while dirty. Subclasses keep the item's fields and
// call `assemble` at the end of their constructor and whenever the title or body must change.
class ParcEditor : public QWidget {
    Q_OBJECT
public:
    explicit ParcEditor(QWidget* parent = nullptr);

    QmInspector* inspector() const { return inspector_; }
    QmEditorFooter* footer() const { return footer_; }
    bool isDirty() const { return dirty_; }

Q_SIGNALS:
    // Cancel or the close button: the editor asks to be taken away.
    void closed();

protected:
    virtual QString editorTitle() const = 0;
    virtual std::optional<QString> editorSubtitle() const { return std::nullopt; }
    virtual QWidget* buildBody() = 0;
    virtual QList<QWidget*> headerActions() { return {}; }
    virtual bool isNew() const = 0;
    virtual void save() = 0;
    virtual void cancel() = 0;
    virtual void remove() {}

    void assemble();
    // The first change: marks the editor dirty.
    void touch();
    void setClean();
    // A field's change callback that marks the editor dirty (while it exists).
    std::function<void(const QString&)> touchOnChange();
    // A new body for `buildBody`, with the column its fields stack in.
    static QWidget* newBody(QVBoxLayout*& column);
    // The name field over `text` (focused first in a new item's editor).
    QmTextField* newNameField(const QString& objectName, QmTextController* text, const QString& error, QWidget* parent);

    bool dirty_ = false;

private:
    void refreshFooter();

    QmInspector* inspector_ = nullptr;
    QWidget* footerHolder_ = nullptr;
    QmEditorFooter* footer_ = nullptr;
};

// The text of a port field as a port: an integer from 1 to 65535 after trimming, else none.
std::optional<int> parsePort(const QString& text);

// Awaits `task`; a failure becomes a toast over `context` (while it is shown). True on success.
QCoro::Task<bool> runReportingFailure(QWidget* context, QCoro::Task<> task);

// "Delete "<label>"? Irreversible." with Cancel and Delete; true when confirmed.
QCoro::Task<bool> confirmDeleteItem(QWidget* context, QString label);

} // namespace qm
