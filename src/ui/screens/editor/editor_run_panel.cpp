/*
 * Runs the active file's command and keeps the outcome of the last run for a small panel under the
 * code. A file with unsaved changes is saved first; then the command goes to the session's host
 * and its result lands in outcome_, or, without a host, it is typed into a local terminal that
 * shows its own output. Debugging types its command into a terminal too and leaves no outcome.
 * outcome_ and running_ decide what the panel reads, so both are set before changed is emitted and
 * the screen builds its frame anew. The runs are coroutines that can outlast this object, so they
 * look at a guarded pointer after a wait before touching members.
 */
#include "ui/screens/editor/editor_run_panel.h"

#include "core/contracts/engine_services.h"
#include "core/contracts/exceptions.h"
#include "core/contracts/editor_languages.h"
#include "core/shell_quote.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_route.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_toasts.h"
#include "ui/kit/settled.h"
#include "ui/screens/common/session_actions.h"
#include "ui/screens/editor/editor_code_view.h"
#include "ui/screens/editor/editor_entry_points.h"
#include "ui/screens/editor/editor_icons.h"
#include "ui/screens/editor/editor_local_state.h"
#include "ui/screens/editor/editor_providers.h"
#include "ui/screens/editor/editor_saving.h"
#include "ui/screens/editor/editor_session_view.h"
#include "ui/state/device_settings.h"
#include "ui/state/settings_controller.h"
#include "ui/state/nav_state.h"
#include "ui/state/providers.h"

#include <QPainter>
#include <QPlainTextEdit>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>

namespace qm {

namespace {

// The dot of the run panel's header.
class RunDot final : public QWidget {
public:
    RunDot(QColor color, QWidget* parent) : QWidget(parent), color_(std::move(color))
    {
        setObjectName(QStringLiteral("editor-run-dot"));
        setFixedSize(8, 8);
    }
    const QColor& color() const { return color_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Without the pen's outline the circle fills the 8 by 8 widget exactly and no edge is cut
        // off.
        p.setPen(Qt::NoPen);
        p.setBrush(color_);
        p.drawEllipse(QRectF(0, 0, 8, 8));
    }

private:
    QColor color_;
};

// The run panel's frame: its height follows the panel's over 160 ms, the panel anchored at the
// top (it keeps its own height while the frame opens or closes over it); at once under reduced
// motion.
class RunPanelFrame final : public QWidget {
public:
    // The same limit as the maximum height set in buildPanel; the two have to change together, or
    // the frame would cut the panel or leave a gap under it.
    static constexpr int maxHeight = 220;
    static constexpr int durationMs = 160;

    // Takes over the panel and opens from the height `from` to the panel's wished height, capped:
    // a size hint of 300 gives a target of 220. With `from` equal to the target the frame stands
    // at once, which is how a rebuild of a shown panel avoids a second opening.
    RunPanelFrame(QWidget* panel, int from, QWidget* parent) : QWidget(parent), panel_(panel)
    {
        setObjectName(QStringLiteral("editor-run-frame"));
        panel_->setParent(this);
        target_ = std::min(maxHeight, panel_->sizeHint().height());
        resizeTo(from, target_);
    }
    int target() const { return target_; }
    // Closes to nothing, then runs `done`.
    void collapse(std::function<void()> done) { resizeTo(height(), 0, std::move(done)); }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // The panel gets the target height and not the frame's, so a half-open frame cuts it off
        // at the bottom instead of squeezing its layout on each step.
        panel_->setGeometry(0, 0, width(), std::max(target_, 1));
    }

private:
    // Moves the height from one value to another and calls `done` at the end. When there is
    // nothing to animate, `done` runs before this returns, so a caller must be ready for it within
    // its own call.
    void resizeTo(int from, int to, std::function<void()> done = {})
    {
        // An animation stopped before its end does not emit finished, so the `done` of a movement
        // that is replaced midway is dropped and not run early.
        if (animation_ != nullptr) {
            animation_->stop();
            animation_->deleteLater();
            animation_ = nullptr;
        }
        const int duration = qm(parentWidget()).motion.duration(durationMs);
        if (duration == 0 || from == to) {
            setFixedHeight(to);
            if (done) {
                done();
            }
            return;
        }
        // The start height is set by hand, so that the frame is not seen at another height before
        // the first animation step.
        setFixedHeight(from);
        animation_ = new QVariantAnimation(this);
        animation_->setObjectName(QStringLiteral("editor-run-animation"));
        animation_->setDuration(duration);
        animation_->setStartValue(from);
        animation_->setEndValue(to);
        animation_->setEasingCurve(QEasingCurve::OutCubic);
        connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setFixedHeight(v.toInt()); });
        connect(animation_, &QVariantAnimation::finished, this, [this, to, done = std::move(done)] {
            // Sets the exact end height before `done` runs, since `done` may lead the screen to
            // rebuild the panel. The ended animation stays in animation_ until the next resizeTo
            // or the end of the frame, its parent.
            setFixedHeight(to);
            if (done) {
                done();
            }
        });
        animation_->start();
    }

    QWidget* panel_;
    int target_ = 0;
    QVariantAnimation* animation_ = nullptr;
};

} // namespace


