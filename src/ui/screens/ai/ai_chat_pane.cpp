/*
 * Builds its widgets once and then redraws them from the current chat. The provider subscription
 * hands a new chat to bind(), which moves the change subscription to it; a reported change runs
 * refresh(), which sets the status line, field and buttons and ends by rebuilding the thread.
 * Input goes the other way: the picker asks the provider's notifier to open a chat, while
 * messages, stop and permission answers go straight to the chat object. Thread views are thrown
 * away on a rebuild, so what must outlast them, such as which thoughts are open, is kept in the
 * pane.
 */
#include "ui/screens/ai/ai_chat_pane.h"

#include "ui/kit/brand_marks.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_icon_view.h"
#include "ui/kit/qm_icons.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_text_field.h"
#include "ui/kit/rail_icons.h"
#include "ui/state/ai_chat_state.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace qm {

namespace {

constexpr int kBubbleMaxWidth = 340;
// A tool call with five paths shows the first three, one per row, and leaves the other two out.
constexpr int kPathsShown = 3;

// The switch has no default; the last kind leaves it by break, so the final return also covers a
// value outside the enum.
BrandMark brandOf(AiAgentKind kind)
{
    switch (kind) {
    case AiAgentKind::claudeCode:
        return BrandMark::claudeCode;
    case AiAgentKind::codex:
        return BrandMark::codex;
    case AiAgentKind::gemini:
        return BrandMark::gemini;
    case AiAgentKind::zaiClaudeCode:
        break;
    }
    return BrandMark::zai;
}

QmIcon brandIcon(AiAgentKind kind)
{
    return brandMarkGlyph(brandOf(kind));
}

// Kinds are compared exactly, case included. A missing kind and one not listed here, "Read" for
// example, both end at the last icon, so a new kind from an agent still gets a picture.
QmIcon toolIcon(const std::optional<QString>& kind)
{
    const QString k = kind.value_or(QString());
    if (k == QLatin1String("read")) {
        return QmIcon::stroked(QStringLiteral("M6 3h8l4 4v14H6z M14 3v4h4 M9 12h6 M9 16h6"));
    }
    if (k == QLatin1String("edit")) {
        return QmIcons::pencil();
    }
    if (k == QLatin1String("delete")) {
        return QmIcons::bin();
    }
    if (k == QLatin1String("move")) {
        return QmIcon::stroked(QStringLiteral("M6 3h7l4 4v5 M6 3v18h6 M14 17h7 M18 14l3 3-3 3"));
    }
    if (k == QLatin1String("search")) {
        return QmIcon::stroked(QStringLiteral("M10.5 4a6.5 6.5 0 1 0 0 13a6.5 6.5 0 1 0 0-13z M15.5 15.5L20 20"));
    }
    if (k == QLatin1String("execute")) {
        return QmIcon::stroked(QStringLiteral("M4 5h16v14H4z M8 10l3 2-3 2 M13 15h4"));
    }
    if (k == QLatin1String("fetch")) {
        return RailIcons::globe();
    }
    if (k == QLatin1String("think")) {
        return QmIcon::stroked(QStringLiteral(
            "M10 4a3 3 0 0 0-3 3a3 3 0 0 0-2 5a3 3 0 0 0 2 5a3 3 0 0 0 3 3V4z M14 4a3 3 0 0 1 3 3a3 3 0 0 1 2 5a3 3 0 0 1-2 5a3 3 0 0 1-3 3V4z"));
    }
    return QmIcon::stroked(QStringLiteral("M14.7 6.3a4 4 0 0 0-5.4 5.4L4 17l3 3 5.3-5.3a4 4 0 0 0 5.4-5.4l-2.4 2.4-2.3-.6-.6-2.3z"));
}

// An empty box stands for any status other than the two named ones, unknown words included.
QmIcon planIcon(const QString& status)
{
    if (status == QLatin1String("completed")) {
        return QmIcon::stroked(QStringLiteral("M5 5h14v14H5z M8.5 12l2.5 2.5 4.5-5"));
    }
    if (status == QLatin1String("in_progress")) {
        return QmIcon::stroked(QStringLiteral("M5 5h14v14H5z M8.5 12h7"));
    }
    return QmIcon::stroked(QStringLiteral("M5 5h14v14H5z"));
}

QmIcon stopIcon()
{
    return QmIcon::stroked(QStringLiteral("M7 7h10v10H7z"));
}

// Selectable text that assistive technology reads by its content.
QmSelectableText* namedText(const QString& text, QmStyleRole role, QWidget* parent)
{
    auto* view = new QmSelectableText(text, std::move(role), parent);
    view->setAccessibleName(text);
    return view;
}

// A box with rounded corners: a bordered one, a raised one, or a lightly tinted bubble.
class BoxView : public QWidget {
public:
    enum class Look { bordered, raised, tinted };
    BoxView(Look look, QWidget* parent) : QWidget(parent), look_(look) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Colours are looked up at each paint and not stored, so a repaint is enough to follow a
        // change of theme.
        const QmColors& colors = qm(this).colors;
        QPainterPath path;
        // A pen one pixel wide is centred on its path. The half-pixel inset puts the line of a box
        // 100 wide at 0.5 and 99.5, where it fills whole pixels; on the bare rectangle half of it
        // would be cut off.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        switch (look_) {
        case Look::bordered:
            painter.setPen(colors.line);
            painter.setBrush(Qt::NoBrush);
            break;
        case Look::raised:
            painter.setPen(colors.line);
            painter.setBrush(colors.raised);
            break;
        case Look::tinted:
            painter.setPen(Qt::NoPen);
            // The tint is a little stronger on a dark theme, 0.18 against 0.12.
            painter.setBrush(withAlpha(colors.accent, colors.isDark() ? 0.18 : 0.12));
            break;
        }
        painter.drawPath(path);
    }

