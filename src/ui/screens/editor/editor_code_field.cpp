/*
 * Styles a QScintilla view with the app's fonts and colours and wraps one in a code field with a
 * floating find bar. styleCodeView() picks a lexer by language id, maps that lexer's styles to
 * highlight scopes and sets up the gutter, whose numbers are then refreshed on each update of the
 * view. EditorCodeField runs it again whenever the theme or the font size changes, so it has to be
 * repeatable on the same view. In the field, text_ supplies the view and find_ works on text_;
 * each change of the find state goes through showFind(), which makes, places or removes the bar.
 */
#include "ui/screens/editor/editor_code_field.h"

#include "ui/kit/fonts.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_text_field.h"
#include "ui/screens/editor/editor_code_view.h"
#include "ui/screens/editor/editor_find_panel.h"
#include "ui/state/device_settings.h"
#include "providers/provider.h"

// QScintilla's headers spell the keywords this build turns off.
#define signals Q_SIGNALS
#define slots Q_SLOTS
#include <Qsci/qscilexerbash.h>
#include <Qsci/qscilexerbatch.h>
#include <Qsci/qscilexercmake.h>
#include <Qsci/qscilexercpp.h>
#include <Qsci/qscilexercsharp.h>
#include <Qsci/qscilexercss.h>
#include <Qsci/qscilexerdiff.h>
#include <Qsci/qscilexerhtml.h>
#include <Qsci/qscilexerjava.h>
#include <Qsci/qscilexerjavascript.h>
#include <Qsci/qscilexerjson.h>
#include <Qsci/qscilexerlua.h>
#include <Qsci/qscilexermakefile.h>
#include <Qsci/qscilexermarkdown.h>
#include <Qsci/qscilexerperl.h>
#include <Qsci/qscilexerproperties.h>
#include <Qsci/qscilexerpython.h>
#include <Qsci/qscilexerruby.h>
#include <Qsci/qscilexersql.h>
#include <Qsci/qscilexerxml.h>
#include <Qsci/qscilexeryaml.h>
#undef signals
#undef slots

#include <QEvent>
#include <QHash>
#include <QKeyEvent>
#include <QScrollBar>
#include <QVBoxLayout>

#include <Qsci/qscistyle.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>

