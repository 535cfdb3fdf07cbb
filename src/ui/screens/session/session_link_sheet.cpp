/*
 * Builds the sheet in which the user picks link targets, and runs the link that comes out of it.
 * buildLinkChoices() turns the vault's hosts into rows, LinkSheet edits its own copy of them, and
 * submitted() carries the selected ones out as requests. showLinkSheet() awaits that result and
 * hands it to runLink(), which asks the linker, writes a hint into the terminal and shows a toast;
 * linkHostToCurrentSession() reaches runLink() without a sheet. The coroutines hold the calling
 * widget in a QPointer and test it again after waiting, because it may be destroyed meanwhile. The
 * rest words link codes and puts up the prompt that allows or refuses an agent signature.
 */
#include "ui/screens/session/session_link_sheet.h"

#include "core/contracts/vault_repository.h"
#include "core/contracts/terminal_model.h"
#include "ui/state/providers.h"
#include "ui/kit/qm.h"
#include "ui/kit/format.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_interactive.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_text_field.h"
#include "ui/kit/qm_toasts.h"
#include "ui/screens/common/session_context_menu.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>

namespace qm {

namespace {

constexpr int kSheetWidth = 460;
constexpr int kRowHeight = 48;
// Used twice: for painting the box and for indenting the alias field, so that the field stays in
// line with the row's title when this changes.
constexpr int kBoxSide = 16;
constexpr int kDurationWidth = 96;
constexpr double kDisabledOpacity = 0.55;
// The command the alias is typed after: a program name, the same in every language.
const QString kSshPrefix = QStringLiteral("ssh");

// Takes the style by value, so the caller's style keeps its own size.
QmTextStyle sized(QmTextStyle style, int pixels)
{
    style.font.setPixelSize(pixels);
    return style;
}

// One target row: a check box, the title and endpoint, and the mechanism or the reason at the end.
class ChoiceRow final : public QmInteractive {
public:
    ChoiceRow(const LinkChoice& choice, const AppLocalizations& l10n, std::function<void()> onToggle,
              QWidget* parent)
        : QmInteractive(parent), choice_(choice)
    {
        // The choice for this computer has an empty label and endpoint, so its two texts come from
        // the translations.
        title_ = choice.device ? l10n.linkThisDevice() : choice.label;
        detail_ = choice.device ? l10n.linkDeviceTargetHint() : choice.endpoint;
        // The mechanism is an optional and may be read only when enabled() is true, which is
        // exactly the test that it has a value. Otherwise the plan's detail code is worded as the
        // reason.
        end_ = choice.enabled() ? linkMechanismText(l10n, *choice.plan.mechanism)
                                : sessionLinkReasonText(l10n, choice.plan.detail);
        setFixedHeight(kRowHeight);
        setBorderRadius(4);
        setSemanticLabel(title_ + QStringLiteral(", ") + end_);
        // A row without a mechanism gets no tap handler. LinkSheet::toggle() makes the same test,
        // since it can also be called directly.
        if (choice.enabled()) {
            setOnTap(std::move(onToggle));
        }
    }