private:
    Look look_;
};

// The collapsed "Thinking" row that shows the thought when expanded.
class ThoughtView : public QWidget {
public:
    // The caller passes the starting state and is told of each toggle, because this view is
    // replaced whenever the thread is rebuilt and can't remember the state itself.
    ThoughtView(const QString& text, bool expanded, std::function<void(bool)> onToggled, QWidget* parent) : QWidget(parent)
    {
        const AppLocalizations& l10n = kitL10n(parent);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        auto* toggle = new QmButton(l10n.aiThinking(), QmButtonVariant::ghost, this);
        toggle->setSmall(true);
        toggle->setIcon(expanded ? QmIcons::chevronDown() : QmIcons::chevronRight());
        column->addWidget(toggle, 0, Qt::AlignLeft);
        body_ = namedText(text, [](const Qm& q) { return q.type.smallMuted(); }, this);
        body_->setVisible(expanded);
        column->addWidget(body_);
        toggle->setOnPressed([this, toggle, onToggled = std::move(onToggled)] {
            // The body's own visibility is the open state, so there is no second flag to keep in
            // step with it.
            const bool open = !body_->isVisible();
            body_->setVisible(open);
            toggle->setIcon(open ? QmIcons::chevronDown() : QmIcons::chevronRight());
            onToggled(open);
        });
    }

private:
    QmSelectableText* body_ = nullptr;
};

// An agent's own name comes from outside: no line breaks or direction overrides inside it.
QString plainName(const QString& name)
{
    // Works one character at a time: "Agent", a line feed and "One" come out as "Agent One".
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        // Line feeds and tabs are in the control category, direction overrides and zero-width
        // characters in the format category, and the Unicode line and paragraph separators have a
        // category each.
        const QChar::Category category = c.category();
        const bool control = category == QChar::Other_Control || category == QChar::Other_Format
                             || category == QChar::Separator_Line || category == QChar::Separator_Paragraph;
        // A space takes the character's place so that the words on either side don't run together.
        out += control ? QChar(u' ') : c;
    }
    // Runs of spaces shrink to one and the ends are trimmed. A name made only of removed
    // characters becomes empty, which refresh() answers with the agent's label.
    return out.simplified();
}

// Without a status the result is empty and entryView() adds no status label. The failed case
// leaves the switch to share the last return.
QString statusWord(const AppLocalizations& l10n, const std::optional<AcpToolStatus>& status)
{
    if (!status) {
        return {};
    }
    switch (*status) {
    case AcpToolStatus::pending:
        return l10n.aiToolPending();
    case AcpToolStatus::inProgress:
        return l10n.aiToolRunning();
    case AcpToolStatus::completed:
        return l10n.aiToolDone();
    case AcpToolStatus::failed:
        break;
    }
    return l10n.aiToolFailed();
}

} // namespace