namespace qm {

namespace {

// A lexer of the code view for a language id, or none (plain text).
template <typename Lexer>
QsciLexer* makeLexer(QObject* parent)
{
    // The parent owns the lexer. styleCodeView() passes the view, so a lexer goes at the latest
    // with its view.
    return new Lexer(parent);
}

using LexerMaker = QsciLexer* (*)(QObject*);

// The languages the code view highlights, each with its lexer.
const QHash<QString, LexerMaker>& lexers()
{
    // Filled once, on the first call, and shared by all views. It holds functions rather than
    // lexers because each view needs a lexer of its own.
    static const QHash<QString, LexerMaker> table = [] {
        QHash<QString, LexerMaker> t;
        const auto add = [&t](std::initializer_list<const char*> ids, LexerMaker make) {
            for (const char* id : ids) {
                t.insert(QString::fromLatin1(id), make);
            }
        };
        add({"python"}, &makeLexer<QsciLexerPython>);
        // Languages without an entry of their own borrow a lexer with similar syntax, here the C++
        // one; TypeScript does the same with JavaScript below.
        add({"c", "cpp", "objectivec", "go", "rust", "swift", "kotlin", "dart", "php", "scala", "groovy"},
            &makeLexer<QsciLexerCPP>);
        add({"javascript", "typescript"}, &makeLexer<QsciLexerJavaScript>);
        add({"java"}, &makeLexer<QsciLexerJava>);
        add({"csharp"}, &makeLexer<QsciLexerCSharp>);
        add({"json"}, &makeLexer<QsciLexerJSON>);
        add({"bash", "shell", "dockerfile"}, &makeLexer<QsciLexerBash>);
        add({"xml", "svg"}, &makeLexer<QsciLexerXML>);
        add({"html", "vue"}, &makeLexer<QsciLexerHTML>);
        add({"css", "scss", "less"}, &makeLexer<QsciLexerCSS>);
        add({"yaml"}, &makeLexer<QsciLexerYAML>);
        add({"sql", "pgsql", "mysql"}, &makeLexer<QsciLexerSQL>);
        add({"markdown"}, &makeLexer<QsciLexerMarkdown>);
        add({"makefile"}, &makeLexer<QsciLexerMakefile>);
        add({"cmake"}, &makeLexer<QsciLexerCMake>);
        add({"ruby"}, &makeLexer<QsciLexerRuby>);
        add({"perl"}, &makeLexer<QsciLexerPerl>);
        add({"lua"}, &makeLexer<QsciLexerLua>);
        add({"diff"}, &makeLexer<QsciLexerDiff>);
        add({"ini", "properties", "toml", "nginx", "apache"}, &makeLexer<QsciLexerProperties>);
        add({"dos", "powershell"}, &makeLexer<QsciLexerBatch>);
        return t;
    }();
    return table;
}

// An id that is not in the table gives null, which styleCodeView() treats as plain text.
QsciLexer* lexerFor(const QString& id, QObject* parent)
{
    const LexerMaker make = lexers().value(id, nullptr);
    return make != nullptr ? make(parent) : nullptr;
}

// The highlight scope a lexer style stands for, read from the lexer's own name of it.
QString scopeOf(const QString& description)
{
    const QString d = description.toLower();
    struct Rule {
        const char* word;
        const char* scope;
    };
    // The first word found wins, so the order matters. "Keyword" also contains "key" and would
    // become "attr" if that rule came before "keyword"; a description with both "comment" and
    // "keyword" counts as a comment. The words are in lower case, like the text they are compared
    // with.
    static const Rule rules[] = {
        {"comment", "comment"},     {"keyword", "keyword"},   {"regex", "regexp"},       {"string", "string"},
        {"character", "string"},    {"here document", "string"}, {"number", "number"},   {"operator", "operator"},
        {"preprocessor", "meta"},   {"class", "title"},       {"function", "title"},      {"method", "title"},
        {"tag", "tag"},             {"attribute", "attr"},    {"variable", "variable"},   {"parameter", "params"},
        {"header", "section"},      {"section", "section"},   {"key", "attr"},            {"inserted", "addition"},
        {"added", "addition"},      {"removed", "deletion"},  {"deleted", "deletion"},    {"emphasis", "emphasis"},
        {"strong", "strong"},       {"link", "link"},         {"builtin", "built_in"},    {"constant", "literal"},
    };
    for (const Rule& rule : rules) {
        if (d.contains(QLatin1String(rule.word))) {
            return QString::fromLatin1(rule.scope);
        }
    }
    // No rule matched: the style is drawn as ordinary text.
    return QStringLiteral("root");
}

// The gutter's numbers are the text of a margin, set for the lines in view whenever the view
// updates, so that the current line's number takes a colour of its own: the view's own number
// margin draws every number alike. Style numbers above every lexer's own.
constexpr int kNumberStyle = 250;
constexpr int kCurrentNumberStyle = 251;

// Runs on every update of the view, so it visits only the lines between the first and last one
// shown and skips those whose number and style are already right.
void numberVisibleLines(QsciScintilla* editor)
{
    const int lines = editor->lines();
    const long firstShown = editor->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE);
    // One line more than fits, to cover a line that is cut off at the bottom.
    const long shown = editor->SendScintilla(QsciScintillaBase::SCI_LINESONSCREEN) + 1;
    const long first = editor->SendScintilla(QsciScintillaBase::SCI_DOCLINEFROMVISIBLE, firstShown);
    const long last = std::min<long>(editor->SendScintilla(QsciScintillaBase::SCI_DOCLINEFROMVISIBLE, firstShown + shown),
                                     lines - 1);
    const long current = editor->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION,
                                               editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS));
    QByteArray had(16, '\0');
    for (long line = first; line <= last; ++line) {
        // Scintilla counts lines from 0, the gutter from 1.
        const QByteArray number = QByteArray::number(line + 1);
        const int style = line == current ? kCurrentNumberStyle : kNumberStyle;
        // Only what changed: each change redraws the margin.
        const long length = editor->SendScintilla(QsciScintillaBase::SCI_MARGINGETTEXT, line, static_cast<const char*>(nullptr));
        // The length, asked for with a null buffer, is checked before the text is fetched: below
        // 16 it fits the buffer with a zero byte to spare. A different length already means a
        // different number.
        if (length == number.size() && length < had.size()) {
            editor->SendScintilla(QsciScintillaBase::SCI_MARGINGETTEXT, line, had.constData());
            if (std::strncmp(had.constData(), number.constData(), std::size_t(length)) == 0
                && editor->SendScintilla(QsciScintillaBase::SCI_MARGINGETSTYLE, line) == style) {
                continue;
            }
        }
        editor->setMarginText(int(line), QString::fromLatin1(number), style);
    }
}

} // namespace

