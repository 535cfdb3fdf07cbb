/*
 * Types the paths of dropped files into a terminal session and finds unused names for uploads.
 * TerminalDropTarget wraps a child widget, lays a hint over it and follows the events of a
 * FileDropSource, testing each global position against its own rectangle. A drop inside it goes
 * through terminalDropLine() to the session's sendText() if the session is local; other sessions
 * only show a different hint text.
 */
#include "ui/screens/session/file_drop_upload.h"

#include "core/shell_quote.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_toasts.h"

#include <QFileInfo>
#include <QPainter>

#include <algorithm>

namespace qm {

QString terminalDropLine(const QStringList& paths, int* leftOut)
{
    QStringList words;
    int refused = 0;
    for (const QString& path : paths) {
        // Tested before the blank check, so a blank path that holds a control character is
        // counted, while other blank paths are skipped uncounted.
        if (holdsControlCharacter(path)) {
            ++refused;
        } else if (!path.trimmed().isEmpty()) {
            words.append(shellQuote(path));
        }
    }
    if (leftOut != nullptr) {
        *leftOut = refused;
    }
    // Without words the result has no trailing space either, so callers can test it with
    // isEmpty().
    return words.isEmpty() ? QString() : words.join(QLatin1Char(' ')) + QLatin1Char(' ');
}

QString freeUploadName(const QString& name, const QSet<QString>& taken)
{
    if (!taken.contains(name)) {
        return name;
    }
    // A leading dot is part of the stem (".bashrc" has no extension).
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // The split is at the last dot: "a.tar.gz" gives "a.tar" and ".gz", so the first candidate is
    // "a.tar (1).gz". A name without a dot yields -1 and counts as all stem.
    const bool hasExt = dot > 0;
    const QString stem = hasExt ? name.left(dot) : name;
    const QString ext = hasExt ? name.mid(dot) : QString();
    // Ends because `taken` is finite and each n gives a new name: with "a.txt" and "a (1).txt"
    // taken, the result is "a (2).txt".
    for (int n = 1;; ++n) {
        const QString candidate = stem + QStringLiteral(" (%1)").arg(n) + ext;
        if (!taken.contains(candidate)) {
            return candidate;
        }
    }
}

const providers::Provider<std::shared_ptr<FileDropSource>> terminalFileDropProvider{
    "terminalFileDrop", [](providers::Ref&) -> std::shared_ptr<FileDropSource> { return nullptr; }};

// A null session also gives false, so it gets the remote hint and no text.
bool isLocalSession(const TerminalSessionPtr& session)
{
    return std::dynamic_pointer_cast<LocalTerminalSession>(session) != nullptr;
}

namespace {

class DropHint : public QWidget {
public:
    DropHint(std::function<QString()> text, QWidget* parent) : QWidget(parent), text_(std::move(text))
    {
        setObjectName(QStringLiteral("terminal-drop-hint"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const Qm q = qm(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(q.colors.accent, 1.5));
        painter.setBrush(withAlpha(q.colors.surface, 0.85));
        // Inset by half the 1.5 px pen, so that the stroke is not cut off at the widget's edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
        const QRectF inner = QRectF(rect()).adjusted(16, 16, -16, -16);
        const QmTextStyle style = q.type.bodyStrong();
        painter.setFont(style.font);
        painter.setPen(q.colors.ink);
        painter.drawText(inner, Qt::AlignCenter | Qt::TextWordWrap, text_());
    }

private:
    std::function<QString()> text_;
};

} // namespace

TerminalDropTarget::TerminalDropTarget(TerminalSessionPtr session, std::shared_ptr<FileDropSource> source, QWidget* child,
                                       QWidget* parent)
    : QWidget(parent), session_(std::move(session)), source_(std::move(source)), child_(child)
{
    child_->setParent(this);
    hint_ = new DropHint([this] { return hintText(); }, this);
    hint_->hide();
    // The source may be null, as the provider's default is; nothing is connected then and the hint
    // stays hidden.
    if (source_) {
        connect(source_.get(), &FileDropSource::dragEntered, this, [this](QPointF at) { setHovering(covers(at)); });
        connect(source_.get(), &FileDropSource::dragMoved, this, [this](QPointF at) { setHovering(covers(at)); });
        connect(source_.get(), &FileDropSource::dragExited, this, [this] { setHovering(false); });
        connect(source_.get(), &FileDropSource::dropped, this, [this](const QList<DroppedFile>& files, QPointF at) {
            const bool here = covers(at);
            // The hint goes on every drop, including one that misses this widget or meets a
            // session that is not local.
            setHovering(false);
            if (!here || !isLocalSession(session_)) {
                return;
            }
            QStringList paths;
            for (const DroppedFile& file : files) {
                paths.append(file.path);
            }
            int leftOut = 0;
            const QString line = terminalDropLine(paths, &leftOut);
            if (!line.isEmpty()) {
                session_->sendText(line);
            }
            // Refused paths do not hold back the others: of three files with one refused, two are
            // typed and the message counts one.
            if (leftOut > 0) {
                QmToasts::show(this, kitL10n(this).fileNameControlCharacter(leftOut));
            }
        });
    }
}

QString TerminalDropTarget::hintText() const
{
    const AppLocalizations& l10n = kitL10n(this);
    return isLocalSession(session_) ? l10n.terminalDropHere() : l10n.terminalDropRemote();
}

bool TerminalDropTarget::covers(QPointF globalPosition) const
{
    // A hidden widget keeps its geometry, so without isVisible() a pane not on screen could take
    // the drop.
    return isVisible() && rect().contains(mapFromGlobal(globalPosition.toPoint()));
}

void TerminalDropTarget::setHovering(bool on)
{
    if (hovering_ == on) {
        return;
    }
    hovering_ = on;
    hint_->setVisible(on);
    if (on) {
        hint_->raise();
    }
}

void TerminalDropTarget::resizeEvent(QResizeEvent* event)
{
    // No layout manages the child and the hint; their geometry is set here alone.
    QWidget::resizeEvent(event);
    child_->setGeometry(rect());
    hint_->setGeometry(rect().adjusted(12, 12, -12, -12));
}

} // namespace qm
