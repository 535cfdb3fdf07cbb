#include "ui/screens/editor/editor_code_view.h"

#include "ui/screens/editor/editor_qsci.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QTimer>

#include <algorithm>

namespace qm {

namespace {

// Whether assistive technology listens, as Qt last told: the state the code views are set for.
bool listening = false;

// Marks the views made here: another owner's QScintilla view keeps its notifications.
constexpr const char* kCodeView = "qmCodeView";
// How long the keys must rest before the find bar searches again.
constexpr std::chrono::milliseconds kFindPause{150};

bool isCodeView(QObject* object)
{
    return object->property(kCodeView).toBool();
}

// QScintilla's accessibility turns every edit and every caret move into a character offset by
// counting the characters from the start of the document: on each key and again on each paint,
// tens of milliseconds at the end of a large file. Qt builds a widget's interface on its first
// accessibility event (its name set, a focus change) even when no assistive technology listens.
// So while none does, a code view gets a plain interface (its role and name) and sends no text
// notifications; once one starts, the plain interfaces are dropped, the next query builds
// QScintilla's full one and the notifications go to it again.
class QuietCodeViewAccessible final : public QAccessibleWidget {
public:
    explicit QuietCodeViewAccessible(QWidget* view) : QAccessibleWidget(view, QAccessible::EditableText) {}
};

QAccessibleInterface* quietCodeViewFactory(const QString& className, QObject* object)
{
    // Asked before QScintilla's own factory, which answers for the base class.
    if (listening || className != QLatin1String("QsciScintilla")) {
        return nullptr;
    }
    auto* view = qobject_cast<QsciScintilla*>(object);
    return view != nullptr && isCodeView(view) ? new QuietCodeViewAccessible(view) : nullptr;
}

// The changes a code view reports to its container. The text notifications are the ones that set
// off QScintilla's counting; the controller counts its revisions from the "before" ones, which
// stay. A notification passes when any of its bits is in the mask, so the bits that only qualify
// a change (who made it, where in an undo it falls) go too.
void maskChangesFor(QsciScintilla* view, bool assistiveTechnology)
{
    long mask = QsciScintillaBase::SC_MODEVENTMASKALL;
    if (!assistiveTechnology) {
        using B = QsciScintillaBase;
        mask &= ~long(B::SC_MOD_INSERTTEXT | B::SC_MOD_DELETETEXT | B::SC_PERFORMED_USER | B::SC_PERFORMED_UNDO |
                      B::SC_PERFORMED_REDO | B::SC_MULTISTEPUNDOREDO | B::SC_LASTSTEPINUNDOREDO |
                      B::SC_MULTILINEUNDOREDO | B::SC_STARTACTION);
    }
    view->SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK, mask);
}

class CodeViewAccessibilityWatch final : public QAccessible::ActivationObserver {
public:
    void accessibilityActiveChanged(bool active) override
    {
        listening = active;
        const QWidgetList widgets = QApplication::allWidgets();
        for (QWidget* widget : widgets) {
            auto* view = qobject_cast<QsciScintilla*>(widget);
            if (view == nullptr || !isCodeView(view)) {
                continue;
            }
            maskChangesFor(view, active);
            // The cached interface was built for the other state.
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view);
            if (iface != nullptr && (dynamic_cast<QuietCodeViewAccessible*>(iface) != nullptr) == active) {
                QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
            }
        }
    }
};

QsciScintilla* newCodeView()
{
    static const bool installed = [] {
        listening = QAccessible::isActive();
        QAccessible::installFactory(quietCodeViewFactory);
        // Kept for the life of the process, as Qt keeps the factory.
        static auto* watch = new CodeViewAccessibilityWatch;
        QAccessible::installActivationObserver(watch);
        return true;
    }();
    Q_UNUSED(installed);
    auto* view = new QsciScintilla;
    view->setProperty(kCodeView, true);
    maskChangesFor(view, listening);
    return view;
}

} // namespace