// The container is kept by reference and must outlive the pane. The folder and session are only
// stored here: no chat is opened before the pane is first shown.
AiChatPane::AiChatPane(providers::ProviderContainer& container, QString cwd, TerminalSessionPtr host,
                       std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), container_(container), cwd_(std::move(cwd)), host_(std::move(host)), onClose_(std::move(onClose))
{
    const AppLocalizations& l10n = kitL10n(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    root_ = new QWidget(this);
    root_->setObjectName(QStringLiteral("ai-chat"));
    outer->addWidget(root_);
    auto* column = new QVBoxLayout(root_);
    column->setContentsMargins(12, 10, 12, 12);
    column->setSpacing(10);

    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    // Starts without items or a value; rebuildPicker() supplies both. A pick goes to open(), which
    // uses the folder and session held at that moment.
    auto* picker = new QmSelect<AiAgentKind>(std::nullopt, {}, [this](const AiAgentKind& kind) { open(kind); }, false, root_);
    picker->setObjectName(QStringLiteral("ai-agent"));
    picker->setSemanticLabel(l10n.aiAssistant());
    // The member has the base type, since the header knows only that one; rebuildPicker() casts it
    // back.
    picker_ = picker;
    header->addWidget(picker_, 1);
    close_ = new QmIconButton(QmIcons::close(), l10n.actionClose(), root_);
    close_->setObjectName(QStringLiteral("ai-close"));
    close_->setOnPressed([this] {
        if (onClose_) {
            onClose_();
        }
    });
    header->addWidget(close_);
    column->addLayout(header);

    statusRow_ = new QWidget(root_);
    statusRow_->setObjectName(QStringLiteral("ai-status"));
    auto* status = new QVBoxLayout(statusRow_);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(6);
    auto* statusLine = new QHBoxLayout();
    statusLine->setSpacing(8);
    // The mark is just a starting value. refresh() sets the one of the chat's agent, and hides the
    // row while there is no chat.
    statusMark_ = new BrandMarkIcon(BrandMark::claudeCode, 16, qm(this).colors.ink, std::nullopt, statusRow_);
    statusLine->addWidget(statusMark_, 0, Qt::AlignTop);
    statusLabel_ = new QmClampedLabel(QString(), [](const Qm& q) { return q.type.small(); }, 3, statusRow_);
    statusLine->addWidget(statusLabel_, 1);
    status->addLayout(statusLine);
    installHint_ = new QmSelectableText(QString(), [](const Qm& q) { return q.type.monoSmall(); }, statusRow_);
    installHint_->setObjectName(QStringLiteral("ai-install-hint"));
    status->addWidget(installHint_);
    column->addWidget(statusRow_);

    threadArea_ = new QScrollArea(root_);
    threadArea_->setObjectName(QStringLiteral("ai-thread"));
    threadArea_->setAccessibleName(l10n.aiAssistant());
    // The thread takes the viewport's width, so long text wraps instead of asking for the
    // horizontal bar that is switched off below.
    threadArea_->setWidgetResizable(true);
    threadArea_->setFrameShape(QFrame::NoFrame);
    threadArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Made without a parent because setWidget() below gives it to the scroll area, which then owns
    // it.
    thread_ = new QWidget();
    thread_->setAutoFillBackground(false);
    threadLayout_ = new QVBoxLayout(thread_);
    threadLayout_->setContentsMargins(0, 0, 4, 0);
    threadLayout_->setSpacing(8);
    threadArea_->setWidget(thread_);
    // New views grow the range in several steps. While the pin is set, a range that grows from 400
    // to 900 takes the position to 900 with it; without the pin the reader's position is left
    // alone.
    connect(threadArea_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (pinnedToEnd_) {
            threadArea_->verticalScrollBar()->setValue(maximum);
        }
    });
    threadArea_->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget() turns the background fill on for its widget, so it has to be
    // switched off again after that call.
    thread_->setAutoFillBackground(false);
    column->addWidget(threadArea_, 1);

    inputRow_ = new QWidget(root_);
    auto* input = new QHBoxLayout(inputRow_);
    input->setContentsMargins(0, 0, 0, 0);
    input->setSpacing(8);
    input_ = new QmTextField(false, false, inputRow_);
    input_->setObjectName(QStringLiteral("ai-input"));
    input_->setMinLines(1);
    input_->setMaxLines(8);
    // Key presses arrive at the inner editor and not at the field around it, so the filter that
    // catches Return has to sit there.
    input_->editor()->installEventFilter(this);
    input->addWidget(input_, 1);
    sendButton_ = new QmButton(l10n.aiSend(), QmButtonVariant::primary, inputRow_);
    sendButton_->setObjectName(QStringLiteral("ai-send"));
    // Kept for the pane's life: refresh() greys it out unless the agent is ready.
    sendButton_->setOnPressed([this] { send(); });
    sendButton_->setSurfaceEnabled(false);
    input->addWidget(sendButton_, 0, Qt::AlignBottom);
    // Shares its place with the send button: refresh() shows this one while the agent runs and the
    // other one at all other times.
    stopButton_ = new QmButton(l10n.aiStop(), QmButtonVariant::secondary, inputRow_);
    stopButton_->setObjectName(QStringLiteral("ai-stop"));
    stopButton_->setIcon(stopIcon());
    stopButton_->setOnPressed([this] {
        if (chat_) {
            chat_->stop();
        }
    });
    input->addWidget(stopButton_, 0, Qt::AlignBottom);
    column->addWidget(inputRow_);

    // Comes after the widgets are built, because bind() runs refresh(), which touches nearly all
    // of them.
    chatSubscription_ = container_.listen(
        aiChatProvider, [this](const std::optional<AiChatPtr>&, const AiChatPtr& next) { bind(next); }, true);
    // Lists the agents even when no chat has been reported yet.
    rebuildPicker();
}