QString editorDirOf(const QString& path)
{
    // "/srv/app/main.py" has its last slash at 8 and gives "/srv/app". "/main.py" (slash at 0) and
    // "main.py" (-1) both give "/", as cutting at 0 would leave an empty folder.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// Puts the error stream after the standard one, not interleaved as they were written. A line break
// is added between them only where it is lacking: "a" and "b" read as two lines, and so do "a\n"
// and "b".
QString editorRunOutputText(const CommandResult& result, const QString& truncatedWord, const QString& noOutput)
{
    QString text = result.stdoutText;
    if (!result.stderrText.isEmpty()) {
        if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n'))) {
            text += QLatin1Char('\n');
        }
        text += result.stderrText;
    }
    // The mark is added before the test for emptiness, so a truncated run without text shows the
    // mark and not the words for no output.
    if (result.truncated) {
        text += QStringLiteral("\n[") + truncatedWord + QLatin1Char(']');
    }
    return text.isEmpty() ? noOutput : text;
}

// The last run belongs to a path, not to a tab: the panel comes back when the user returns to the
// tab with that path. panelHeight_ carries the height from one build to the next, so a first
// showing opens from 0 and a rebuild moves from the former height to the new one.
QWidget* EditorRunPanel::buildFrame(QWidget* parent, const EditorTabPtr& tab)
{
    if (!outcome_ || outcome_->path != tab->document().path) {
        // Forgetting the height here lets the panel open from nothing the next time it is shown.
        panelHeight_ = 0;
        return nullptr;
    }
    auto* frame = new RunPanelFrame(buildPanel(parent), panelHeight_, parent);
    // Keeps the target and not the frame's present height, which is still the start height while
    // the opening runs.
    panelHeight_ = frame->target();
    return frame;
}