    // Takes over the new selection and repaints. The three texts stay as the constructor made
    // them, which is enough because the sheet changes only the selection and the alias of a
    // choice.
    void setChoice(const LinkChoice& choice)
    {
        choice_ = choice;
        setSelected(choice.selected);
        update();
    }

protected:
    void paintContent(QPainter& p, const QmInteractionState& state) override
    {
        const Qm t = qm(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (state.hovered && choice_.enabled()) {
            p.fillRect(rect(), t.colors.hover());
        }
        const bool enabled = choice_.enabled();
        // Fades all that follows up to the reset near the end, so box, texts and reason of a row
        // that cannot be chosen dim together.
        p.setOpacity(enabled ? 1.0 : kDisabledOpacity);
        const QColor ink = enabled ? t.colors.ink : t.colors.inkMuted;

        // The check box.
        const QRectF box(12, (height() - kBoxSide) / 2.0, kBoxSide, kBoxSide);
        if (choice_.selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(t.colors.accent);
            p.drawRoundedRect(box, 3, 3);
            QPainterPath tick;
            tick.moveTo(box.left() + 3.5, box.center().y());
            tick.lineTo(box.left() + 6.8, box.bottom() - 4);
            tick.lineTo(box.right() - 3.5, box.top() + 4.5);
            p.setPen(QPen(t.colors.onAccent, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            p.drawPath(tick);
        } else {
            p.setPen(QPen(t.colors.lineStrong(), 1.5));
            p.setBrush(Qt::NoBrush);
            // Drawn inwards by half the 1.5 pixel pen, so the outline's outer edge matches the
            // filled box and the size does not jump when the row is toggled.
            p.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 3, 3);
        }

        // The end: a mechanism chip, or the reason in up to two lines.
        const QmTextStyle endStyle = sized(enabled ? t.type.smallStrong() : t.type.small(), 11);
        // The chip needs 12 pixels more than its text, 6 on each side. The cap of a third of the
        // row leaves room for the title: in a 420 pixel row a 50 pixel text gives a 62 pixel chip,
        // and a long reason stops at 140 and wraps.
        const int endWidth = std::min(textWidth(endStyle, end_) + (enabled ? 12 : 0), width() / 3);
        const QRectF endRect(width() - 12 - endWidth, 0, endWidth, height());
        if (enabled) {
            const QRectF chip(endRect.left(), height() / 2.0 - 9, endRect.width(), 18);
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(t.colors.ink, 0.08));
            p.drawRoundedRect(chip, 3, 3);
            paintElidedText(p, chip.adjusted(6, 0, -6, 0), endStyle, t.colors.inkMuted, end_, Qt::AlignCenter);
        } else {
            p.setFont(endStyle.font);
            p.setPen(t.colors.inkMuted);
            p.drawText(endRect, Qt::AlignRight | Qt::AlignVCenter | Qt::TextWordWrap, end_);
        }

        // Title and second line.
        const double left = box.right() + 12;
        // Starts right of the box, at 12 + 16 + 12 = 40, and ends 12 pixels before the chip or
        // reason. At a row height of 48 it is 36 high, so title and detail get 18 pixels each.
        const QRectF text(left, 6, endRect.left() - 12 - left, height() - 12);
        QmTextStyle titleStyle = t.type.body();
        QmTextStyle detailStyle = sized(t.type.monoSmall(), 11);
        paintElidedText(p, QRectF(text.left(), text.top(), text.width(), text.height() / 2), titleStyle, ink, title_,
                        Qt::AlignLeft | Qt::AlignVCenter);
        paintElidedText(p, QRectF(text.left(), text.center().y(), text.width(), text.height() / 2), detailStyle,
                        t.colors.inkMuted, detail_, Qt::AlignLeft | Qt::AlignVCenter);
        // Back to full opacity before the separator, which must look the same under enabled and
        // disabled rows.
        p.setOpacity(1.0);

        // The line under the row.
        p.setPen(QPen(t.colors.line, 1));
        // The half pixel offset puts the one pixel line exactly on the row's last pixel line
        // instead of across two.
        p.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
    }

private:
    LinkChoice choice_;
    QString title_;
    QString detail_;
    QString end_;
};

class Divider final : public QWidget {
public:
    explicit Divider(QWidget* parent = nullptr) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // The colour is looked up at each paint and not stored, so a repaint picks up the current
        // one.
        p.fillRect(rect(), qm(this).colors.line);
    }
};

QmIcon icon(const char* path)
{
    return QmIcon::stroked(QString::fromLatin1(path));
}

QString joined(const QStringList& parts)
{
    return parts.join(QStringLiteral(", "));
}

} // namespace

namespace LinkIcons {
QmIcon link()
{
    return icon("M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1.2 1.2M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1.2-1.2");
}
QmIcon addLink()
{
    return icon("M9 15l6-6M11 6.5l1.2-1.2a4 4 0 0 1 5.7 5.7L16.5 12M7.5 12l-1.4 1.4a4 4 0 0 0 5.7 5.7l1-1M19 16v6M16 19h6");
}
QmIcon brokenLink()
{
    return icon("M11 6.5l1.2-1.2a4 4 0 0 1 5.7 5.7L16.5 12M7.5 12l-1.4 1.4a4 4 0 0 0 5.7 5.7l1.2-1.2M4 4l3 3M20 20l-3-3");
}
QmIcon agentKey()
{
    return icon("M14.5 9.5a4.5 4.5 0 1 1-3.2-4.3M11.2 12.8L3 21M6 18l2 2M9 15l2 2");
}
QmIcon ephemeralKey()
{
    return icon("M15 4a5 5 0 1 1-4.6 7L3 18.5V21h2.5l.5-1.5h1.5V18H9l1.4-1.4M16 8h.01M20 20l-2-2M20 16v4h-4");
}
QmIcon hourglass()
{
    return icon("M6 3h12M6 21h12M7 3c0 5 5 6 5 9s-5 4-5 9M17 3c0 5-5 6-5 9s5 4 5 9");
}
QmIcon error()
{
    return icon("M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18M12 7.5v5.5M12 16.5v.01");
}
} // namespace LinkIcons

// Looks the code up in a short table by linear search. A code that is not listed is returned as it
// is, so the user still sees something to report.
QString sessionLinkReasonText(const AppLocalizations& l10n, const std::optional<QString>& code)
{
    if (!code) {
        return l10n.reasonUnknown();
    }
    using Text = QString (AppLocalizations::*)() const;
    // Built once and shared by later calls. It holds pointers to the translation methods and not
    // their texts, so each call answers in the language of the l10n it is given.
    static const QList<std::pair<QString, Text>> table = {
        {QStringLiteral("target_not_verified"), &AppLocalizations::linkReasonTargetNotVerified},
        {QStringLiteral("agent_forwarding_refused"), &AppLocalizations::linkReasonAgentRefused},
        {QStringLiteral("ephemeral_key_not_allowed"), &AppLocalizations::linkReasonEphemeralNotAllowed},
        {QStringLiteral("local_sshd_unavailable"), &AppLocalizations::linkReasonLocalSshd},
        {QStringLiteral("local_write_denied"), &AppLocalizations::linkReasonLocalWriteDenied},
        {QStringLiteral("install_failed"), &AppLocalizations::linkReasonInstallFailed},
        {QStringLiteral("unreachable"), &AppLocalizations::linkReasonUnreachable},
        {QStringLiteral("auth_failed"), &AppLocalizations::linkReasonAuthFailed},
        {QStringLiteral("duplicate_alias"), &AppLocalizations::linkReasonDuplicateAlias},
        {QStringLiteral("no_target"), &AppLocalizations::linkReasonNoTarget},
        {QStringLiteral("not_connected"), &AppLocalizations::linkReasonNotConnected},
        {QStringLiteral("unknown_host"), &AppLocalizations::linkReasonUnknownHost},
        {QStringLiteral("vault_locked"), &AppLocalizations::reasonVaultLocked},
    };
    for (const auto& [key, text] : table) {
        if (key == *code) {
            return (l10n.*text)();
        }
    }
    return *code;
}

QString linkMechanismText(const AppLocalizations& l10n, LinkMechanism mechanism)
{
    // Every mechanism other than agent gets the ephemeral text, so a new enum value would need its
    // own case here.
    return mechanism == LinkMechanism::agent ? l10n.linkMechanismAgent() : l10n.linkMechanismEphemeral();
}

// Does not trim: callers pass the alias already trimmed, as aliasesValid() does. "web-1" and "9a"
// pass, while "Web", "-web" and an empty alias fail. The longest alias has 1 + 39 = 40 characters.
bool isValidLinkAlias(const QString& alias)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9][a-z0-9-]{0,39}$"));
    return pattern.match(alias).hasMatch();
}

