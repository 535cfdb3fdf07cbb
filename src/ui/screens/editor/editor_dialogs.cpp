/*
 * Shows two modal dialogs and hands their answers back as coroutine results. Each asking function
 * wraps its form in a route builder and awaits showQmDialog; the form ends the wait by popping its
 * route, with a QString inside std::any as the answer or with nothing for a cancel. The name form
 * checks its text on each change and again on submit. The folder form lists folders
 * asynchronously, so it has to cope with late answers and with being closed meanwhile.
 */
#include "ui/screens/editor/editor_dialogs.h"

#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_route.h"
#include "ui/kit/qm_text_field.h"
#include "ui/screens/editor/editor_servers_panel.h"
#include "ui/kit/qm_interactive.h"
#include "ui/kit/qm_icons.h"
#include "ui/screens/editor/editor_icons.h"
#include "ui/screens/editor/editor_rows.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qm {

bool editorNameValid(const QString& text, bool allowPaths)
{
    // With allowPaths, " /etc/hosts " is checked as "hosts", while "/etc/" leaves an empty name
    // and fails. Without a slash lastIndexOf gives -1, so mid(0) keeps the whole text. Without
    // allowPaths, "a/b" is refused by the slash test below.
    QString name = text.trimmed();
    if (allowPaths) {
        name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    }
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/'));
}

namespace {

// The text lives in controller_; check() and submit() both read it from there rather than from the
// callbacks' argument.
class NameForm : public QWidget {
public:
    NameForm(const EditorNameRequest& request, QWidget* parent) : QWidget(parent), allowPaths_(request.allowPaths)
    {
        const AppLocalizations& l = kitL10n(parent);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(20, 20, 20, 16);
        layout->setSpacing(12);
        auto* heading = new QmWrappedLabel(request.title, [](const Qm& t) { return t.type.title(); }, this);
        layout->addWidget(heading);
        controller_ = new QmTextController(request.initial, this);
        field_ = new QmTextField(false, true, this);
        field_->setObjectName(QStringLiteral("editor-name"));
        field_->setController(controller_);
        field_->setFieldEnabled(true);
        field_->setMaxLines(1);
        field_->setTextCapitalization(QmTextCapitalization::none);
        if (request.helper) {
            field_->setNote(*request.helper);
        }
        field_->setOnChanged([this](const QString&) { check(); });
        field_->setOnSubmitted([this](const QString&) { submit(); });
        field_->editor()->setAccessibleName(request.title);
        layout->addWidget(field_);
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        buttons->addStretch(1);
        auto* cancel = new QmButton(l.actionCancel(), QmButtonVariant::ghost, this);
        cancel->setObjectName(QStringLiteral("editor-name-cancel"));
        cancel->setOnPressed([this] { QmRoute::popFrom(this); });
        confirm_ = new QmButton(request.confirm.value_or(l.actionSave()), QmButtonVariant::primary, this);
        confirm_->setObjectName(QStringLiteral("editor-name-confirm"));
        buttons->addWidget(cancel);
        buttons->addWidget(confirm_);
        layout->addLayout(buttons);
        // Runs last because it needs confirm_, and runs once here because the initial text may be
        // invalid before anything is typed.
        check();
    }

private:
    void check()
    {
        const bool valid = editorNameValid(controller_->text(), allowPaths_);
        // An empty callback leaves the button with nothing to run while the name is invalid.
        confirm_->setOnPressed(valid ? QmButton::Callback([this] { submit(); }) : QmButton::Callback());
    }
    void submit()
    {
        // The field's submit calls this without going through the button, so the name is checked
        // again; an invalid one leaves the dialog open.
        if (editorNameValid(controller_->text(), allowPaths_)) {
            // Returns the whole trimmed text, not just the checked component: " src/a.txt " gives
            // "src/a.txt" when paths are allowed.
            QmRoute::popFrom(this, std::any(controller_->text().trimmed()));
        }
    }