// Needs an outcome_, which buildFrame has checked. The widgets are a picture of the state at this
// moment: nothing here follows later changes, which reach the user through changed and a new
// build.
QWidget* EditorRunPanel::buildPanel(QWidget* parent)
{
    const AppLocalizations& l = kitL10n(parts_.view);
    const QmColors c = qm(parts_.view).colors;
    const EditorRunOutcome& outcome = *outcome_;
    auto* panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("editor-run-panel"));
    panel->setMaximumHeight(220);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(12, 6, 8, 6);
    column->setSpacing(4);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    // The exit code is optional, and an empty one equals no number: a run that ended without a
    // code is therefore not a success but a failure, and takes the danger colour.
    const bool success = outcome.result && outcome.result->exitCode == 0 && !outcome.error;
    const bool failure = outcome.error || (outcome.result && outcome.result->exitCode != 0);
    // running_ is asked first because a repeated run sets it while outcome_ still holds the
    // previous result; that result's colour would otherwise pass for the new run's.
    const QColor tone = running_ ? c.inkMuted : success ? c.success : failure ? c.danger : c.inkMuted;
    head->addWidget(new RunDot(tone, panel));
    auto* command = new QmElidedLabel(outcome.command, [](const Qm& t) { return t.type.monoSmall(); }, panel);
    command->setObjectName(QStringLiteral("editor-run-command"));
    head->addWidget(command, 1);
    if (outcome.result) {
        const QString exit = outcome.result->exitCode ? l.editorRunExit(*outcome.result->exitCode) : l.editorRunNoExit();
        // Whole milliseconds, the rest cut off: a run of 1.5 seconds reads 1500 ms.
        const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(outcome.result->duration).count();
        auto* exitLabel = new QmElidedLabel(exit + QStringLiteral(" · ") + QString::number(ms) + QStringLiteral(" ms"),
                                            [tone](const Qm& t) {
                                                QmTextStyle s = t.type.caption();
                                                s.color = tone;
                                                return s;
                                            },
                                            panel);
        exitLabel->setObjectName(QStringLiteral("editor-run-exit"));
        head->addWidget(exitLabel);
    }
    auto* again = new QmIconButton(EditorIcons::replay(), l.editorRun(), panel);
    again->setObjectName(QStringLiteral("editor-run-again"));
    again->setSize(24);
    // The buttons belong to the screen's widgets and may be pressed after this object has gone, so
    // their handlers hold a guarded pointer.
    QPointer<EditorRunPanel> self = this;
    if (!running_) {
        again->setOnPressed([self] {
            if (self) {
                // Asks for the active tab at the press, not at the build. The task that runFile
                // returns can be dropped: a QCoro task starts at once and goes on without its
                // handle.
                if (EditorTabPtr t = self->parts_.workspace->active()) {
                    self->runFile(t);
                }
            }
        });
    }
    head->addWidget(again);
    auto* close = new QmIconButton(QmIcons::close(), l.actionClose(), panel);
    close->setObjectName(QStringLiteral("editor-run-close"));
    close->setSize(24);
    close->setOnPressed([self, panel] {
        // Looked up at the press because the frame does not exist yet when the panel is built; it
        // becomes the panel's parent afterwards, in its constructor.
        auto* frame = dynamic_cast<RunPanelFrame*>(panel->parentWidget());
        // The outcome is dropped after the frame has closed, so the text stays readable while it
        // shrinks. Dropping it does not stop a command under way.
        const auto closed = [self] {
            if (self) {
                self->outcome_.reset();
                Q_EMIT self->changed(false);
            }
        };
        if (frame != nullptr) {
            frame->collapse(closed);
        } else {
            closed();
        }
    });
    head->addWidget(close);
    column->addLayout(head);
    auto* output = new QPlainTextEdit(panel);
    output->setObjectName(QStringLiteral("editor-run-output"));
    output->setReadOnly(true);
    output->setFrameShape(QFrame::NoFrame);
    output->setFont(qm(parts_.view).type.monoSmall().font);
    QString text;
    // Same order as the dot's colour: a run in progress hides an older error or result, and an
    // error comes before a result.
    if (running_) {
        text = l.editorRunning();
    } else if (outcome.error) {
        text = *outcome.error;
        QPalette palette = output->palette();
        palette.setColor(QPalette::Text, c.danger);
        output->setPalette(palette);
    } else if (outcome.result) {
        text = editorRunOutputText(*outcome.result, l.editorRunTruncated(), l.editorRunNoOutput());
    }
    output->setPlainText(text);
    output->setAccessibleName(l.editorRun());
    column->addWidget(output, 1);
    return panel;
}

EditorRunPanel::EditorRunPanel(EditorScreenParts parts, EditorSaving& saving, QObject* parent)
    : QObject(parent), parts_(std::move(parts)), saving_(saving)
{
}

void EditorRunPanel::toast(const QString& text)
{
    QmToasts::show(parts_.view, text);
}