std::vector<LinkChoice> buildLinkChoices(const VaultRepository& vault, const SessionLinker& linker,
                                         TerminalSession& session)
{
    // Indexed by id so that each host finds its identity without another walk through the vault.
    // The map also keeps the items alive for the raw pointer used further down.
    QHash<QString, std::shared_ptr<const IdentityItem>> identities;
    for (const auto& identity : vault.allOf<IdentityItem>()) {
        identities.insert(identity->id, identity);
    }
    std::vector<std::shared_ptr<const HostItem>> hosts = vault.allOf<HostItem>();
    // Stable, so hosts whose labels differ only in case, such as "Web" and "web", keep the order
    // in which the vault gave them.
    std::stable_sort(hosts.begin(), hosts.end(), [](const auto& a, const auto& b) {
        return a->label.toLower() < b->label.toLower();
    });
    // Aliases still held by this session's links. Those of revoked and failed links are left out,
    // so their names can be proposed again.
    QSet<QString> inUse;
    for (const SessionLink& link : session.links().value()) {
        if (link.state != SessionLinkState::revoked && link.state != SessionLinkState::failed) {
            for (const QString& alias : link.activeAliases()) {
                inUse.insert(alias);
            }
        }
    }
    std::vector<LinkChoice> choices;
    LinkChoice device;
    device.device = true;
    device.plan = linker.planForDevice();
    choices.push_back(device);
    for (const auto& host : hosts) {
        LinkChoice choice;
        choice.hostId = host->id;
        choice.label = host->label.isEmpty() ? host->address : host->label;
        const IdentityItem* identity = nullptr;
        if (host->identityId) {
            // The pointer outlives the temporary shared_ptr because the map holds another
            // reference. An id with no identity behind it gives null, the same as a host without
            // an identity.
            identity = identities.value(*host->identityId).get();
        }
        choice.endpoint = endpointOf(*host, identity);
        // A host that cannot be linked is still added. Its plan then has no mechanism, and the row
        // shows the reason instead of being missing from the list.
        choice.plan = linker.planFor(host->id);
        choices.push_back(choice);
    }
    for (LinkChoice& choice : choices) {
        // With "web" in use on the session, a host whose plan proposes "web" starts as "web-2".
        // Two hosts may still propose the same alias; aliasesValid() blocks that only once both
        // are selected.
        choice.alias = inUse.contains(choice.plan.alias) ? choice.plan.alias + QStringLiteral("-2") : choice.plan.alias;
    }
    return choices;
}