AiChatPane::~AiChatPane()
{
    *alive_ = false;
}

// Only stores the values. The status line goes on naming the place of the current chat, because
// refresh() reads the host from the chat and not from here.
void AiChatPane::setPlace(QString cwd, TerminalSessionPtr host)
{
    cwd_ = std::move(cwd);
    host_ = std::move(host);
}

void AiChatPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The pane opens a chat by itself just once; hiding and showing it again keeps the
    // conversation as it is.
    if (opened_) {
        return;
    }
    // Set before the timer is queued, so a second show event in the meantime doesn't queue another
    // opening.
    opened_ = true;
    // After the first frame, and only while the pane is still shown.
    QTimer::singleShot(0, this, [this] {
        if (isVisible()) {
            open(container_.notifier(aiChatProvider).kind());
        }
    });
}

// Nothing is returned: the chat arrives through the provider subscription, which calls bind().
void AiChatPane::open(AiAgentKind kind)
{
    container_.notifier(aiChatProvider).open(cwd_, host_, kind);
}

void AiChatPane::bind(const AiChatPtr& chat)
{
    // The old chat is let go first; otherwise its changes would still redraw a pane that shows
    // another one.
    changeSubscription_.cancel();
    chat_ = chat;
    if (chat_) {
        changeSubscription_ = chat_->onChange([this] { refresh(); });
    }
    // Needed for a null chat as well, since this is what hides the rows and clears the thread.
    refresh();
}

void AiChatPane::rebuildPicker()
{
    // The cast holds because the constructor stored a select of exactly this type.
    auto* picker = static_cast<QmSelect<AiAgentKind>*>(picker_);
    const AppLocalizations& l10n = kitL10n(this);
    QList<QmMenuItem<AiAgentKind>> items;
    for (const AiAgentInfo& agent : container_.notifier(aiChatProvider).agents()) {
        QmMenuEntry entry;
        entry.label = agent.label;
        entry.icon = brandIcon(agent.kind);
        if (agent.kind == AiAgentKind::zaiClaudeCode) {
            entry.detail = l10n.aiZaiDetail();
        }
        items.append(QmMenuItem<AiAgentKind>{agent.kind, entry});
    }
    picker->setItems(items);
    // A current chat decides the shown agent; without one it is the kind the notifier holds.
    picker->setValue(chat_ ? chat_->agent().kind : container_.notifier(aiChatProvider).kind());
}

