#include "ui/screens/common/name_dialogs.h"

#include "core/file_kinds.h"
#include "ui/kit/file_kind_icons.h"
#include "ui/kit/format.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_icons.h"
#include "ui/kit/qm_interactive.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_text_field.h"
#include "ui/kit/settled.h"
#include "ui/screens/common/dialog_card.h"
#include "ui/screens/common/file_failure_text.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qm {

QPair<QString, QString> splitFileName(const QString& name)
{
    const qsizetype s = name.lastIndexOf(QLatin1Char('/'));
    const qsizetype d = name.lastIndexOf(QLatin1Char('.'));
    if (d <= s + 1) {
        return {name, QString()};
    }
    return {name.left(d), name.mid(d + 1)};
}

bool isValidEntryName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

QString fullFileName(const QString& base, const QString& extension)
{
    const QString b = base.trimmed();
    QString e = extension.trimmed();
    while (e.startsWith(QLatin1Char('.'))) {
        e.remove(0, 1);
    }
    return e.isEmpty() ? b : b + QLatin1Char('.') + e;
}

int entryNameSelectionEnd(const QString& initial)
{
    // A leading dot is part of the name (.env.local is selected whole).
    const qsizetype dot = initial.lastIndexOf(QLatin1Char('.'));
    return dot <= 0 || initial.startsWith(QLatin1Char('.')) ? static_cast<int>(initial.size()) : static_cast<int>(dot);
}

const QStringList& fileExtensionChoices()
{
    static const QStringList list{"txt", "md",  "sh",  "py",  "js",   "ts",  "json", "yaml", "php",
                                  "html", "css", "dart", "sql", "conf", "env", "xml",  "ini",  "log"};
    return list;
}

bool moveDestinationRefused(const QString& destination, const QSet<QString>& selected)
{
    for (const QString& p : selected) {
        if (SftpPaths::isWithin(destination, p)) {
            return true;
        }
    }
    return false;
}

// --- new file name ---

namespace {

struct FileNameState {
    QmTextField* name = nullptr;
    QmTextField* extension = nullptr;
    QmElidedLabel* language = nullptr;
    FileNameOptions options;

    QString full() const { return fullFileName(name->text(), extension->text()); }
    void refreshLanguage() const
    {
        if (language == nullptr) {
            return;
        }
        const QString f = full();
        const QString last = f.isEmpty() ? QStringLiteral("f") : f.mid(f.lastIndexOf(QLatin1Char('/')) + 1);
        const QString shown = last.isEmpty() ? QStringLiteral("f") : last;
        language->setText(kitL10n(language).fileLanguageDetected(languageName(kitL10n(language), options.languages->detect(shown))));
    }
    void clearError() const
    {
        name->setError(QString());
        refreshLanguage();
    }
    void submit(QmRoute& route) const
    {
        const QString v = full();
        const QString checked = options.allowPath ? v.mid(v.lastIndexOf(QLatin1Char('/')) + 1) : v;
        if (isValidEntryName(checked) && !extension->text().contains(QLatin1Char('/'))) {
            route.pop(v);
            return;
        }
        name->setError(kitL10n(name).filesInvalidName());
    }
};

QCoro::Task<void> pickExtension(QPointer<QmIconButton> button, std::shared_ptr<FileNameState> state)
{
    QmMenuItems<QString> items;
    for (const QString& ext : fileExtensionChoices()) {
        items.append(QmMenuItem<QString>{
            ext, QmMenuEntry{.label = QLatin1Char('.') + ext,
                             .detail = state->options.languages
                                           ? languageName(kitL10n(button), state->options.languages->detect(QStringLiteral("f.") + ext))
                                           : QString()}});
    }
    items.append(QmMenuItem<QString>{QString(), QmMenuEntry{.label = kitL10n(button).fileExtensionNone()}});
    const QPoint at = button->mapToGlobal(QPoint(0, button->height()));
    const std::optional<QString> picked = co_await showQmMenu<QString>(button, items, at);
    if (!picked || !button) {
        co_return;
    }
    state->extension->controller()->setText(*picked);
    state->clearError();
}

} // namespace