// Builds one row and one hidden alias field per choice. rows_, aliasFields_ and aliasRows_ are
// filled in step with choices_, so one index addresses all four; later code relies on this, and no
// entry may be added to or left out of just one of them.
LinkSheet::LinkSheet(QString sessionTitle, QString sessionEndpoint, std::vector<LinkChoice> choices, QWidget* parent)
    : QWidget(parent), choices_(std::move(choices))
{
    const AppLocalizations& l10n = kitL10n(this);
    const Qm t = qm(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new QmSheetHeader(l10n.linkSheetTitle(), sessionEndpoint, [this] { Q_EMIT closeRequested(); }));

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(0);
    QLabel* body = makeWrappedLabel(l10n.linkSheetBody(sessionTitle), t.type.bodyMuted(), content);
    column->addWidget(body);
    column->addSpacing(12);

    int hosts = 0;
    for (std::size_t i = 0; i < choices_.size(); ++i) {
        const int index = int(i);
        // Counts only vault hosts. The row for this computer does not count, so the "no hosts"
        // note also appears when that row is the only one.
        hosts += choices_[i].device ? 0 : 1;
        // The callback captures the index and not a reference to the choice, so it reads the
        // sheet's current entry when the row is tapped.
        auto* row = new ChoiceRow(choices_[i], l10n, [this, index] { toggle(index); }, content);
        rows_.push_back(row);
        column->addWidget(row);

        // The alias, under the row while it is selected.
        auto* aliasRow = new QWidget(content);
        auto* aliasLayout = new QHBoxLayout(aliasRow);
        // The left margin is the row's own inset, the box and the gap, 12 + 16 + 12 = 40, which
        // puts the field under the title.
        aliasLayout->setContentsMargins(12 + kBoxSide + 12, 6, 0, 8);
        auto* field = new QmTextField(true, false, aliasRow);
        field->setSmall(true);
        field->setMaxLines(1);
        field->setLabel(l10n.linkAlias());
        auto* prefix = new QLabel(kSshPrefix, field);
        prefix->setFont(t.type.monoSmall().font);
        field->setPrefix(prefix);
        field->setOnChanged([this, index](const QString& text) {
            // Stored exactly as typed, spaces included. Trimming happens only when the alias is
            // checked and when it is submitted, so the text does not change under the user's
            // cursor.
            choices_[std::size_t(index)].alias = text;
            refresh();
        });
        aliasLayout->addWidget(field);
        aliasRow->setVisible(false);
        aliasFields_.push_back(field);
        aliasRows_.push_back(aliasRow);
        column->addWidget(aliasRow);
    }
    if (hosts == 0) {
        column->addSpacing(12);
        column->addWidget(makeWrappedLabel(l10n.linkNoHosts(), t.type.bodyMuted(), content));
    }
    column->addSpacing(16);
    const QString summary = l10n.i18nLinkMechanismsSummary(l10n.linkMechanismAgent(), l10n.linkMechanismAgentHint(),
                                                           l10n.linkMechanismEphemeral(), l10n.linkMechanismEphemeralHint());
    column->addWidget(makeWrappedLabel(summary, sized(t.type.smallMuted(), 11), content));
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    outer->addWidget(new Divider(this));
    auto* footer = new QWidget(this);
    auto* bar = new QHBoxLayout(footer);
    bar->setContentsMargins(16, 10, 16, 10);
    bar->setSpacing(10);
    auto* ttlLabel = new QLabel(l10n.linkTtl(), footer);
    ttlLabel->setFont(t.type.small().font);
    bar->addWidget(ttlLabel);
    QList<QmMenuItem<int>> durations;
    for (const int hours : kLinkDurationHours) {
        QmMenuEntry entry;
        entry.label = l10n.linkTtlHours(hours);
        durations.append(QmMenuItem<int>{hours, entry});
    }
    auto* select = new QmSelect<int>(int(duration_.count()), durations,
                                     [this](const int& hours) { setDuration(std::chrono::hours(hours)); }, true, footer);
    select->setFixedWidth(kDurationWidth);
    select->setSemanticLabel(l10n.linkTtl());
    // Kept as a plain QWidget pointer. setDuration() casts it back to QmSelect<int>, so both
    // places must change together if the value type does.
    durationBox_ = select;
    bar->addWidget(select);
    bar->addStretch(1);
    submit_ = new QmButton(l10n.linkSubmit(), QmButtonVariant::primary, footer);
    submit_->setIcon(LinkIcons::link());
    // Kept for the sheet's life: refresh() greys it out while the choices cannot be linked.
    submit_->setOnPressed([this] { submit(); });
    bar->addWidget(submit_);
    outer->addWidget(footer);
    // Has to come last: refresh() uses submit_ and the three row lists. It also sets the button's
    // first state, which is disabled unless a choice came in selected with a valid alias.
    refresh();
}