QString AiChatPane::statusText() const
{
    // refresh() returns early without a chat and leaves the old words in the label, so the label
    // alone can't be relied on.
    return chat_ ? statusLabel_->text() : QString();
}

void AiChatPane::refresh()
{
    const AppLocalizations& l10n = kitL10n(this);
    // Done before the early return below, so the picker is also filled when there is no chat.
    rebuildPicker();
    statusRow_->setVisible(static_cast<bool>(chat_));
    inputRow_->setVisible(static_cast<bool>(chat_));
    // The thread is still rebuilt, which removes the views of the previous chat. Everything
    // further down reads from the chat and needs one.
    if (!chat_) {
        rebuildThread();
        return;
    }
    const AiAgentInfo& agent = chat_->agent();
    const QString place = chat_->host() ? chat_->host()->title() : l10n.aiThisComputer();
    const AiChatStatus status = chat_->status();
    QString text;
    bool hint = false;
    switch (status) {
    // A chat that hasn't begun is shown as starting, so the user sees one state for both.
    case AiChatStatus::idle:
    case AiChatStatus::starting:
        text = l10n.aiStarting(agent.label, place);
        break;
    case AiChatStatus::ready:
        {
            // The name the agent gives for itself is preferred. If it is missing, or empty once
            // cleaned, the label from the agent list is used.
            const QString name = chat_->agentName() ? plainName(*chat_->agentName()) : QString();
            text = l10n.aiReady(name.isEmpty() ? agent.label : name, place);
        }
        break;
    case AiChatStatus::running:
        text = l10n.aiWorking();
        break;
    case AiChatStatus::failed:
        // A failure without a stated reason gets the general message.
        switch (chat_->failure().value_or(AiChatFailure::other)) {
        case AiChatFailure::notInstalled:
            text = l10n.aiNotInstalled(agent.label);
            // The install hint is shown for two failures, an agent that isn't installed and one
            // that exited; the others hide it.
            hint = true;
            break;
        case AiChatFailure::loginRequired:
            text = l10n.aiLoginRequired(agent.label);
            break;
        case AiChatFailure::keyRequired:
            text = l10n.aiKeyRequired(agent.label);
            break;
        case AiChatFailure::notConnected:
            text = l10n.aiNotConnected();
            break;
        case AiChatFailure::sandboxed:
            text = l10n.storeSandboxLocalShell();
            break;
        case AiChatFailure::exited:
            text = l10n.aiExited(agent.label);
            hint = true;
            break;
        case AiChatFailure::other:
            text = l10n.aiFailed(agent.label);
            break;
        }
        break;
    }
    statusMark_->setMark(brandOf(agent.kind));
    statusMark_->setColor(qm(this).colors.ink);
    statusLabel_->setText(text);
    statusLabel_->setAccessibleName(text);
    installHint_->setPlainText(agent.installHint);
    installHint_->setAccessibleName(agent.installHint);
    installHint_->setVisible(hint);

    // The field stays open while the agent works, so the next message can be typed in advance.
    // Sending still waits for ready.
    const bool writable = status == AiChatStatus::ready || status == AiChatStatus::running;
    input_->setFieldEnabled(writable);
    input_->setHint(l10n.aiInputHint(agent.label));
    input_->editor()->setAccessibleName(l10n.aiInputHint(agent.label));
    const bool running = status == AiChatStatus::running;
    stopButton_->setVisible(running);
    sendButton_->setVisible(!running);
    sendButton_->setSurfaceEnabled(status == AiChatStatus::ready);
    rebuildThread();
}

