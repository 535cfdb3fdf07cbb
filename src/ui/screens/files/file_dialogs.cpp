#include "ui/screens/files/file_dialogs.h"

#include "core/language_detection.h"
#include "core/file_modes.h"
#include "ui/kit/file_kind_icons.h"
#include "ui/kit/format.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_text_field.h"
#include "ui/screens/files/files_glyphs.h"

#include <QGridLayout>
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

quint32 tickedMode(quint32 mode, quint32 bit, bool on) { return (on ? (mode | bit) : (mode & ~bit)) & 07777; }

std::optional<quint32> parseId(const QString& text)
{
    bool ok = false;
    const uint value = text.toUInt(&ok, 10);
    if (!ok || text.isEmpty()) {
        return std::nullopt;
    }
    return quint32(value);
}

bool dropSendEnabled(const std::vector<DroppedName>& files, const QSet<QString>& existing, bool overwrite)
{
    int conflicts = 0;
    for (const DroppedName& f : files) {
        conflicts += existing.contains(f.name) ? 1 : 0;
    }
    return !(conflicts > 0 && !overwrite && conflicts == static_cast<int>(files.size()));
}

namespace {

QmStyleRole titleRole()
{
    return [](const Qm& t) {
        QmTextStyle s = t.type.body();
        s.font.setPixelSize(17);
        s.font.setWeight(QFont::DemiBold);
        s.color = t.colors.ink;
        return s;
    };
}

QmStyleRole mutedSmall(int size = 11)
{
    return [size](const Qm& t) {
        QmTextStyle s = t.type.small();
        s.font.setPixelSize(size);
        s.color = t.colors.inkMuted;
        return s;
    };
}

QmStyleRole monoMuted()
{
    return [](const Qm& t) {
        QmTextStyle s = t.type.mono();
        s.font.setPixelSize(12);
        s.color = t.colors.inkMuted;
        return s;
    };
}

// The column of a dialog card, with the title on top.
QVBoxLayout* dialogColumn(QWidget* content, const QString& objectName, const QString& title, int titleLines = 2)
{
    content->setObjectName(objectName);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 22, 24, 20);
    column->setSpacing(0);
    column->addWidget(new QmClampedLabel(title, titleRole(), titleLines));
    column->addSpacing(14);
    return column;
}

// Cancel and the confirm button at the end of a dialog.
QmButton* dialogButtons(QVBoxLayout* column, QmRoute& route, const QString& confirm, const QString& confirmKey)
{
    const AppLocalizations& l10n = kitL10n(column->parentWidget());
    column->addSpacing(20);
    auto* footer = new QWidget();
    auto* buttons = new QmWrapLayout(footer, 8, Qt::AlignRight);
    auto* cancel = new QmButton(l10n.actionCancel(), QmButtonVariant::ghost);
    cancel->setObjectName(QStringLiteral("dialog-cancel"));
    cancel->setOnPressed([r = &route] { r->pop(); });
    auto* ok = new QmButton(confirm, QmButtonVariant::primary);
    ok->setObjectName(confirmKey);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    column->addWidget(footer);
    return ok;
}

// A vertical scroller over a column of rows, showing the card's own background.
QScrollArea* rowsScroller(QWidget* inner)
{
    auto* scroll = new QScrollArea();
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(inner);
    scroll->viewport()->setAutoFillBackground(false);
    inner->setAutoFillBackground(false);
    return scroll;
}

QmTextField* monoField(const QString& key, bool autofocus)
{
    auto* field = new QmTextField(true, autofocus);
    field->setObjectName(key);
    return field;
}

// --- new file name ---

struct FileNameState {
    QmTextField* name = nullptr;
    QmTextField* extension = nullptr;
    QmElidedLabel* language = nullptr;
    FileNameOptions options;