ScintillaTextController::ScintillaTextController(const QString& initial, int indentWidth)
    : editor_(newCodeView()), indentWidth_(indentWidth)
{
    editor_->setUtf8(true);
    editor_->setEolMode(QsciScintilla::EolUnix);
    editor_->setIndentationWidth(indentWidth);
    editor_->setTabWidth(indentWidth);
    editor_->setText(initial);
    // The opened text is where the history starts.
    editor_->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    editor_->SendScintilla(QsciScintillaBase::SCI_SETSAVEPOINT);
    // Counted as the change begins, so that the revision is new by the time anyone can ask.
    // The listeners hear of it once the event that made it is over; changes made through this
    // controller's own calls are told before the call returns.
    QObject::connect(editor_, &QsciScintillaBase::SCN_MODIFIED, editor_,
                     [this](int, int type, const char*, int, int, int, int, int, int, int) {
                         if ((type & (QsciScintillaBase::SC_MOD_BEFOREINSERT | QsciScintillaBase::SC_MOD_BEFOREDELETE)) == 0) {
                             return;
                         }
                         ++revision_;
                         unheard_ = true;
                         if (!tellQueued_) {
                             tellQueued_ = true;
                             QMetaObject::invokeMethod(editor_, [this] {
                                 tellQueued_ = false;
                                 tellChange();
                             }, Qt::QueuedConnection);
                         }
                     });
    QObject::connect(editor_, &QsciScintilla::cursorPositionChanged, editor_, [this](int, int) { changed_.notify(); });
}

ScintillaTextController::~ScintillaTextController()
{
    // The widget may sit in a screen's layout: deleting it takes it out.
    delete editor_.data();
}

void ScintillaTextController::tellChange()
{
    if (unheard_) {
        unheard_ = false;
        changed_.notify();
    }
}

QString ScintillaTextController::text() const
{
    if (!editor_) {
        return QString();
    }
    // Decoded straight from the document's buffer: QScintilla's own copy goes one byte at a time,
    // most of the time of a keystroke at the end of a large file (the dirty mark asks each time).
    const long length = editor_->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    const auto* bytes = static_cast<const char*>(editor_->SendScintillaPtrResult(QsciScintillaBase::SCI_GETCHARACTERPOINTER));
    return bytes != nullptr ? QString::fromUtf8(bytes, qsizetype(length)) : QString();
}

void ScintillaTextController::replaceAll(const QString& text)
{
    if (!editor_) {
        return;
    }
    // One step of the history: undo brings the old text back whole.
    editor_->beginUndoAction();
    editor_->selectAll(true);
    editor_->replaceSelectedText(text);
    editor_->endUndoAction();
    tellChange();
}

bool ScintillaTextController::canUndo() const
{
    return editor_ && editor_->isUndoAvailable();
}

bool ScintillaTextController::canRedo() const
{
    return editor_ && editor_->isRedoAvailable();
}

void ScintillaTextController::undo()
{
    if (canUndo()) {
        editor_->undo();
        tellChange();
    }
}

void ScintillaTextController::redo()
{
    if (canRedo()) {
        editor_->redo();
        tellChange();
    }
}

std::pair<int, int> ScintillaTextController::cursor() const
{
    int line = 0;
    int index = 0;
    if (editor_) {
        editor_->getCursorPosition(&line, &index);
    }
    return {line, index};
}

int ScintillaTextController::lineCount() const
{
    return editor_ ? std::max(1, editor_->lines()) : 1;
}

void ScintillaTextController::putCursor(int line, bool atEnd)
{
    if (!editor_) {
        return;
    }
    const int clamped = std::clamp(line, 0, lineCount() - 1);
    int column = 0;
    if (atEnd) {
        const long end = editor_->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, clamped);
        int endLine = 0;
        editor_->lineIndexFromPosition(int(end), &endLine, &column);
    }
    editor_->setCursorPosition(clamped, column);
    const long first = editor_->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE);
    const long shown = editor_->SendScintilla(QsciScintillaBase::SCI_LINESONSCREEN);
    if (clamped < first || clamped >= first + shown) {
        editor_->SendScintilla(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE,
                               std::max<long>(0, clamped - shown / 2));
    }
}

// ---- Find ---------------------------------------------------------------------------------------

EditorFind::EditorFind(ScintillaTextController& text) : text_(text), pause_(std::make_unique<QTimer>())
{
    // Searching a large text on every key would lag behind the typing: edits and typed queries
    // are searched once the keys pause.
    pause_->setSingleShot(true);
    pause_->setInterval(kFindPause);
    pause_->callOnTimeout([this] { settle(); });
    textChanged_ = text_.onChanged([this] {
        if (open_ && !replacing_ && text_.revision() != searchedRevision_) {
            pause_->start();
        }
    });
}

EditorFind::~EditorFind() = default;

void EditorFind::findMode()
{
    open_ = true;
    replaceMode_ = false;
    search();
    notify();
}

void EditorFind::replaceModeOn()
{
    open_ = true;
    replaceMode_ = true;
    search();
    notify();
}

void EditorFind::toggleCase()
{
    caseSensitive_ = !caseSensitive_;
    search();
    notify();
}

void EditorFind::toggleRegex()
{
    regex_ = !regex_;
    search();
    notify();
}