void AiChatPane::rebuildThread()
{
    // The old views go later: a press inside one of them may be what rebuilt the thread.
    while (QLayoutItem* item = threadLayout_->takeAt(0)) {
        // A layout item doesn't own its widget: taking it out leaves the view a visible child of
        // the thread. It is hidden at once so that it doesn't overlap the new views before the
        // deferred deletion.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    if (chat_) {
        const AiAgentInfo& agent = chat_->agent();
        const auto& entries = chat_->entries();
        // The invitation appears only once the agent is ready; before that the status line tells
        // the user what is going on.
        if (entries.empty() && chat_->status() == AiChatStatus::ready) {
            auto* row = new QWidget(thread_);
            row->setObjectName(QStringLiteral("ai-empty"));
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 4, 0, 4);
            line->setSpacing(8);
            line->addWidget(new BrandMarkIcon(brandOf(agent.kind), 18, qm(this).colors.inkMuted, std::nullopt, row), 0, Qt::AlignTop);
            line->addWidget(new QmWrappedLabel(kitL10n(this).aiEmpty(agent.label), [](const Qm& q) { return q.type.bodyMuted(); }, row), 1);
            threadLayout_->addWidget(row);
        }
        // The position in the list is the key under which an open thought is remembered, so
        // entries have to keep their positions for the right thought to stay open.
        for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
            threadLayout_->addWidget(entryView(entries[i], i, agent));
        }
        // The question follows the last entry, where scrollToEnd() brings it into view.
        if (const auto pending = chat_->pending()) {
            threadLayout_->addWidget(permissionCard(*pending, agent));
        }
    }
    // Takes up the spare height so that a short thread stays at the top. It is a layout item too,
    // so the loop above removes it on the next rebuild.
    threadLayout_->addStretch(1);
    scrollToEnd();
}

