/*
 * Shows three dialogs, for a file's permissions, for its owner and group, and for sending dropped
 * files, and returns the user's choice without changing a file itself. They share one course: a
 * builder fills the dialog route, showQmDialog() shows it, and the confirm button pops the choice
 * that the coroutine then returns; a dialog closed without a choice gives none. The button and
 * field handlers run after the builder has returned, so what they share sits behind a shared_ptr
 * or is captured by value. Small free functions hold the rules for mode bits, ids and the send
 * button.
 */
#include "ui/screens/files/file_dialogs.h"
#include "ui/kit/outside_text.h"

#include "core/file_modes.h"
#include "ui/kit/file_kind_icons.h"
#include "ui/kit/format.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_text_field.h"
#include "ui/screens/common/dialog_card.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qm {

// Sets or clears one bit and leaves the other permission bits alone: 0644 with 0100 on gives 0744,
// and 04755 with 0001 off gives 04754. The mask drops bits above the twelve mode bits, such as the
// file type.
quint32 tickedMode(quint32 mode, quint32 bit, bool on) { return (on ? (mode | bit) : (mode & ~bit)) & 07777; }

// Base 10 is fixed, so "010" is 10 and not an octal 8. An empty text, one that is no number, or
// one above 4294967295 gives none.
std::optional<quint32> parseId(const QString& text)
{
    bool ok = false;
    const uint value = text.toUInt(&ok, 10);
    if (!ok || text.isEmpty()) {
        return std::nullopt;
    }
    return quint32(value);
}

// False in one case: the files all exist already and may not be overwritten. With 2 of 3 existing
// the button stays on; with 3 of 3 it needs the overwrite switch. The conflicts > 0 test keeps an
// empty list from counting as "all exist", since 0 equals 0.
bool dropSendEnabled(const std::vector<DroppedName>& files, const QSet<QString>& existing, bool overwrite)
{
    int conflicts = 0;
    for (const DroppedName& f : files) {
        conflicts += existing.contains(f.name) ? 1 : 0;
    }
    return !(conflicts > 0 && !overwrite && conflicts == static_cast<int>(files.size()));
}


// --- permissions ---

namespace {

// What the handlers of the permissions dialog share. mode is the value that counts; boxes, octal
// and preview are views of it, and their pointers do not own the widgets. octal and preview stay
// null until the builder has made them.
struct PermissionsState {
    PaneSftpEntry entry;
    quint32 mode = 0644;
    bool recursive = false;
    QList<QPair<quint32, QmCheckbox*>> boxes;
    QmTextField* octal = nullptr;
    QmElidedLabel* preview = nullptr;