QCoro::Task<std::optional<QString>> askFileName(QWidget* context, QString title, FileNameOptions options)
{
    auto state = std::make_shared<FileNameState>();
    state->options = options;
    const QmRouteBuilder builder = [state, title](QmRoute& route) {
        auto* content = new QWidget();
        const AppLocalizations& l10n = kitL10n(route.parentWidget());
        QVBoxLayout* column = dialogColumn(content, QStringLiteral("file-name-dialog"), title);
        const auto [base, ext] = splitFileName(state->options.initial);
        auto* row = new QHBoxLayout();
        row->setSpacing(8);
        state->name = monoField(QStringLiteral("file-name"), true);
        state->name->setLabel(l10n.fileNameLabel());
        state->name->setAccessibleName(l10n.fileNameLabel());
        state->name->controller()->setValue({base, 0, static_cast<int>(base.size())});
        state->extension = monoField(QStringLiteral("file-extension"), false);
        state->extension->setLabel(l10n.fileExtensionLabel());
        state->extension->setAccessibleName(l10n.fileExtensionLabel());
        state->extension->setHint(l10n.fileExtensionNone());
        state->extension->controller()->setText(ext);
        state->extension->setFixedWidth(140);
        auto* dot = new QmElidedLabel(QStringLiteral("."), dialogMonoMutedRole());
        state->extension->setPrefix(dot);
        auto* pick = new QmIconButton(QmIcons::chevronDown(), l10n.fileExtensionPick());
        pick->setObjectName(QStringLiteral("file-extension-pick"));
        pick->setSize(24);
        pick->setOnPressed([pick, state] { pickExtension(QPointer<QmIconButton>(pick), state); });
        state->extension->setSuffix(pick);
        for (QmTextField* field : {state->name, state->extension}) {
            field->setOnChanged([state](const QString&) { state->clearError(); });
            field->setOnSubmitted([state, r = &route](const QString&) { state->submit(*r); });
        }
        row->addWidget(state->name, 1);
        row->addWidget(state->extension);
        column->addLayout(row);
        column->addSpacing(8);
        if (state->options.languages) {
            state->language = new QmElidedLabel(QString(), dialogMutedRole(12));
            state->language->setObjectName(QStringLiteral("file-language"));
            column->addWidget(state->language);
            state->refreshLanguage();
        }
        if (state->options.helper) {
            column->addSpacing(6);
            column->addWidget(new QmWrappedLabel(*state->options.helper, dialogMutedRole()));
        }
        QmButton* ok = dialogButtons(column, route,
                                     state->options.confirmLabel.isEmpty() ? l10n.actionDone() : state->options.confirmLabel,
                                     QStringLiteral("file-name-ok"));
        ok->setOnPressed([state, r = &route] { state->submit(*r); });
        return content;
    };
    const QmDialogOptions dialog{.dismissible = true, .maxWidth = 440};
    auto shown = showQmDialog<QString>(context, builder, dialog);
    const std::optional<QString> answer = co_await shown;
    co_return answer;
}

QCoro::Task<std::optional<QString>> askEntryName(QWidget* context, QString title, QString initial)
{
    const QmRouteBuilder builder = [title, initial](QmRoute& route) {
        auto* content = new QWidget();
        const AppLocalizations& l10n = kitL10n(route.parentWidget());
        QVBoxLayout* column = dialogColumn(content, QStringLiteral("entry-name-dialog"), title);
        auto* field = monoField(QStringLiteral("entry-name"), true);
        field->setAccessibleName(title);
        field->controller()->setValue({initial, 0, entryNameSelectionEnd(initial)});
        const auto submit = [field, r = &route] {
            const QString name = field->text().trimmed();
            if (isValidEntryName(name)) {
                r->pop(name);
            } else {
                field->setError(kitL10n(field).filesInvalidName());
            }
        };
        field->setOnChanged([field](const QString&) {
            if (field->hasError()) {
                field->setError(QString());
            }
        });
        field->setOnSubmitted([submit](const QString&) { submit(); });
        column->addWidget(field);
        QmButton* ok = dialogButtons(column, route, l10n.actionDone(), QStringLiteral("entry-name-ok"));
        ok->setOnPressed(submit);
        return content;
    };
    const QmDialogOptions dialog{.dismissible = true, .maxWidth = 380};
    auto shown = showQmDialog<QString>(context, builder, dialog);
    const std::optional<QString> answer = co_await shown;
    co_return answer;
}