// The returned view is a child of the thread and is placed in the layout by rebuildThread().
QWidget* AiChatPane::entryView(const AiChatEntry& entry, int index, const AiAgentInfo&)
{
    const AppLocalizations& l10n = kitL10n(this);
    switch (entry.kind) {
    case AiEntryKind::user: {
        auto* row = new QWidget(thread_);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        // The gap and the bubble share the row one to three and push the bubble to the right. In a
        // row 400 wide the bubble gets about 300; at 600 its share would be about 450, and the
        // maximum of 340 holds it back.
        line->addStretch(1);
        auto* bubble = new BoxView(BoxView::Look::tinted, row);
        bubble->setMaximumWidth(kBubbleMaxWidth);
        auto* inner = new QVBoxLayout(bubble);
        inner->setContentsMargins(10, 7, 10, 7);
        inner->addWidget(namedText(entry.text, [](const Qm& q) { return q.type.body(); }, bubble));
        line->addWidget(bubble, 3);
        return row;
    }
    case AiEntryKind::agent:
        return namedText(entry.text, [](const Qm& q) { return q.type.body(); }, thread_);
    case AiEntryKind::thought:
        return new ThoughtView(entry.text, expandedThoughts_.contains(index),
                               [this, index](bool open) {
                                   if (open) {
                                       expandedThoughts_.insert(index);
                                   } else {
                                       expandedThoughts_.erase(index);
                                   }
                               },
                               thread_);
    case AiEntryKind::tool: {
        auto* box = new BoxView(BoxView::Look::bordered, thread_);
        box->setObjectName(QStringLiteral("ai-tool-") + entry.toolCallId.value_or(QString()));
        auto* line = new QHBoxLayout(box);
        line->setContentsMargins(10, 8, 10, 8);
        line->setSpacing(8);
        line->addWidget(new QmIconView(toolIcon(entry.toolKind), 16, box, qmTint(&QmColors::inkMuted)), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        // A call without a title shows its kind instead, or nothing if that is missing as well.
        const QString title = entry.text.isEmpty() ? entry.toolKind.value_or(QString()) : entry.text;
        auto* titleLabel = new QmClampedLabel(title, [](const Qm& q) { return q.type.small(); }, 2, box);
        titleLabel->setObjectName(QStringLiteral("ai-tool-title"));
        texts->addWidget(titleLabel);
        for (int i = 0; i < std::min<int>(kPathsShown, entry.paths.size()); ++i) {
            auto* path = new QmElidedLabel(entry.paths[i], [](const Qm& q) {
                QmTextStyle style = q.type.monoSmall();
                style.color = q.colors.inkMuted;
                return style;
            }, box);
            path->setObjectName(QStringLiteral("ai-tool-path"));
            texts->addWidget(path);
        }
        line->addLayout(texts, 1);
        const QString word = statusWord(l10n, entry.toolStatus);
        if (!word.isEmpty()) {
            auto* status = new QmElidedLabel(word, [](const Qm& q) { return q.type.smallMuted(); }, box);
            status->setObjectName(QStringLiteral("ai-tool-status"));
            line->addWidget(status, 0, Qt::AlignTop);
        }
        return box;
    }
    case AiEntryKind::plan: {
        auto* plan = new QWidget(thread_);
        auto* rows = new QVBoxLayout(plan);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(4);
        rows->addWidget(new QmElidedLabel(l10n.aiPlan(), [](const Qm& q) { return q.type.label(); }, plan));
        for (const AiPlanItem& item : entry.plan) {
            auto* row = new QHBoxLayout();
            row->setSpacing(8);
            // Finished steps are drawn in full ink; steps in progress and waiting ones are muted
            // alike.
            const QmTint tint = qmTint(item.status == QLatin1String("completed") ? &QmColors::ink : &QmColors::inkMuted);
            row->addWidget(new QmIconView(planIcon(item.status), 16, plan, tint), 0, Qt::AlignTop);
            row->addWidget(new QmClampedLabel(item.content, [](const Qm& q) { return q.type.body(); }, 4, plan), 1);
            rows->addLayout(row);
        }
        return plan;
    }
    }
    // Reached only by a kind outside the cases above. The caller adds the result without a null
    // check, so it gets an empty widget.
    return new QWidget(thread_);
}

QWidget* AiChatPane::permissionCard(const AcpPermissionRequest& request, const AiAgentInfo& agent)
{
    auto* card = new BoxView(BoxView::Look::raised, thread_);
    card->setObjectName(QStringLiteral("ai-permission"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 10, 12, 12);
    column->setSpacing(8);
    column->addWidget(new QmClampedLabel(kitL10n(this).aiPermissionTitle(agent.label), [](const Qm& q) { return q.type.label(); }, 2, card));
    column->addWidget(new QmClampedLabel(request.title, [](const Qm& q) { return q.type.body(); }, 6, card));
    auto* buttons = new QWidget(card);
    auto* wrap = new QmWrapLayout(buttons, 8, Qt::AlignLeft);
    for (const AcpPermissionOption& option : request.options) {
        // Only permission for this one time is drawn as the primary button. A lasting permission
        // or a refusal gets the quieter look.
        auto* button = new QmButton(option.name,
                                    option.kind == AcpPermissionKind::allowOnce ? QmButtonVariant::primary : QmButtonVariant::ghost,
                                    buttons);
        button->setObjectName(QStringLiteral("ai-permission-") + option.optionId);
        // The press comes long after this call has returned, so the handler keeps its own copy of
        // the id and no reference into the request.
        const QString id = option.optionId;
        button->setOnPressed([this, id] {
            if (chat_) {
                chat_->answer(id);
            }
        });
        wrap->addWidget(button);
    }
    column->addWidget(buttons);
    return card;
}

void AiChatPane::send()
{
    // The button is disabled when the agent isn't ready, but Return in the field gets here
    // regardless of the button, so the state is checked again.
    if (!chat_ || chat_->status() != AiChatStatus::ready) {
        return;
    }
    const QString text = input_->text();
    // Trimming serves only this test: text of nothing but spaces is held back, while a message
    // with spaces around it is sent as typed.
    if (text.trimmed().isEmpty()) {
        return;
    }
    input_->controller()->setText(QString());
    chat_->send(text);
    // Brings the end into view even if the user had scrolled up to read.
    scrollToEnd();
}

void AiChatPane::scrollToEnd()
{
    // The new views get their height over the next layout passes: follow the range until the
    // frame is drawn.
    pinnedToEnd_ = true;
    QScrollBar* bar = threadArea_->verticalScrollBar();
    // Moves as far as the present range allows. Later growth is followed by the range handler set
    // up in the constructor.
    bar->setValue(bar->maximum());
    // After 50 ms the position is set one last time and the pin released, so that the user can
    // scroll up again without being pulled back.
    QTimer::singleShot(50, this, [this] {
        QScrollBar* bar = threadArea_->verticalScrollBar();
        bar->setValue(bar->maximum());
        pinnedToEnd_ = false;
    });
}

bool AiChatPane::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == input_->editor() && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Masking drops the keypad flag, which the Enter key of the number pad carries, so that
        // key sends too. With Shift, Control, Alt or Meta held the key goes on to the editor.
        const Qt::KeyboardModifiers held =
            key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && held == Qt::NoModifier) {
            send();
            // The key is consumed even if send() did nothing, so a plain Return never adds a line
            // break.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace qm