// Reads the same table as lexerFor(), so the answer is true exactly for the ids that get a lexer
// in styleCodeView().
bool codeViewHighlights(const QString& languageId)
{
    return lexers().contains(languageId);
}

// May be called any number of times for one view: each call builds a fresh lexer, drops the one
// before and sets every colour again, while the update handler is connected only once. `context`
// supplies the theme for the gutter's font.
void styleCodeView(QsciScintilla* editor, const QWidget* context, const EditorStyle& style, bool indentTabs)
{
    // The code view sizes its fonts in points.
    const auto inPoints = [](QFont f) {
        // pixelSize() is -1 for a font already sized in points, which is then left alone. At 96
        // pixels and 72 points to the inch, 16 pixels become 12 points.
        if (f.pixelSize() > 0) {
            f.setPointSizeF(f.pixelSize() * 0.75);
        }
        return f;
    };
    // A code view made before the shipped fonts are all registered still draws in its family.
    registerShippedFamilies({style.fontFamily});
    QFont font(style.fontFamily);
    font.setStyleHint(QFont::Monospace);
    // The same conversion for the code font: a size of 14 gives 10.5 points.
    font.setPointSizeF(style.fontSize * 0.75);

    // Kept because setLexer() does not delete the lexer it replaces.
    QsciLexer* previous = editor->lexer();
    QsciLexer* lexer = lexerFor(style.languageMode, editor);
    // A scope that the theme does not define takes the plain text colour.
    const auto styleOf = [&style](const QString& scope) {
        const auto it = style.highlight.find(scope);
        return it == style.highlight.end() ? EditorTextStyle{style.text} : it->second;
    };
    if (lexer != nullptr) {
        lexer->setDefaultFont(font);
        lexer->setDefaultPaper(style.background);
        lexer->setDefaultColor(style.text);
        // An empty description marks a number the lexer does not use. The gutter's styles, 250 and
        // 251, lie beyond this range and are set separately below.
        for (int s = 0; s < 128; ++s) {
            const QString description = lexer->description(s);
            if (description.isEmpty()) {
                continue;
            }
            const QString scope = scopeOf(description);
            const EditorTextStyle scoped = scope == QLatin1String("root") ? EditorTextStyle{style.text} : styleOf(scope);
            QFont f = font;
            f.setItalic(scoped.italic);
            // A weight of 0 stands for none given and keeps the weight of the base font.
            if (scoped.weight > 0) {
                f.setWeight(QFont::Weight(scoped.weight));
            }
            lexer->setFont(f, s);
            lexer->setColor(scoped.color.isValid() ? scoped.color : style.text, s);
            lexer->setPaper(style.background, s);
        }
    }
    editor->setLexer(lexer);
    // Deleted only after the view has been given its replacement. Without this, every change of
    // theme or font size would leave one more lexer under the view.
    if (previous != nullptr && previous != lexer) {
        previous->deleteLater();
    }
    // Plain text has no lexer to carry these defaults, so the view gets them directly.
    if (lexer == nullptr) {
        editor->setFont(font);
        editor->setPaper(style.background);
        editor->setColor(style.text);
    }
    editor->setCaretForegroundColor(style.cursor);
    editor->setSelectionBackgroundColor(style.selection);
    editor->setCaretLineVisible(true);
    editor->setCaretLineBackgroundColor(style.currentLine);
    // The line height: the extra leading split above and below.
    const int extra = int(std::lround((style.lineHeight - 1.0) * style.fontSize / 2.0));
    editor->SendScintilla(QsciScintillaBase::SCI_SETEXTRAASCENT, extra);
    editor->SendScintilla(QsciScintillaBase::SCI_SETEXTRADESCENT, extra);
    // Gutter: line numbers in the small monospaced style, then the fold indicators.
    QFont numbers = inPoints(qm(context).type.monoSmall().font);
    editor->setMarginsFont(numbers);
    // Margin 0 shows the text that numberVisibleLines() sets for each line, aligned to the right.
    editor->setMarginType(0, QsciScintilla::TextMarginRightJustified);
    QsciStyle(kNumberStyle, QStringLiteral("line numbers"), style.blockIndicator, style.background, numbers).apply(editor);
    QsciStyle(kCurrentNumberStyle, QStringLiteral("current line number"), style.text, style.background, numbers).apply(editor);
    // As wide as the last line's number and one digit more (the margin's own padding), at least
    // four digits; it grows and shrinks with the text. The view reports no line changes (its
    // change notifications are masked), so the width is checked as the view updates.
    const auto fitNumbers = [editor](bool force) {
        // With 250 lines this is 3 and the margin is as wide as four zeros; with 12000 lines it is
        // 5 and the width is that of six.
        const int digits = std::max(3, int(QString::number(std::max(1, editor->lines())).size()));
        // The count last used is kept on the view, so most updates end here. `force` is for
        // restyling, where a new font changes the width though the count stays the same.
        if (force || editor->property("qmNumberDigits").toInt() != digits) {
            editor->setProperty("qmNumberDigits", digits);
            editor->setMarginWidth(0, QString(digits + 1, QLatin1Char('0')));
        }
    };
    fitNumbers(true);
    // The flag on the view keeps repeated styling from adding a handler each time. The handler
    // captures nothing but the view and is tied to its lifetime, so the first connection stays
    // valid for later styles.
    if (!editor->property("qmFitsNumbers").toBool()) {
        editor->setProperty("qmFitsNumbers", true);
        QObject::connect(editor, &QsciScintillaBase::SCN_UPDATEUI, editor, [editor, fitNumbers](int) {
            fitNumbers(false);
            numberVisibleLines(editor);
        });
    }
    // Fills the gutter now instead of waiting for the next update.
    numberVisibleLines(editor);
    editor->setMarginsBackgroundColor(style.background);
    editor->setMarginsForegroundColor(style.blockIndicator);
    editor->setFolding(QsciScintilla::BoxedTreeFoldStyle, 1);
    editor->setMarginWidth(1, 14);
    editor->setFoldMarginColors(style.background, style.background);
    editor->setIndentationGuides(true);
    editor->setIndentationGuidesForegroundColor(style.blockIndicator);
    editor->setIndentationsUseTabs(indentTabs);
    editor->setFrameShape(QFrame::NoFrame);
    // The horizontal bar only for lines wider than the view.
    editor->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTH, 1);
    // Tracking widens the scroll width to the longest line displayed so far but does not shrink
    // it, which is why the width starts from 1 above.
    editor->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTHTRACKING, 1);
}