// --- move ---

namespace {

// One folder of the move dialog: icon, name and a chevron.
class MoveFolderRow : public QmInteractive {
public:
    MoveFolderRow(const QString& name, QWidget* parent) : QmInteractive(parent), name_(name)
    {
        setObjectName(QStringLiteral("move-dir-") + name);
        setSemanticLabel(name);
        setIsButton(true);
        setFixedHeight(32);
        setBuilder([this](QPainter& p, const QRectF& r, const QmInteractionState& s) {
            const Qm t = qm(this);
            if (s.hovered || s.focused) {
                p.fillRect(r, t.colors.hover());
            }
            p.setRenderHint(QPainter::Antialiasing);
            paintFileKindGlyph(p, QRectF(r.left() + 10, r.center().y() - 8, 16, 16), FileKind::folder, false, false,
                               t.colors.inkMuted);
            QFont f = t.type.mono().font;
            f.setPixelSize(12);
            p.setFont(f);
            p.setPen(t.colors.ink);
            const QRectF text(r.left() + 34, r.top(), std::max(0.0, r.width() - 34 - 28), r.height());
            p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                       QFontMetrics(f).elidedText(name_, Qt::ElideRight, static_cast<int>(text.width())));
            QmIcons::chevronRight().paint(p, QRectF(r.right() - 22, r.center().y() - 7, 14, 14), t.colors.inkMuted);
        });
    }

private:
    QString name_;
};

class MoveDialog : public QWidget {
public:
    MoveDialog(QmRoute& route, std::shared_ptr<PaneSftpBrowser> browser, int count, QSet<QString> selected,
               QString start, MoveDialogOptions options)
        : route_(route), browser_(std::move(browser)), selected_(std::move(selected)), current_(std::move(start))
    {
        const AppLocalizations& l10n = kitL10n(route.parentWidget());
        QVBoxLayout* column =
            dialogColumn(this, QStringLiteral("move-dialog"), options.title.value_or(l10n.moveTitle(count)));
        auto* row = new QHBoxLayout();
        row->setSpacing(8);
        parent_ = new QmIconButton(QmIcons::arrowUp(), l10n.sftpParent());
        parent_->setObjectName(QStringLiteral("move-parent"));
        row->addWidget(parent_, 0, Qt::AlignBottom);
        field_ = monoField(QStringLiteral("move-path"), false);
        field_->setLabel(l10n.moveDestination());
        field_->setAccessibleName(l10n.moveDestination());
        field_->controller()->setText(current_);
        field_->setOnSubmitted([this](const QString& text) { navigate(text); });
        row->addWidget(field_, 1);
        column->addLayout(row);
        column->addSpacing(10);
        area_ = new QWidget();
        area_->setObjectName(QStringLiteral("move-list"));
        area_->setFixedHeight(220);
        areaLayout_ = new QVBoxLayout(area_);
        areaLayout_->setContentsMargins(1, 1, 1, 1);
        column->addWidget(area_);
        column->addSpacing(6);
        warning_ = new QmWrappedLabel(l10n.moveIntoItself(), dialogMutedRole());
        warning_->setObjectName(QStringLiteral("move-into-itself"));
        column->addWidget(warning_);
        confirm_ = dialogButtons(column, route, options.confirmLabel.value_or(l10n.moveHere()), QStringLiteral("move-here"));
        // Kept for the dialog's life: refresh() greys them out where the folder rules them out.
        confirm_->setOnPressed([this] { route_.pop(current_); });
        parent_->setOnPressed([this] { navigate(SftpPaths::parent(current_)); });
        load();
    }