// Saves if needed, then runs on the host or hands over to a local terminal. running_ is held from
// before the save until the result is in or the run is given up, and each way out that finds this
// object alive has to release it, or no further run could start.
QCoro::Task<> EditorRunPanel::runFile(EditorTabPtr tab)
{
    const std::optional<QString> command = parts_.container.read(editorLanguagesProvider)->runCommand(tab->languageId(), tab->document().path);
    // A draft has no file that a command could be given, and a language without a run command has
    // nothing to start.
    if (!command || tab->draftName() || running_) {
        co_return;
    }
    if (refuseControlCharacters(tab->document().path)) {
        co_return;
    }
    QPointer<EditorRunPanel> self = this;
    // Set before the first wait, so that a second press meanwhile starts nothing.
    running_ = true;
    if (tab->dirty()) {
        co_await saving_.save(tab);
        if (!self) {
            co_return;
        }
        // save reports no result here, so the tab itself is asked: still dirty means the save was
        // refused, failed or called off, and running would use the old text on disk.
        if (tab->dirty()) {
            running_ = false;
            Q_EMIT changed(false);
            co_return;
        }
    }
    // For /srv/app/main.py this changes to the quoted /srv/app and then runs the command, so
    // relative paths in the program start at its folder. The && keeps the command from running
    // elsewhere when the folder cannot be entered.
    const QString line = QStringLiteral("cd ") + shellQuote(editorDirOf(tab->document().path)) + QStringLiteral(" && ")
                         + *command;
    // Empty without a session, without a terminal in it, or when the terminal belongs to no host;
    // all three run on this computer.
    const std::optional<QString> hostId = parts_.session && parts_.session->terminal() ? parts_.session->terminal()->hostId() : std::nullopt;
    if (!hostId) {
        // Released before the command is sent, since the terminal shows the output and no result
        // comes back to wait for.
        running_ = false;
        Q_EMIT changed(false);
        co_await sendToLocalTerminal(line);
        co_return;
    }
    // Neither result nor error yet: this replaces the former run's outcome and gives buildFrame
    // the path it compares, so the panel can appear while the command works.
    outcome_ = EditorRunOutcome{*command, tab->document().path, std::nullopt, std::nullopt};
    Q_EMIT changed(true);
    const std::shared_ptr<SessionManager> manager = parts_.container.read(engineProvider).sessions;
    std::optional<CommandResult> result;
    std::optional<QString> error;
    const std::chrono::milliseconds timeout = std::chrono::seconds(120);
    // Both handlers write to locals of this coroutine, which stay alive while it waits; members
    // are changed only after the wait, once the answer says that this object is still there.
    auto running = settle(
        self, manager->runCommand(*hostId, line, timeout), [&result](CommandResult ran) { result = std::move(ran); },
        [&error](const Failure& failure) {
            if (const auto* e = failure.as<CommandRunException>()) {
                // The code stands first and the message follows after a colon if there is one;
                // with an empty message the code stands alone.
                error = e->message().isEmpty() ? e->code() : e->code() + QStringLiteral(": ") + e->message();
            } else {
                error = errorTextOf(failure.error());
            }
        });
    const bool there = co_await running;
    if (!there) {
        co_return;
    }
    outcome_ = EditorRunOutcome{*command, tab->document().path, result, error};
    // Cleared before the signal, or the panel would be rebuilt with the text of a run in progress.
    running_ = false;
    Q_EMIT changed(true);
    if (error) {
        toast(kitL10n(parts_.view).editorRunFailed());
    }
}

// Unlike runFile it neither checks nor sets running_ and keeps no outcome: the debugger is used by
// hand in the terminal, so the work here ends once the line is typed.
QCoro::Task<> EditorRunPanel::debugFile(EditorTabPtr tab)
{
    const std::optional<QString> command = parts_.container.read(editorLanguagesProvider)->debugCommand(tab->languageId(), tab->document().path);
    if (!command || tab->draftName()) {
        co_return;
    }
    if (refuseControlCharacters(tab->document().path)) {
        co_return;
    }
    QPointer<EditorRunPanel> self = this;
    if (tab->dirty()) {
        co_await saving_.save(tab);
        if (!self || tab->dirty()) {
            co_return;
        }
    }
    const QString line = QStringLiteral("cd ") + shellQuote(editorDirOf(tab->document().path)) + QStringLiteral(" && ")
                         + *command;
    // A terminal is enough here, with or without a host, because the line is typed and not run
    // through the session manager.
    if (!parts_.session || !parts_.session->terminal()) {
        co_await sendToLocalTerminal(line);
        co_return;
    }
    // The line break acts as Enter; without it the command would wait at the prompt. The view then
    // moves to that terminal.
    parts_.session->terminal()->sendText(line + QLatin1Char('\n'));
    parts_.container.notifier(navProvider).openSession(parts_.session->terminal()->id());
}

bool EditorRunPanel::refuseControlCharacters(const QString& path)
{
    // Typed at the prompt, such a character acts as a key before the shell reads any quote.
    if (!holdsControlCharacter(path)) {
        return false;
    }
    toast(kitL10n(parts_.view).editorPathControlCharacter());
    return true;
}

// Opens a new local terminal and types the line into it. The text is taken by value because it has
// to outlive the wait for the terminal.
QCoro::Task<> EditorRunPanel::sendToLocalTerminal(QString commandLine)
{
    QPointer<EditorRunPanel> self = this;
    const std::shared_ptr<SessionManager> manager = parts_.container.read(engineProvider).sessions;
    if (!manager->localTerminalSupported()) {
        toast(kitL10n(parts_.view).editorRunNeedsTerminal());
        co_return;
    }
    try {
        const std::optional<QString> fresh;
        const std::shared_ptr<LocalTerminalSession> terminal = co_await manager->openLocalTerminal(fresh);
        terminal->sendText(commandLine + QLatin1Char('\n'));
        // The line is sent even if this object went during the wait; moving the view and showing
        // an error need its members and are left out then.
        if (self) {
            parts_.container.notifier(navProvider).openSession(terminal->id());
        }
    } catch (...) {
        if (self) {
            toast(errorTextOf(std::current_exception()));
        }
    }
}

} // namespace qm