void EditorFind::typeQuery(const QString& query)
{
    typedQuery_ = query;
    pause_->start();
}

void EditorFind::settle()
{
    pause_->stop();
    if (typedQuery_) {
        const QString query = *std::exchange(typedQuery_, std::nullopt);
        setQuery(query);
    }
    if (open_ && text_.revision() != searchedRevision_) {
        search();
        notify();
    }
}

void EditorFind::setQuery(const QString& query)
{
    typedQuery_.reset();
    if (query == query_) {
        return;
    }
    query_ = query;
    current_ = 0;
    search();
    selectCurrent();
    notify();
}

std::optional<QRegularExpression> EditorFind::pattern() const
{
    if (query_.isEmpty()) {
        return std::nullopt;
    }
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (!caseSensitive_) {
        options |= QRegularExpression::CaseInsensitiveOption;
    }
    QRegularExpression re(regex_ ? query_ : QRegularExpression::escape(query_), options);
    if (!re.isValid()) {
        return std::nullopt;
    }
    return re;
}

void EditorFind::search()
{
    matches_.clear();
    searched_ = text_.text();
    searchedRevision_ = text_.revision();
    const std::optional<QRegularExpression> re = pattern();
    if (!re) {
        return;
    }
    auto it = re->globalMatch(searched_);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // An empty match (a pattern such as "x*") finds nothing to show or replace.
        if (m.capturedLength() > 0) {
            matches_.emplace_back(m.capturedStart(), m.capturedLength());
        }
    }
    current_ = matches_.empty() ? 0 : std::clamp(current_, 0, int(matches_.size()) - 1);
}

void EditorFind::selectCurrent()
{
    QsciScintilla* editor = text_.editor();
    if (editor == nullptr || matches_.empty()) {
        return;
    }
    const auto [start, length] = matches_[size_t(current_)];
    // Scintilla counts bytes of UTF-8.
    const int from = int(searched_.left(start).toUtf8().size());
    const int to = from + int(searched_.mid(start, length).toUtf8().size());
    editor->SendScintilla(QsciScintillaBase::SCI_SETSEL, from, to);
    editor->SendScintilla(QsciScintillaBase::SCI_SCROLLCARET);
}

void EditorFind::next()
{
    settle();
    if (matches_.empty()) {
        return;
    }
    current_ = (current_ + 1) % int(matches_.size());
    selectCurrent();
    notify();
}

void EditorFind::previous()
{
    settle();
    if (matches_.empty()) {
        return;
    }
    current_ = (current_ - 1 + int(matches_.size())) % int(matches_.size());
    selectCurrent();
    notify();
}

void EditorFind::replaceCurrent()
{
    settle();
    if (matches_.empty()) {
        return;
    }
    const auto [start, length] = matches_[size_t(current_)];
    QString replaced = replacement_;
    if (regex_) {
        if (const auto re = pattern()) {
            const QRegularExpressionMatch m = re->match(searched_, start);
            if (m.hasMatch() && m.capturedStart() == start) {
                // Only the match itself is rewritten, with its groups.
                replaced = m.captured(0).replace(*re, replacement_);
            }
        }
    }
    QString next = searched_;
    next.replace(start, length, replaced);
    const int keep = current_;
    replacing_ = true;
    text_.replaceAll(next);
    replacing_ = false;
    current_ = keep;
    search();
    selectCurrent();
    notify();
}

void EditorFind::replaceAll()
{
    settle();
    if (matches_.empty()) {
        return;
    }
    const std::optional<QRegularExpression> re = pattern();
    if (!re) {
        return;
    }
    QString next = searched_;
    if (regex_) {
        next.replace(*re, replacement_);
    } else {
        // A plain replacement is taken literally ("\1" and "$" are text).
        for (auto it = matches_.rbegin(); it != matches_.rend(); ++it) {
            next.replace(it->first, it->second, replacement_);
        }
    }
    replacing_ = true;
    text_.replaceAll(next);
    replacing_ = false;
    search();
    notify();
}

void EditorFind::close()
{
    open_ = false;
    replaceMode_ = false;
    notify();
}

std::unique_ptr<EditorTextController> ScintillaControllers::text(const QString& initial, int indentWidth)
{
    return std::make_unique<ScintillaTextController>(initial, indentWidth);
}

std::unique_ptr<EditorFindController> ScintillaControllers::find(EditorTextController& text)
{
    auto* scintilla = dynamic_cast<ScintillaTextController*>(&text);
    if (scintilla == nullptr) {
        return nullptr;
    }
    return std::make_unique<EditorFind>(*scintilla);
}

} // namespace qm