// Defined here and not in the header because the cast needs the full type, which the header only
// declares.
QmSelectBase* LinkSheet::durationSelect() const
{
    return static_cast<QmSelectBase*>(durationBox_);
}

// Goes through the selected rows and remembers the trimmed aliases seen so far, so "web" and "web
// " count as the same. Unselected rows are skipped, and with nothing selected the answer is true.
bool LinkSheet::aliasesValid() const
{
    QSet<QString> seen;
    for (const LinkChoice& choice : choices_) {
        if (!choice.selected) {
            continue;
        }
        const QString alias = choice.alias.trimmed();
        if (!isValidLinkAlias(alias) || seen.contains(alias)) {
            return false;
        }
        seen.insert(alias);
    }
    return true;
}

bool LinkSheet::canSubmit() const
{
    // Needed beside aliasesValid(), which also answers true for an empty selection.
    const bool any = std::any_of(choices_.begin(), choices_.end(), [](const LinkChoice& c) { return c.selected; });
    return any && aliasesValid();
}

// Serves both the select's own callback and direct callers, so it stores the value and then sets
// the box to match it.
void LinkSheet::setDuration(std::chrono::hours duration)
{
    duration_ = duration;
    static_cast<QmSelect<int>*>(durationBox_)->setValue(int(duration.count()));
}

// Changes the alias from code and brings the text field in line. An index outside the rows throws
// std::out_of_range.
void LinkSheet::setAlias(int index, const QString& alias)
{
    choices_.at(std::size_t(index)).alias = alias;
    QmTextController* controller = aliasFields_.at(std::size_t(index))->controller();
    // The text is set only if it differs, so a field that already shows this alias is left alone.
    if (controller && controller->text() != alias) {
        controller->setText(alias);
    }
    refresh();
}

// Flips one row and does nothing for a row without a mechanism. The alias survives deselecting, so
// selecting the row again brings back what was typed.
void LinkSheet::toggle(int index)
{
    LinkChoice& choice = choices_.at(std::size_t(index));
    if (!choice.enabled()) {
        return;
    }
    choice.selected = !choice.selected;
    QmTextField* field = aliasFields_.at(std::size_t(index));
    // The constructor leaves the fields empty, so the proposed alias reaches the editor here, at
    // the first selection.
    if (choice.selected && field->controller() && field->controller()->text() != choice.alias) {
        field->controller()->setText(choice.alias);
    }
    // Comes before the focus call because it makes the alias row visible; until then the editor is
    // hidden.
    refresh();
    if (choice.selected) {
        field->focusEditor();
    }
}