    QString current() const { return current_; }

    void navigate(const QString& path)
    {
        current_ = SftpPaths::normalize(path);
        field_->controller()->setText(current_);
        load();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The border around the folder list.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(qm(this).colors.line, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(area_->geometry()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }

private:
    void refresh()
    {
        const bool refused = moveDestinationRefused(current_, selected_);
        warning_->setVisible(refused);
        confirm_->setSurfaceEnabled(!refused);
        parent_->setSurfaceEnabled(current_ != QLatin1String("/"));
    }

    void setBody(QWidget* body)
    {
        if (body_) {
            body_->hide();
            body_->deleteLater();
        }
        body_ = body;
        areaLayout_->addWidget(body_);
        refresh();
    }

    QCoro::Task<void> load()
    {
        const AppLocalizations& l10n = kitL10n(this);
        const quint64 generation = ++generation_;
        setBody(new QmSkeletonRows(5, l10n.loading()));
        const QPointer<MoveDialog> self(this);
        const std::shared_ptr<PaneSftpBrowser> browser = browser_;
        const QString folder = current_;
        std::vector<PaneSftpEntry> listed;
        bool failed = false;
        auto listing = browser->list(folder);
        // A closed dialog, or a listing that a newer navigation replaced, is dropped.
        auto settling = settle([self, generation] { return self && generation == self->generation_; }, std::move(listing),
                               [&listed](std::vector<PaneSftpEntry> got) { listed = std::move(got); },
                               [this, &l10n, &failed](const Failure& failure) {
                                   failed = true;
                                   setBody(new QmErrorState(l10n.errorTitle(), fileFailureText(failure.error()),
                                                            l10n.actionRetry(), [this] { load(); }));
                               });
        const bool current = co_await settling;
        if (!current || failed) {
            co_return;
        }
        std::vector<QString> folders;
        for (const PaneSftpEntry& e : listed) {
            if (e.isDirectory && !e.name.startsWith(QLatin1Char('.'))) {
                folders.push_back(e.name);
            }
        }
        if (folders.empty()) {
            setBody(new QmEmptyState({.title = l10n.sftpEmpty(), .compact = true}));
            co_return;
        }
        auto* inner = new QWidget();
        auto* rows = new QVBoxLayout(inner);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        for (const QString& name : folders) {
            auto* r = new MoveFolderRow(name, inner);
            r->setOnTap([this, name] { navigate(SftpPaths::join(current_, name)); });
            rows->addWidget(r);
        }
        rows->addStretch(1);
        setBody(rowsScroller(inner));
    }

    QmRoute& route_;
    std::shared_ptr<PaneSftpBrowser> browser_;
    QSet<QString> selected_;
    QString current_;
    quint64 generation_ = 0;
    QmIconButton* parent_ = nullptr;
    QmTextField* field_ = nullptr;
    QWidget* area_ = nullptr;
    QVBoxLayout* areaLayout_ = nullptr;
    QPointer<QWidget> body_;
    QmWrappedLabel* warning_ = nullptr;
    QmButton* confirm_ = nullptr;
};

} // namespace

QCoro::Task<std::optional<QString>> showMoveDialog(QWidget* context, std::shared_ptr<PaneSftpBrowser> browser, int count,
                                                   QSet<QString> selected, QString startPath, MoveDialogOptions options)
{
    const QmRouteBuilder builder = [=](QmRoute& route) -> QWidget* {
        return new MoveDialog(route, browser, count, selected, startPath, options);
    };
    const QmDialogOptions dialog{.dismissible = true, .maxWidth = 460};
    auto shown = showQmDialog<QString>(context, builder, dialog);
    const std::optional<QString> answer = co_await shown;
    co_return answer;
}

} // namespace qm