    bool allowPaths_;
    QmTextController* controller_ = nullptr;
    QmTextField* field_ = nullptr;
    QmButton* confirm_ = nullptr;
};

// Walks the folders of a browser: the current folder's path, its parent and its subfolders.
class FolderForm : public QWidget {
public:
    FolderForm(std::shared_ptr<PaneSftpBrowser> browser, QString start, const QString& title, const QString& confirm,
               QWidget* parent)
        : QWidget(parent), browser_(std::move(browser))
    {
        const AppLocalizations& l = kitL10n(parent);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 20, 0, 16);
        layout->setSpacing(8);
        auto* heading = new QmWrappedLabel(title, [](const Qm& t) { return t.type.title(); }, this);
        heading->setContentsMargins(20, 0, 20, 0);
        layout->addWidget(heading);
        path_ = new QmElidedLabel(QString(), [](const Qm& t) { return t.type.monoSmall(); }, this);
        path_->setContentsMargins(20, 0, 20, 0);
        path_->setObjectName(QStringLiteral("editor-folder-path"));
        layout->addWidget(path_);
        auto* scroll = new QScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setMinimumHeight(240);
        auto* list = new QWidget(scroll);
        rows_ = new QVBoxLayout(list);
        rows_->setContentsMargins(0, 0, 0, 0);
        rows_->setSpacing(0);
        scroll->setWidget(list);
        layout->addWidget(scroll, 1);
        auto* buttons = new QHBoxLayout;
        buttons->setContentsMargins(20, 0, 20, 0);
        buttons->setSpacing(8);
        buttons->addStretch(1);
        auto* cancel = new QmButton(l.actionCancel(), QmButtonVariant::ghost, this);
        cancel->setObjectName(QStringLiteral("editor-folder-cancel"));
        cancel->setOnPressed([this] { QmRoute::popFrom(this); });
        auto* ok = new QmButton(confirm, QmButtonVariant::primary, this);
        ok->setObjectName(QStringLiteral("editor-folder-confirm"));
        // Answers with the folder on display, even if its listing is still running or has failed.
        ok->setOnPressed([this] { QmRoute::popFrom(this, std::any(folder_)); });
        buttons->addWidget(cancel);
        buttons->addWidget(ok);
        layout->addLayout(buttons);
        // Comes last because it writes to path_ and starts a listing that fills rows_.
        show(SftpPaths::normalize(start));
    }

private:
    // Hides QWidget::show() inside this class, so a plain show() call here would not compile.
    // folder_ is set before list() starts, since list() compares against it. The task is not
    // awaited: it runs on by itself.
    void show(QString folder)
    {
        folder_ = folder;
        path_->setText(folder);
        list(folder);
    }
    // Takes the folder by value so that the coroutine owns its copy: the row whose tap started it
    // may be gone before the listing arrives.
    QCoro::Task<> list(QString folder)
    {
        QPointer<FolderForm> self = this;
        std::vector<PaneSftpEntry> entries;
        try {
            // This local reference keeps the browser alive during the wait, even if the form is
            // deleted.
            std::shared_ptr<PaneSftpBrowser> browser = browser_;
            entries = co_await browser->list(folder);
        } catch (...) {
            // An unreadable folder lists nothing; its parent stays reachable.
        }
        // The form is tested first, as folder_ can't be read once it is gone. The second test
        // drops late answers: if the user opens /a and then /b, the listing of /a finds folder_ at
        // /b and stops.
        if (!self || folder != folder_) {
            co_return;
        }
        // Cleared only now, so the previous rows stay visible and usable until the new listing is
        // accepted.
        clearEditorRows(rows_);
        if (folder != QLatin1String("/")) {
            auto* up = editorSourceRow(this, QStringLiteral("editor-folder-up"), QmIcons::arrowUp(), QStringLiteral(".."),
                                       SftpPaths::parent(folder));
            up->setOnTap([this, folder] { show(SftpPaths::parent(folder)); });
            rows_->addWidget(up);
        }
        for (const PaneSftpEntry& entry : entries) {
            // Skips files and names with a leading dot, which covers hidden folders as well as "."
            // and ".." entries.
            if (!entry.isDirectory || entry.name.startsWith(QLatin1Char('.'))) {
                continue;
            }
            auto* row = editorSourceRow(this, QStringLiteral("editor-folder-") + entry.path, EditorIcons::folder(),
                                        entry.name, QString());
            // The tap outlives this coroutine's entries, so it captures a copy of the path and not
            // the entry.
            const QString path = entry.path;
            row->setOnTap([this, path] { show(path); });
            rows_->addWidget(row);
        }
        rows_->addStretch(1);
    }

    std::shared_ptr<PaneSftpBrowser> browser_;
    QString folder_;
    QmElidedLabel* path_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
};

} // namespace

QCoro::Task<std::optional<QString>> askEditorName(QWidget* context, EditorNameRequest request)
{
    // Captures the request by value, so the builder does not depend on this function's parameter.
    // The route is the form's parent.
    QmRouteBuilder builder = [request](QmRoute& route) -> QWidget* { return new NameForm(request, &route); };
    QmDialogOptions options;
    options.maxWidth = 420;
    std::optional<QString> name = co_await showQmDialog<QString>(context, builder, options);
    co_return name;
}

QCoro::Task<std::optional<QString>> pickEditorFolder(QWidget* context, std::shared_ptr<PaneSftpBrowser> browser,
                                                     QString start, QString title, QString confirm)
{
    // The copied shared_ptr keeps the browser alive for the form. Nothing here disposes of it:
    // that stays with the caller.
    QmRouteBuilder builder = [browser, start, title, confirm](QmRoute& route) -> QWidget* {
        return new FolderForm(browser, start, title, confirm, &route);
    };
    QmDialogOptions options;
    options.maxWidth = 480;
    std::optional<QString> folder = co_await showQmDialog<QString>(context, builder, options);
    co_return folder;
}

} // namespace qm