void LinkSheet::submit()
{
    // Checked again here because submit() is public and can be called without the button, whose
    // disabled state stops only presses.
    if (!canSubmit()) {
        return;
    }
    LinkSheetResult result;
    result.duration = duration_;
    for (const LinkChoice& choice : choices_) {
        if (choice.selected) {
            // Requests follow the order of the rows. The one for this computer carries no host id,
            // which is what marks it as the device.
            result.requests.push_back(LinkTargetRequest{choice.alias.trimmed(), choice.hostId});
        }
    }
    Q_EMIT submitted(result);
}

// Brings all widgets in line with choices_: check boxes, alias rows, the count on the button and
// whether it can be pressed. Any change to choices_ must be followed by this call.
void LinkSheet::refresh()
{
    const AppLocalizations& l10n = kitL10n(this);
    int selected = 0;
    for (std::size_t i = 0; i < choices_.size(); ++i) {
        // Valid because the constructor puts nothing but ChoiceRow objects into rows_. The header
        // has to use the base type, since ChoiceRow exists only in this file.
        static_cast<ChoiceRow*>(rows_[i])->setChoice(choices_[i]);
        aliasRows_[i]->setVisible(choices_[i].selected);
        selected += choices_[i].selected ? 1 : 0;
    }
    submit_->setLabel(selected > 0 ? l10n.linkSubmitCount(selected) : l10n.linkSubmit());
    submit_->setSurfaceEnabled(canSubmit());
}

QCoro::Task<std::optional<SessionLink>> showLinkSheet(QWidget* context, providers::ProviderContainer& ref,
                                                      TerminalSessionPtr session)
{
    const std::shared_ptr<SessionLinker> linker = ref.read(sessionLinkerProvider);
    const std::shared_ptr<VaultRepository> vault = ref.read(vaultProvider);
    if (!linker || !vault || !session) {
        co_return std::nullopt;
    }
    std::vector<LinkChoice> choices = buildLinkChoices(*vault, *linker, *session);
    const QString title = session->title();
    const QString endpoint = session->endpoint();
    // Captures copies and no references, so the builder does not depend on the locals of this
    // coroutine.
    QmRouteBuilder builder = [choices, title, endpoint](QmRoute& route) -> QWidget* {
        auto* sheet = new LinkSheet(title, endpoint, choices);
        // The route is the context object of both connections, so Qt drops them when it is
        // destroyed and the captured reference is not used after that. The value must be a
        // LinkSheetResult, the type awaited below.
        QObject::connect(sheet, &LinkSheet::submitted, &route,
                         [&route](const LinkSheetResult& result) { route.pop(std::any(result)); });
        QObject::connect(sheet, &LinkSheet::closeRequested, &route, [&route] { route.pop(); });
        return sheet;
    };
    QmSheetOptions options;
    options.width = kSheetWidth;
    QWidget* window = context ? context->window() : nullptr;
    // A window of 600 pixels or more gets the sheet at the right edge. A narrower one, or no
    // window at all, gets it at the bottom.
    options.side = window && window->width() >= 600 ? QmSheetSide::right : QmSheetSide::bottom;
    QPointer<QWidget> guard(context);
    const std::optional<LinkSheetResult> result = co_await showQmSheet<LinkSheetResult>(context, builder, options);
    // Closing the sheet pops the route without a value, so there is no result. A widget destroyed
    // while the sheet was open also ends here, before any link is requested.
    if (!result || !guard) {
        co_return std::nullopt;
    }
    std::optional<SessionLink> link = co_await runLink(guard, ref, session, result->requests, result->duration);
    co_return link;
}