namespace {

// The view comes from text_ and is only placed in this widget. The event filter on the view and on
// the find bar's widgets lets the field handle the find keys wherever the focus is, and keeps the
// bar in its corner.
class EditorCodeField final : public CodeField {
public:
    EditorCodeField(providers::ProviderContainer& container, const CodeFieldOptions& options, QWidget* parent)
        : CodeField(parent), container_(container), language_(options.languageId),
          text_(options.initial, options.indentWidth), find_(text_)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        QsciScintilla* view = text_.editor();
        view->setParent(this);
        view->setAccessibleName(options.accessibleName);
        column->addWidget(view);
        // Focus given to the field goes on to the view, where the typing happens.
        setFocusProxy(view);
        restyle();
        // The caret starts behind the initial text; replaceAll() puts it there again after new
        // text.
        view->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
        view->installEventFilter(this);
        // Theme and font size both lead to a full restyle, since the lexer's colours and fonts are
        // fixed when it is set up.
        connect(&QmThemeHost::instance(), &QmThemeHost::themeChanged, this, [this] { restyle(); });
        fontSize_ = container_.listen(terminalFontSizeProvider, [this](const auto&, const auto&) { restyle(); });
        findChanged_ = find_.onChanged([this] { showFind(); });
    }

    ~EditorCodeField() override
    {
        // The find bars (a closed one may still wait for its deletion) hold the find state, which
        // goes before the children do.
        qDeleteAll(findChildren<EditorFindPanel*>(Qt::FindDirectChildrenOnly));
        // The view is deleted with the text controller, after this body: its last events must not
        // reach a filter that asks the controller for it.
        if (QsciScintilla* view = text_.editor()) {
            view->removeEventFilter(this);
        }
    }

