#pragma once

// The code-editor view behind the editor's tab controllers: each tab keeps one QScintilla editor
// (its text, undo history, cursor and scroll position); the screen shows the active tab's.

#include "core/contracts/editor_controllers.h"

#include <QPointer>
#include <QRegularExpression>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QTimer;

#include "ui/screens/editor/editor_qsci.h"

namespace qm {

// The text of one tab, held by its own editor widget (shown only while its tab is active).
class ScintillaTextController final : public EditorTextController {
public:
    ScintillaTextController(const QString& initial, int indentWidth);
    ~ScintillaTextController() override;

    QString text() const override;
    void replaceAll(const QString& text) override;
    bool canUndo() const override;
    bool canRedo() const override;
    void undo() override;
    void redo() override;
    int indentWidth() const override { return indentWidth_; }
    Subscription onChanged(std::function<void()> fn) override { return changed_.add(std::move(fn)); }
    quint64 revision() const override { return revision_; }

    QsciScintilla* editor() const { return editor_; }
    // The line and column (0-based, in characters) of the selection's moving end.
    std::pair<int, int> cursor() const;
    int lineCount() const;
    // A collapsed cursor at the line's start or end, scrolled into the middle when not visible.
    void putCursor(int line, bool atEnd);

private:
    // Tells the listeners of changes they have not heard of yet.
    void tellChange();

    QPointer<QsciScintilla> editor_;
    int indentWidth_;
    quint64 revision_ = 1;
    bool unheard_ = false;
    bool tellQueued_ = false;
    ListenerList<> changed_;
};

// The find and replace state of one tab: its query, options, matches and the current one. The
// bar shows it; the tab keeps it across tab switches.
class EditorFind final : public EditorFindController {
public:
    explicit EditorFind(ScintillaTextController& text);
    ~EditorFind() override;

    bool open() const { return open_; }
    bool replaceMode() const { return replaceMode_; }
    bool caseSensitive() const { return caseSensitive_; }
    bool regex() const { return regex_; }
    const QString& query() const { return query_; }
    const QString& replacement() const { return replacement_; }
    // Character ranges (start, length) of the matches in the text.
    const std::vector<std::pair<qsizetype, qsizetype>>& matches() const { return matches_; }
    // -1 without a match.
    int current() const { return matches_.empty() ? -1 : current_; }

    void findMode();
    void replaceModeOn();
    void toggleCase();
    void toggleRegex();
    void setQuery(const QString& query);
    // A query typed key by key: searched once the typing pauses (or before the next step).
    void typeQuery(const QString& query);
    // Runs the search a pause still holds back (a typed query, edits of the text).
    void settle();
    void setReplacement(const QString& replacement) { replacement_ = replacement; }
    void next();
    void previous();
    void replaceCurrent();
    void replaceAll();
    void close();
    [[nodiscard]] Subscription onChanged(std::function<void()> fn) { return changed_.add(std::move(fn)); }

private:
    std::optional<QRegularExpression> pattern() const;
    void search();
    void selectCurrent();
    void notify() { changed_.notify(); }

    ScintillaTextController& text_;
    Subscription textChanged_;
    bool open_ = false;
    bool replaceMode_ = false;
    bool caseSensitive_ = false;
    bool regex_ = false;
    bool replacing_ = false;
    QString query_;
    QString replacement_;
    QString searched_;
    quint64 searchedRevision_ = 0;
    std::optional<QString> typedQuery_;
    std::unique_ptr<QTimer> pause_;
    std::vector<std::pair<qsizetype, qsizetype>> matches_;
    int current_ = 0;
    ListenerList<> changed_;
};

// The controllers of the editor screen's tabs.
class ScintillaControllers final : public EditorControllerFactory {
public:
    std::unique_ptr<EditorTextController> text(const QString& initial, int indentWidth) override;
    std::unique_ptr<EditorFindController> find(EditorTextController& text) override;
    std::unique_ptr<EditorScrollController> scroll() override { return nullptr; }
};

} // namespace qm