// Returns the linker's answer even when the link failed, so callers must look at its state. An
// empty optional means only that nothing was asked: no linker, no session or no requests.
QCoro::Task<std::optional<SessionLink>> runLink(QWidget* context, providers::ProviderContainer& ref,
                                                TerminalSessionPtr session, std::vector<LinkTargetRequest> requests,
                                                std::chrono::hours duration)
{
    const std::shared_ptr<SessionLinker> linker = ref.read(sessionLinkerProvider);
    if (!linker || requests.empty() || !session) {
        co_return std::nullopt;
    }
    QPointer<QWidget> guard(context);
    // The linker takes seconds; chrono converts without loss, so 8 hours become 28800.
    const std::chrono::seconds seconds = duration;
    SessionLink link = co_await linker->link(session, std::move(requests), seconds);
    // The link exists by now even if the widget is gone, so it is still returned. Only the hint
    // and the toast are left out.
    if (!guard) {
        co_return link;
    }
    const AppLocalizations& l10n = kitL10n(guard);
    const bool anyActive = std::any_of(link.targets.begin(), link.targets.end(), [](const SessionLinkTarget& target) {
        return target.state == SessionLinkState::active;
    });
    // One active target is enough for the success message. If "db" is active and "web" failed, the
    // toast names "db" as created and then adds "web: " with its reason.
    if (anyActive) {
        writeLinkHint(l10n, *session, link);
        QString message = l10n.linkCreatedToast(joined(link.activeAliases()));
        QStringList failed;
        for (const SessionLinkTarget& target : link.targets) {
            if (target.state == SessionLinkState::failed) {
                failed.append(target.alias + QStringLiteral(": ") + sessionLinkReasonText(l10n, target.errorCode));
            }
        }
        if (!failed.isEmpty()) {
            message += QStringLiteral(". ") + joined(failed);
        }
        QmToasts::show(guard, message);
    } else {
        // The first target with a code decides the reason, because it is more specific than the
        // code of the whole link, which serves only when no target has one.
        std::optional<QString> code = link.errorCode;
        for (const SessionLinkTarget& target : link.targets) {
            if (target.errorCode) {
                code = target.errorCode;
                break;
            }
        }
        QmToasts::show(guard, l10n.linkFailedToast(sessionLinkReasonText(l10n, code)));
    }
    co_return link;
}

TerminalSessionPtr currentLinkableSession(providers::ProviderContainer& ref, const std::optional<QString>& targetSessionId,
                                          const std::optional<QString>& lastSessionId)
{
    if (!ref.read(sessionLinkerProvider)) {
        return nullptr;
    }
    // The target id wins whenever it is given. If no session has that id the result is null, with
    // no second try with the last session.
    const std::optional<QString> id = targetSessionId ? targetSessionId : lastSessionId;
    if (!id) {
        return nullptr;
    }
    for (const TerminalSessionPtr& session : ref.read(sessionsProvider)) {
        if (session->id() != *id) {
            continue;
        }
        // Links go through the host the session is on: a connected session of a vault host, as
        // the session's own menu asks.
        const std::optional<QString> hostId = session->hostId();
        const bool onVaultHost = hostId && !isLocalTerminal(*session) && ref.read(vaultProvider)->byId<HostItem>(*hostId);
        // The session with the matching id settles the answer: if it is not connected or not on a
        // vault host, the search ends with null instead of going on.
        return session->link().value().state == LinkState::connected && onVaultHost ? session : nullptr;
    }
    return nullptr;
}

// Host and ids are taken by value, so the coroutine keeps its own copies while it waits. No
// duration is passed, so the link gets the default of 8 hours.
QCoro::Task<std::optional<SessionLink>> linkHostToCurrentSession(QWidget* context, providers::ProviderContainer& ref,
                                                                 HostItem host, std::optional<QString> targetSessionId,
                                                                 std::optional<QString> lastSessionId)
{
    const std::shared_ptr<SessionLinker> linker = ref.read(sessionLinkerProvider);
    const TerminalSessionPtr session = currentLinkableSession(ref, targetSessionId, lastSessionId);
    if (!linker || !session) {
        co_return std::nullopt;
    }
    std::vector<LinkTargetRequest> requests{LinkTargetRequest{linker->planFor(host.id).alias, host.id}};
    std::optional<SessionLink> link = co_await runLink(context, ref, session, std::move(requests));
    co_return link;
}