    QString text() const override { return text_.text(); }
    QString selectedText() const override { return text_.editor()->selectedText(); }
    void replaceAll(const QString& text) override
    {
        text_.replaceAll(text);
        text_.editor()->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    }
    void undo() override { text_.undo(); }
    QWidget* textArea() const override { return text_.editor(); }

protected:
    // Returning true consumes a key. Resize and move events only reposition the bar and then go on
    // to the view as usual.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        QsciScintilla* view = text_.editor();
        if (watched == view && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
            placeFind();
        }
        if (event->type() == QEvent::KeyPress && (watched == view || (panel_ != nullptr && panel_->isAncestorOf(qobject_cast<QWidget*>(watched))))) {
            const auto* key = static_cast<QKeyEvent*>(event);
#ifdef Q_OS_MACOS
            const bool primary = key->modifiers().testFlag(Qt::MetaModifier);
#else
            const bool primary = key->modifiers().testFlag(Qt::ControlModifier);
#endif
            // With Shift held the key is passed on, so that combination stays free for others.
            if (primary && key->key() == Qt::Key_F && !key->modifiers().testFlag(Qt::ShiftModifier)) {
                find_.findMode();
                return true;
            }
            // Escape is taken only while the bar is open; otherwise it goes on, for instance to a
            // dialog around the field. Focus returns to the view because the input that may have
            // had it goes away with the bar.
            if (key->key() == Qt::Key_Escape && find_.open()) {
                find_.close();
                view->setFocus();
                return true;
            }
        }
        return CodeField::eventFilter(watched, event);
    }

private:
    void restyle()
    {
        const double size = container_.read(terminalFontSizeProvider);
        styleCodeView(text_.editor(), this, editorStyle(qm(this).colors, language_, size), false);
    }

    // The bar floats over the text's top right corner: opening it moves no text.
    void showFind()
    {
        if (!find_.open()) {
            if (panel_ != nullptr) {
                panel_->hide();
                // Deletion is deferred because the Escape that closed the bar may still be on its
                // way to one of the bar's own widgets. With panel_ reset at once, placeFind() does
                // nothing and the next opening builds a new bar.
                panel_->deleteLater();
                panel_ = nullptr;
            }
            return;
        }
        if (panel_ == nullptr) {
            panel_ = new EditorFindPanel(find_, false, this);
            panel_->setObjectName(QStringLiteral("code-find"));
            // Key events go to the focused widget inside the bar, so each one needs the filter for
            // the find keys to work there.
            for (QWidget* child : panel_->findChildren<QWidget*>()) {
                child->installEventFilter(this);
            }
            // Placing also shows the bar, so its input is visible by the time it gets the focus.
            placeFind();
            panel_->findField()->setFocus();
        }
        placeFind();
    }

    void placeFind()
    {
        if (panel_ == nullptr) {
            return;
        }
        QsciScintilla* view = text_.editor();
        int inset = 8;
        if (view->verticalScrollBar()->isVisible()) {
            inset += view->verticalScrollBar()->width();
        }
        // Leaves 8 pixels free on the left. In a field 500 wide with a scroll bar of 12, inset is
        // 20 and the bar gets at most 472, which puts its left edge at 8. In a field too narrow
        // for the gaps the width is 0, not negative.
        const int width = std::max(0, std::min(EditorFindPanel::boxWidth, this->width() - inset - 8));
        // Depends on the width, so the width has to be settled first.
        const int height = panel_->preferredSize(width).height();
        panel_->setFixedWidth(width);
        panel_->setGeometry(this->width() - inset - width, 6, width, height);
        // The view is a sibling in the same parent, so the bar must be above it in the stacking
        // order.
        panel_->raise();
        panel_->show();
    }

    // Held by reference: the container must outlive the field, as restyle() reads the font size
    // from it each time.
    providers::ProviderContainer& container_;
    QString language_;
    // Must stay ahead of find_, which is constructed from it. Members are destroyed in reverse
    // order, so the subscriptions below go first, then find_, then the text it works on.
    ScintillaTextController text_;
    EditorFind find_;
    EditorFindPanel* panel_ = nullptr;
    Subscription fontSize_;
    Subscription findChanged_;
};

} // namespace

// Callers see only the CodeField interface; the new field belongs to `parent`.
CodeField* makeEditorCodeField(providers::ProviderContainer& container, const CodeFieldOptions& options, QWidget* parent)
{
    return new EditorCodeField(container, options, parent);
}

} // namespace qm