    // Brings the ticks and the preview in line with mode. The octal field is left out, because
    // this also runs while the user types in it. Needs preview to be set.
    void follow() const
    {
        for (const auto& [bit, box] : boxes) {
            box->setValue((mode & bit) != 0);
        }
        preview->setText(FileModes::modeText(mode, entry.isDirectory, entry.isLink));
    }
};

// Input filter for the octal field: other characters are dropped, so a pasted "rw-0644" becomes
// "0644" with the caret at the end.
const QmInputFormatter& octalDigits()
{
    static const QmInputFormatter format = [](const QmTextValue& before, const QmTextValue& after) {
        QString kept;
        for (const QChar ch : after.text) {
            if (ch >= u'0' && ch <= u'7') {
                kept.append(ch);
            }
        }
        // Counted after the filtering. A fifth digit refuses the whole edit and keeps the old
        // text, rather than cutting the new one short.
        if (kept.size() > 4) {
            return before;
        }
        if (kept == after.text) {
            // Nothing was dropped, so the edit passes as it is and the caret stays where the user
            // has it.
            return after;
        }
        return QmTextValue{kept, static_cast<int>(kept.size()), static_cast<int>(kept.size())};
    };
    return format;
}

// Wraps a widget between two stretches so that it sits in the middle of its grid column. The cell
// starts without a parent and gets one when its layout joins the dialog.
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
    // An entry without a known mode starts from 0644. The mask leaves the twelve mode bits, so
    // file type bits never reach the field or the result.
    state->mode = entry.mode.value_or(0644) & 07777;
    const QmRouteBuilder builder = [state](QmRoute& route) {
        auto* content = new QWidget();
        const AppLocalizations& l10n = kitL10n(route.parentWidget());
        QVBoxLayout* column = dialogColumn(content, QStringLiteral("perm-dialog"), l10n.permTitle(outsideLine(state->entry.name)));
        auto* grid = new QGridLayout();
        grid->setHorizontalSpacing(8);
        grid->setVerticalSpacing(8);
        grid->setColumnStretch(0, 2);
        for (int c = 1; c <= 3; ++c) {
            grid->setColumnStretch(c, 1);
        }
        const QStringList heads{l10n.permRead(), l10n.permWrite(), l10n.permExecute()};
        for (int c = 0; c < 3; ++c) {
            auto* head = new QmElidedLabel(heads[c], dialogMutedRole(12));
            grid->addWidget(centred(head), 0, c + 1);
        }
        const QList<QPair<QString, QString>> rows{{l10n.permUser(), "u"}, {l10n.permGroup(), "g"}, {l10n.permOthers(), "o"}};
        const QStringList letters{"r", "w", "x"};
        for (int r = 0; r < 3; ++r) {
            grid->addWidget(new QmElidedLabel(rows[r].first, QmStyleRole([](const Qm& t) { return t.type.body(); })), r + 1, 0);
            for (int c = 0; c < 3; ++c) {
                // Rows run user, group, others and columns read, write, execute. User read is 4 <<
                // 6 = 0400, group write 2 << 3 = 020, others execute 1 << 0 = 01.
                const quint32 bit = quint32(04 >> c) << (3 * (2 - r));
                auto* box = new QmCheckbox((state->mode & bit) != 0);
                box->setObjectName(QStringLiteral("perm-%1-%2").arg(rows[r].second, letters[c]));
                box->setAccessibleName(rows[r].first + QLatin1Char(' ') + heads[c]);
                box->setOnChanged([state, bit](bool on) {
                    state->mode = tickedMode(state->mode, bit, on);
                    // The field is rewritten only when its text differs, so an equal text keeps
                    // its caret.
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
        // Filled before the handler below is attached, so this first text cannot reach follow()
        // while preview is still null.
        state->octal->controller()->setText(FileModes::octalText(state->mode));
        state->octal->setOnChanged([state](const QString& text) {
            // Text that does not parse leaves mode at its last valid value, which is also what
            // Apply sends.
            if (const std::optional<quint32> parsed = FileModes::parseOctalMode(text)) {
                state->mode = *parsed & 07777;
                state->follow();
            }
        });
        octalRow->addWidget(state->octal);
        state->preview = new QmElidedLabel(QString(), dialogMonoMutedRole());
        state->preview->setObjectName(QStringLiteral("perm-preview"));
        octalRow->addWidget(state->preview, 1);
        column->addLayout(octalRow);
        if (state->entry.isDirectory) {
            column->addSpacing(10);
            auto* recursive = new QmCheckbox(false, [state](bool on) { state->recursive = on; }, l10n.filesRecursive());
            recursive->setObjectName(QStringLiteral("perm-recursive"));
            // Attached after construction, because the handler needs the box's own pointer to show
            // the new tick.
            recursive->setOnChanged([state, recursive](bool on) {
                state->recursive = on;
                recursive->setValue(on);
            });
            column->addWidget(recursive);
        }
        // Possible only now that the boxes and the preview exist; it fills in the preview's first
        // text.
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

// Asks for numeric ids. An empty field comes back as none for that id, separate from the value 0,
// so the caller can tell "not given" from root.
QCoro::Task<std::optional<OwnerChoice>> showOwnerDialog(QWidget* context, PaneSftpEntry entry)
{
    const QmRouteBuilder builder = [entry](QmRoute& route) {
        auto* content = new QWidget();
        const AppLocalizations& l10n = kitL10n(route.parentWidget());
        QVBoxLayout* column = dialogColumn(content, QStringLiteral("owner-dialog"), l10n.ownerTitle(outsideLine(entry.name)));
        auto* row = new QHBoxLayout();
        row->setSpacing(10);
        // Captures by reference, which is fine as it is called only while the builder runs. The
        // call order sets the layout: the user id on the left, the group id on the right.
        const auto idField = [&](const QString& key, const QString& label, const std::optional<quint32>& id) {
            auto* field = monoField(key, key == QLatin1String("owner-uid"));
            field->setLabel(label);
            field->setAccessibleName(label);
            field->setKeyboardType(QmKeyboardType::number);
            field->setInputFormatters(digitsOnly());
            // An unknown id leaves the field empty, and parseId() turns it back into none if the
            // user does not fill it in.
            field->controller()->setText(id ? QString::number(*id) : QString());
            row->addWidget(field, 1);
            return field;
        };
        QmTextField* uid = idField(QStringLiteral("owner-uid"), l10n.ownerUid(), entry.owner);
        QmTextField* gid = idField(QStringLiteral("owner-gid"), l10n.ownerGid(), entry.group);
        column->addLayout(row);
        column->addSpacing(8);
        column->addWidget(new QmWrappedLabel(l10n.ownerHint(), dialogMutedRole()));
        // Shared, since the box's handler and the Apply handler both outlive this builder call.
        // Without a box, for anything but a directory, it stays false.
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
        // The list height in showDropConfirmDialog() counts on these 28 px per row; change both
        // together.
        setFixedHeight(28);
        setAccessibleName(file.name);
    }

protected:
    // Lays the row out from the right: the size, then the "exists" word if needed, and the name
    // gets what is left and is elided. In a 400 px row, with a 50 px size and a 40 px word, right
    // moves from 340 to 290 and the name gets 290 - 10 - 10 - 22 = 248 px.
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
        // The "exists" word may have switched to the small font; the name has to be drawn in the
        // font that fm measured.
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
    // Captures copies of the files and existing names, which the refresh handler below goes on
    // using while the dialog is open.
    const QmRouteBuilder builder = [=](QmRoute& route) {
        auto* content = new QWidget();
        const AppLocalizations& l10n = kitL10n(route.parentWidget());
        int conflicts = 0;
        quint64 total = 0;
        for (const DroppedName& f : files) {
            // Names are compared exactly, with case. Two dropped files of the same name both
            // count.
            conflicts += existing.contains(f.name) ? 1 : 0;
            total += f.size;
        }
        QVBoxLayout* column = dialogColumn(content, QStringLiteral("drop-confirm"),
                                           l10n.dropConfirmTitle(static_cast<qint64>(files.size()), humanSize(static_cast<qint64>(total))));
        auto* where = new QmClampedLabel(destination, dialogMonoMutedRole(), 2);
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
        // Grows with the list up to 180 px and scrolls beyond that: 3 files give 88 px, 6 give
        // 172, and 7 would need 200 and are capped.
        scroll->setFixedHeight(std::min(180, 28 * static_cast<int>(files.size()) + 4));
        column->addWidget(scroll);
        column->addSpacing(12);
        auto overwrite = std::make_shared<bool>(false);
        auto* toggle = new QmSwitch(false, {}, l10n.dropOverwrite(),
                                    conflicts > 0 ? l10n.dropOverwriteCount(conflicts) : l10n.dropOverwriteNone());
        toggle->setObjectName(QStringLiteral("drop-overwrite"));
        column->addWidget(toggle);
        QmButton* send = dialogButtons(column, route, l10n.dropSend(), QStringLiteral("drop-send"));
        // Kept for the dialog's life: refresh greys it out while every file exists and may not be overwritten.
        send->setOnPressed([r = &route, overwrite] { r->pop(DropChoice{*overwrite}); });
        // Brings the switch and the send button in line with the overwrite flag, so the flag has
        // to be set before the call.
        const auto refresh = [=] {
            toggle->setValue(*overwrite);
            send->setSurfaceEnabled(dropSendEnabled(files, existing, *overwrite));
        };
        toggle->setOnChanged([overwrite, refresh](bool on) {
            *overwrite = on;
            refresh();
        });
        // The first run greys the button out from the start when the files all exist already.
        refresh();
        return content;
    };
    const QmDialogOptions dialog{.dismissible = true, .maxWidth = 460};
    auto shown = showQmDialog<DropChoice>(context, builder, dialog);
    const std::optional<DropChoice> answer = co_await shown;
    co_return answer;
}

} // namespace qm