void writeLinkHint(const AppLocalizations& l10n, TerminalSession& session, const SessionLink& link)
{
    const QStringList aliases = link.activeAliases();
    if (aliases.isEmpty()) {
        return;
    }
    QStringList commands;
    for (const QString& alias : aliases) {
        commands.append(QStringLiteral("ssh ") + alias);
    }
    const QString line = l10n.linkTerminalHint(hourMinuteOf(link.expiresAt), joined(commands));
    // Starts on a new line so that it does not run into a prompt. Escape code 2 turns on faint
    // text, and code 0 resets it so that later output is not dimmed.
    session.terminal().write((QStringLiteral("\r\n\x1b[2m") + line + QStringLiteral("\x1b[0m\r\n")).toUtf8());
}

// Shows one toast at most, and none if no link was revoked and no revocation failed.
void toastLinkOutcomeAfterClose(QWidget* context, TerminalSession& session)
{
    const std::vector<SessionLink> links = session.links().value();
    if (links.empty()) {
        return;
    }
    const AppLocalizations& l10n = kitL10n(context);
    // A failed revocation is looked for in all links before any success is reported. With one link
    // revoked and another carrying "revoke_failed", the user sees the failure and the time at
    // which that link expires.
    for (const SessionLink& link : links) {
        for (const SessionLinkTarget& target : link.targets) {
            if (target.errorCode == QStringLiteral("revoke_failed")) {
                QmToasts::show(context, l10n.linkRevokeFailedToast(hourMinuteOf(link.expiresAt)));
                return;
            }
        }
    }
    for (const SessionLink& link : links) {
        if (link.state == SessionLinkState::revoked) {
            QmToasts::show(context, l10n.linkRevokedToast());
            return;
        }
    }
}

namespace {

// Shows who asks and for which key, and passes true or false to the callback. It does not close
// itself; the callback given by askToSign() pops the route.
class SignPrompt final : public QWidget {
public:
    SignPrompt(const AgentSignPrompt& prompt, std::function<void(bool)> answer, QWidget* parent = nullptr)
        : QWidget(parent)
    {
        const AppLocalizations& l10n = kitL10n(this);
        const Qm t = qm(this);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(20, 20, 20, 16);
        column->setSpacing(12);
        auto* title = new QLabel(l10n.agentSignTitle(), this);
        title->setFont(t.type.title().font);
        column->addWidget(title);
        column->addWidget(makeWrappedLabel(
            l10n.agentSignBody(prompt.sessionTitle, prompt.keyLabel, prompt.keyFingerprint, prompt.alias), t.type.body(),
            this));
        auto* buttons = new QHBoxLayout();
        buttons->addStretch(1);
        auto* refuse = new QmButton(l10n.actionRefuse(), QmButtonVariant::ghost, this);
        refuse->setOnPressed([answer] { answer(false); });
        auto* allow = new QmButton(l10n.actionAllow(), QmButtonVariant::primary, this);
        allow->setOnPressed([answer] { answer(true); });
        allow->setAutofocus(true);
        buttons->addWidget(refuse);
        buttons->addWidget(allow);
        column->addLayout(buttons);
    }
};

} // namespace

namespace {

// A free coroutine with its own copies: the decider's closure may be replaced while a prompt waits.
QCoro::Task<bool> askToSign(QPointer<QWidget> context, AgentSignPrompt prompt)
{
    if (!context) {
        co_return false;
    }
    QmRouteBuilder builder = [prompt](QmRoute& route) -> QWidget* {
        // A button may still call back after the route is gone, so the route is held weakly and a
        // late answer is dropped.
        QPointer<QmRoute> held(&route);
        return new SignPrompt(prompt, [held](bool allowed) {
            if (held) {
                held->pop(allowed);
            }
        });
    };
    QmDialogOptions options;
    // The prompt cannot be dismissed, so it has to be answered with one of its two buttons.
    options.dismissible = false;
    options.maxWidth = 440;
    const std::optional<bool> allowed = co_await showQmDialog<bool>(context, builder, options);
    // A dialog that ends without an answer counts as a refusal.
    co_return allowed.value_or(false);
}

} // namespace

void installAgentSignDecider(QWidget* context, providers::ProviderContainer& ref)
{
    const std::shared_ptr<SessionLinker> linker = ref.read(sessionLinkerProvider);
    if (!linker) {
        return;
    }
    // The linker may keep the decider longer than the widget lives, so the closure holds a weak
    // pointer, which askToSign() tests first.
    QPointer<QWidget> guard(context);
    linker->setSignDecider([guard](const AgentSignPrompt& prompt) { return askToSign(guard, prompt); });
}

} // namespace qm