    QString full() const { return fullFileName(name->text(), extension->text()); }
    void refreshLanguage() const
    {
        const QString f = full();
        const QString last = f.isEmpty() ? QStringLiteral("f") : f.mid(f.lastIndexOf(QLatin1Char('/')) + 1);
        const QString shown = last.isEmpty() ? QStringLiteral("f") : last;
        language->setText(kitL10n(language).fileLanguageDetected(LanguageDetection::detect(shown).name));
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
                             .detail = LanguageDetection::detect(QStringLiteral("f.") + ext).name}});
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
        auto* dot = new QmElidedLabel(QStringLiteral("."), monoMuted());
        state->extension->setPrefix(dot);
        auto* pick = new QmIconButton(FilesGlyphs::expandMore(), l10n.fileExtensionPick());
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
        state->language = new QmElidedLabel(QString(), mutedSmall(12));
        state->language->setObjectName(QStringLiteral("file-language"));
        column->addWidget(state->language);
        state->refreshLanguage();
        if (state->options.helper) {
            column->addSpacing(6);
            column->addWidget(new QmWrappedLabel(*state->options.helper, mutedSmall()));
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
            FilesGlyphs::folder().paint(p, QRectF(r.left() + 10, r.center().y() - 8, 16, 16), t.colors.inkMuted);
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

} // namespace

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
        warning_ = new QmWrappedLabel(l10n.moveIntoItself(), mutedSmall());
        warning_->setObjectName(QStringLiteral("move-into-itself"));
        column->addWidget(warning_);
        confirm_ = dialogButtons(column, route, options.confirmLabel.value_or(l10n.moveHere()), QStringLiteral("move-here"));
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
        confirm_->setOnPressed(refused ? QmButton::Callback() : QmButton::Callback([this] { route_.pop(current_); }));
        parent_->setOnPressed(current_ == QLatin1String("/")
                                  ? QmIconButton::Callback()
                                  : QmIconButton::Callback([this] { navigate(SftpPaths::parent(current_)); }));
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
        std::exception_ptr failure;
        std::vector<PaneSftpEntry> listed;
        try {
            listed = co_await browser->list(folder);
        } catch (...) {
            failure = std::current_exception();
        }
        // A closed dialog, or a listing that a newer navigation replaced, is dropped.
        if (!self || generation != generation_) {
            co_return;
        }
        if (failure) {
            setBody(new QmErrorState(l10n.errorTitle(), fileFailureText(failure), l10n.actionRetry(), [this] { load(); }));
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

// --- permissions ---

namespace {

struct PermissionsState {
    PaneSftpEntry entry;
    quint32 mode = 0644;
    bool recursive = false;
    QList<QPair<quint32, QmCheckbox*>> boxes;
    QmTextField* octal = nullptr;
    QmElidedLabel* preview = nullptr;

    void follow() const
    {
        for (const auto& [bit, box] : boxes) {
            box->setValue((mode & bit) != 0);
        }
        preview->setText(FileModes::modeText(mode, entry.isDirectory, entry.isLink));
    }
};

const QmInputFormatter& octalDigits()
{
    static const QmInputFormatter format = [](const QmTextValue& before, const QmTextValue& after) {
        QString kept;
        for (const QChar ch : after.text) {
            if (ch >= u'0' && ch <= u'7') {
                kept.append(ch);
            }
        }
        if (kept.size() > 4) {
            return before;
        }
        if (kept == after.text) {
            return after;
        }
        return QmTextValue{kept, static_cast<int>(kept.size()), static_cast<int>(kept.size())};
    };
    return format;
}

QWidget* centred(QWidget* child)
{
    auto* cell = new QWidget();
    // The box keeps its full height: a grid row never squeezes it.
    cell->setMinimumHeight(std::max(child->sizeHint().height(), child->minimumSizeHint().height()) + 4);
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    row->addWidget(child);
    row->addStretch(1);
    return cell;
}

} // namespace

QCoro::Task<std::optional<PermissionsChoice>> showPermissionsDialog(QWidget* context, PaneSftpEntry entry)
{
    auto state = std::make_shared<PermissionsState>();
    state->entry = entry;
    state->mode = entry.mode.value_or(0644) & 07777;
    const QmRouteBuilder builder = [state](QmRoute& route) {
        auto* content = new QWidget();
        const AppLocalizations& l10n = kitL10n(route.parentWidget());
        QVBoxLayout* column = dialogColumn(content, QStringLiteral("perm-dialog"), l10n.permTitle(state->entry.name));
        auto* grid = new QGridLayout();
        grid->setHorizontalSpacing(8);
        grid->setVerticalSpacing(8);
        grid->setColumnStretch(0, 2);
        for (int c = 1; c <= 3; ++c) {
            grid->setColumnStretch(c, 1);
        }
        const QStringList heads{l10n.permRead(), l10n.permWrite(), l10n.permExecute()};
        for (int c = 0; c < 3; ++c) {
            auto* head = new QmElidedLabel(heads[c], mutedSmall(12));
            grid->addWidget(centred(head), 0, c + 1);
        }
        const QList<QPair<QString, QString>> rows{{l10n.permUser(), "u"}, {l10n.permGroup(), "g"}, {l10n.permOthers(), "o"}};
        const QStringList letters{"r", "w", "x"};
        for (int r = 0; r < 3; ++r) {
            grid->addWidget(new QmElidedLabel(rows[r].first, QmStyleRole([](const Qm& t) { return t.type.body(); })), r + 1, 0);
            for (int c = 0; c < 3; ++c) {
                const quint32 bit = quint32(04 >> c) << (3 * (2 - r));
                auto* box = new QmCheckbox((state->mode & bit) != 0);
                box->setObjectName(QStringLiteral("perm-%1-%2").arg(rows[r].second, letters[c]));
                box->setAccessibleName(rows[r].first + QLatin1Char(' ') + heads[c]);
                box->setOnChanged([state, bit](bool on) {
                    state->mode = tickedMode(state->mode, bit, on);
                    if (state->octal->text() != FileModes::octalText(state->mode)) {
                        state->octal->controller()->setText(FileModes::octalText(state->mode));
                    }
                    state->follow();
                });
                state->boxes.append({bit, box});
                grid->addWidget(centred(box), r + 1, c + 1);
            }
        }
        column->addLayout(grid);
        column->addSpacing(12);
        auto* octalRow = new QHBoxLayout();
        octalRow->setSpacing(10);
        octalRow->addWidget(new QmElidedLabel(l10n.permOctal(), QmStyleRole([](const Qm& t) { return t.type.body(); })));
        state->octal = monoField(QStringLiteral("perm-octal"), false);
        state->octal->setAccessibleName(l10n.permOctal());
        state->octal->setFixedWidth(88);
        state->octal->setKeyboardType(QmKeyboardType::number);
        state->octal->setInputFormatters({octalDigits()});
        state->octal->controller()->setText(FileModes::octalText(state->mode));
        state->octal->setOnChanged([state](const QString& text) {
            if (const std::optional<quint32> parsed = FileModes::parseOctalMode(text)) {
                state->mode = *parsed & 07777;
                state->follow();
            }
        });
        octalRow->addWidget(state->octal);
        state->preview = new QmElidedLabel(QString(), monoMuted());
        state->preview->setObjectName(QStringLiteral("perm-preview"));
        octalRow->addWidget(state->preview, 1);
        column->addLayout(octalRow);
        if (state->entry.isDirectory) {
            column->addSpacing(10);
            auto* recursive = new QmCheckbox(false, [state](bool on) { state->recursive = on; }, l10n.filesRecursive());
            recursive->setObjectName(QStringLiteral("perm-recursive"));
            recursive->setOnChanged([state, recursive](bool on) {
                state->recursive = on;
                recursive->setValue(on);
            });
            column->addWidget(recursive);
        }
        state->follow();
        QmButton* apply = dialogButtons(column, route, l10n.permApply(), QStringLiteral("perm-apply"));
        apply->setOnPressed([state, r = &route] { r->pop(PermissionsChoice{state->mode, state->recursive}); });
        return content;
    };
    const QmDialogOptions dialog{.dismissible = true, .maxWidth = 440};
    auto shown = showQmDialog<PermissionsChoice>(context, builder, dialog);
    const std::optional<PermissionsChoice> answer = co_await shown;
    co_return answer;
}

QCoro::Task<std::optional<OwnerChoice>> showOwnerDialog(QWidget* context, PaneSftpEntry entry)
{
    const QmRouteBuilder builder = [entry](QmRoute& route) {
        auto* content = new QWidget();
        const AppLocalizations& l10n = kitL10n(route.parentWidget());
        QVBoxLayout* column = dialogColumn(content, QStringLiteral("owner-dialog"), l10n.ownerTitle(entry.name));
        auto* row = new QHBoxLayout();
        row->setSpacing(10);
        const auto idField = [&](const QString& key, const QString& label, const std::optional<quint32>& id) {
            auto* field = monoField(key, key == QLatin1String("owner-uid"));
            field->setLabel(label);
            field->setAccessibleName(label);
            field->setKeyboardType(QmKeyboardType::number);
            field->setInputFormatters(digitsOnly());
            field->controller()->setText(id ? QString::number(*id) : QString());
            row->addWidget(field, 1);
            return field;
        };
        QmTextField* uid = idField(QStringLiteral("owner-uid"), l10n.ownerUid(), entry.owner);
        QmTextField* gid = idField(QStringLiteral("owner-gid"), l10n.ownerGid(), entry.group);
        column->addLayout(row);
        column->addSpacing(8);
        column->addWidget(new QmWrappedLabel(l10n.ownerHint(), mutedSmall()));
        auto recursive = std::make_shared<bool>(false);
        if (entry.isDirectory) {
            column->addSpacing(10);
            auto* box = new QmCheckbox(false, {}, l10n.filesRecursive());
            box->setObjectName(QStringLiteral("owner-recursive"));
            box->setOnChanged([recursive, box](bool on) {
                *recursive = on;
                box->setValue(on);
            });
            column->addWidget(box);
        }
        QmButton* apply = dialogButtons(column, route, l10n.permApply(), QStringLiteral("owner-apply"));
        apply->setOnPressed([uid, gid, recursive, r = &route] {
            r->pop(OwnerChoice{parseId(uid->text()), parseId(gid->text()), *recursive});
        });
        return content;
    };
    const QmDialogOptions dialog{.dismissible = true, .maxWidth = 400};
    auto shown = showQmDialog<OwnerChoice>(context, builder, dialog);
    const std::optional<OwnerChoice> answer = co_await shown;
    co_return answer;
}

// --- drop ---

namespace {

// One dropped file: its kind, its name, "exists" when it clashes, and its size.
class DropRow : public QWidget {
public:
    DropRow(const DroppedName& file, bool exists, QWidget* parent) : QWidget(parent), file_(file), exists_(exists)
    {
        setObjectName(QStringLiteral("drop-row-") + file.name);
        setFixedHeight(28);
        setAccessibleName(file.name);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const Qm t = qm(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(10, 0, -10, 0);
        const FileKindInfo info = FileKinds::classify(false, false, std::nullopt, file_.name);
        paintFileKindGlyph(p, QRectF(r.left(), r.center().y() - 7, 14, 14), info.kind, false, false,
                           fileKindColor(info, t.colors));
        QFont mono = t.type.mono().font;
        mono.setPixelSize(12);
        const QString size = humanSize(static_cast<qint64>(file_.size));
        const QFontMetrics fm(mono);
        const double sizeWidth = fm.horizontalAdvance(size);
        double right = r.right() - sizeWidth;
        p.setFont(mono);
        p.setPen(t.colors.inkMuted);
        p.drawText(QRectF(right, r.top(), sizeWidth, r.height()), Qt::AlignRight | Qt::AlignVCenter, size);
        if (exists_) {
            QFont small = t.type.small().font;
            small.setPixelSize(11);
            const QString word = kitL10n(this).dropExists();
            const double w = QFontMetrics(small).horizontalAdvance(word);
            right -= w + 10;
            p.setFont(small);
            p.drawText(QRectF(right, r.top(), w, r.height()), Qt::AlignRight | Qt::AlignVCenter, word);
        }
        p.setFont(mono);
        p.setPen(t.colors.ink);
        const QRectF name(r.left() + 22, r.top(), std::max(0.0, right - 10 - r.left() - 22), r.height());
        p.drawText(name, Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(file_.name, Qt::ElideRight, static_cast<int>(name.width())));
    }

private:
    DroppedName file_;
    bool exists_;
};

} // namespace

QCoro::Task<std::optional<DropChoice>> showDropConfirmDialog(QWidget* context, QString destination, QSet<QString> existing,
                                                             std::vector<DroppedName> files)
{
    const QmRouteBuilder builder = [=](QmRoute& route) {
        auto* content = new QWidget();
        const AppLocalizations& l10n = kitL10n(route.parentWidget());
        int conflicts = 0;
        quint64 total = 0;
        for (const DroppedName& f : files) {
            conflicts += existing.contains(f.name) ? 1 : 0;
            total += f.size;
        }
        QVBoxLayout* column = dialogColumn(content, QStringLiteral("drop-confirm"),
                                           l10n.dropConfirmTitle(static_cast<qint64>(files.size()), humanSize(static_cast<qint64>(total))));
        auto* where = new QmClampedLabel(destination, monoMuted(), 2);
        where->setObjectName(QStringLiteral("drop-destination"));
        column->addWidget(where);
        column->addSpacing(10);
        auto* inner = new QWidget();
        auto* rows = new QVBoxLayout(inner);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        for (const DroppedName& f : files) {
            rows->addWidget(new DropRow(f, existing.contains(f.name), inner));
        }
        QScrollArea* scroll = rowsScroller(inner);
        scroll->setObjectName(QStringLiteral("drop-list"));
        scroll->setFixedHeight(std::min(180, 28 * static_cast<int>(files.size()) + 4));
        column->addWidget(scroll);
        column->addSpacing(12);
        auto overwrite = std::make_shared<bool>(false);
        auto* toggle = new QmSwitch(false, {}, l10n.dropOverwrite(),
                                    conflicts > 0 ? l10n.dropOverwriteCount(conflicts) : l10n.dropOverwriteNone());
        toggle->setObjectName(QStringLiteral("drop-overwrite"));
        column->addWidget(toggle);
        QmButton* send = dialogButtons(column, route, l10n.dropSend(), QStringLiteral("drop-send"));
        const auto refresh = [=, r = &route] {
            toggle->setValue(*overwrite);
            send->setOnPressed(dropSendEnabled(files, existing, *overwrite)
                                   ? QmButton::Callback([r, overwrite] { r->pop(DropChoice{*overwrite}); })
                                   : QmButton::Callback());
        };
        toggle->setOnChanged([overwrite, refresh](bool on) {
            *overwrite = on;
            refresh();
        });
        refresh();
        return content;
    };
    const QmDialogOptions dialog{.dismissible = true, .maxWidth = 460};
    auto shown = showQmDialog<DropChoice>(context, builder, dialog);
    const std::optional<DropChoice> answer = co_await shown;
    co_return answer;
}

} // namespace qm
