#pragma once

// Files put on a terminal's command line: paths of files dropped on a local terminal typed at
// the prompt, and the name an upload takes in a folder that may already hold it.

#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include "core/contracts/session_manager.h"
#include "core/shell_quote.h"
#include "platform/file_drop.h"
#include "providers/provider.h"


#include <functional>
#include <memory>

namespace qm {

// Every non-blank path as one quoted shell word, joined by spaces, with one space after the last;
// empty when no path remains. No line feed: the user completes the command. A path holding a
// control character is left out and counted in `leftOut`.
QString terminalDropLine(const QStringList& paths, int* leftOut = nullptr);

// `name` when the folder has no entry of that name, else the first free "stem (n).ext": an upload
// never replaces a file silently.
QString freeUploadName(const QString& name, const QSet<QString>& taken);

bool isLocalSession(const TerminalSessionPtr& session);

// Files dragged from the desktop onto the window; none until the shell installs the window's.
extern const providers::Provider<std::shared_ptr<FileDropSource>> terminalFileDropProvider;

// Wraps the terminal pane: a hint over it while files are dragged over the window at its place;
// a drop on a local session types the paths, on any other session nothing.
class TerminalDropTarget : public QWidget {
    Q_OBJECT
public:
    TerminalDropTarget(TerminalSessionPtr session, std::shared_ptr<FileDropSource> source, QWidget* child,
                       QWidget* parent = nullptr);

    bool hovering() const { return hovering_; }
    QWidget* hint() const { return hint_; }
    QString hintText() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool covers(QPointF globalPosition) const;
    void setHovering(bool on);

    TerminalSessionPtr session_;
    std::shared_ptr<FileDropSource> source_;
    QWidget* child_;
    QWidget* hint_ = nullptr;
    bool hovering_ = false;
};

} // namespace qm
