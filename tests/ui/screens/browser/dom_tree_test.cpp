// The inspector's DOM tree on a real page: what the first load opens, reloading only for a new DOM
// revision, the line texts and the node menu, following the selection with the breadcrumb, drop
// places and moves, and the menu's edits of the live page.

#include "devtools_fixture.h"
#include "../files/dialog_answers.h"

#include "ui/kit/qm_button.h"
#include "ui/kit/qm_text_field.h"
#include "ui/screens/browser/browser_dialogs.h"

#include <QLineEdit>
#include <QPlainTextEdit>

namespace qm {
namespace {

using test::shownToast;
using test::waitForTask;
using test::waitUntil;

// Loads one sample document into the browser screen, works on its DOM tree through the view's own
// calls and checks the result on both sides: in the listed rows and, through script, in the live
// page. The steps are asynchronous: an edit changes the page, the revision moves on, and the tree
// fetches again, so the tests wait for a row or for the details before they read them. Dialogs and
// menus hand back a task that stays open until they are answered, which is why it is started,
// answered and awaited in that order. Rows are found by HTML id, while the tree and the inspector
// address nodes by agent id.
const QString longTitle = QString(41, QLatin1Char('t'));

// The tests depend on this shape: the nesting down to #leaf gives the depths, #many has eight
// attributes counting its id, the title of #long is one character over the line's limit, and
// #mixed holds text beside an element. #plain must stay the third paragraph of the body, because
// its XPath is checked. New elements are best added after it.
QString treeBody()
{
    return QStringLiteral("<div id=outer><section id=mid><article id=inner><span id=leaf class='a b'>leaf text</span>"
                          "</article></section></div>"
                          "<div id=many a1=1 a2=2 a3=3 a4=4 a5=5 a6=6 a7=7>seven</div>"
                          "<p id=long title='%1'>x</p>"
                          "<p id=mixed>Hello <b>bold</b></p>"
                          "<ul id=list><li id=one>one</li><li id=two>two</li></ul>"
                          "<p id=plain class=keep title=gone>some text</p>")
        .arg(longTitle);
}

class DomTreeTest : public test::DevToolsTest {
protected:
    // The assertion ends just this helper when the tools do not open, so the failure is recorded
    // here and the caller goes on.
    void open(const QString& body = treeBody())
    {
        openDocument(body);
        ASSERT_NE(openTools(), nullptr);
    }
    // The listed node whose id attribute is `htmlId` (or whose tag is `tag` when no id is given).
    // Waits for the fetches under way first (a DOM change reloads the tree).
    std::optional<DomNode> node(const QString& htmlId, const QString& tag = {})
    {
        waitUntil([&] { return !tree()->loading(); });
        // Takes the first match in row order and returns a copy, which outlives a reload of the
        // rows. A node under a closed parent is not listed and gives nullopt, so the tests also
        // use this to tell whether a branch is open.
        for (const auto& row : tree()->rows()) {
            if ((!htmlId.isEmpty() && row.node.attr(QStringLiteral("id")) == htmlId)
                || (htmlId.isEmpty() && row.node.tag == tag)) {
                return row.node;
            }
        }
        return std::nullopt;
    }
    // Takes the agent id, not the HTML id. The root element has depth 0, and -1 means that the
    // node is not listed now. It does not wait for a fetch, so callers look the row up with node()
    // first.
    int depthOf(const QString& id)
    {
        for (const auto& row : tree()->rows()) {
            if (row.node.id == id) {
                return row.depth;
            }
        }
        return -1;
    }
    // Types into a multi-line dialog field (the whole text replaced) and saves.
    void answer(const QString& prefix, const QString& field, std::optional<QString> text)
    {
        // Field names are built from both parts, for example "devtools-attr" and "-value".
        auto* f = waitNamed<QmTextField>(prefix + field);
        ASSERT_NE(f, nullptr) << (prefix + field).toStdString();
        // nullopt saves the dialog as it opened, while an empty string clears the field; the two
        // must not be mixed up.
        if (text) {
            if (auto* multi = qobject_cast<QPlainTextEdit*>(f->editor())) {
                multi->setPlainText(*text);
            } else {
                test::retype(f, *text);
            }
        }
        auto* save = waitNamed<QmButton>(prefix + QStringLiteral("-save"));
        ASSERT_NE(save, nullptr);
        save->activate();
    }
};

TEST_F(DomTreeTest, FirstLoadOpensHtmlAndBodyAndReloadsOnlyForANewRevision)
{
    open();
    // An empty id makes node() search by tag, as these elements have no id in the sample.
    const auto html = node({}, QStringLiteral("html"));
    const auto head = node({}, QStringLiteral("head"));
    const auto body = node({}, QStringLiteral("body"));
    ASSERT_TRUE(html && head && body);
    EXPECT_TRUE(tree()->isExpanded(html->id));
    EXPECT_TRUE(tree()->isExpanded(body->id));
    // The head is listed because its parent is open, but it stays closed itself.
    EXPECT_FALSE(tree()->isExpanded(head->id));
    EXPECT_EQ(depthOf(html->id), 0);
    EXPECT_EQ(depthOf(body->id), 1);
    const auto outer = node(QStringLiteral("outer"));
    ASSERT_TRUE(outer);
    EXPECT_EQ(depthOf(outer->id), 2);
    QmInteractive* line = tree()->lineOf(outer->id);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->objectName(), QStringLiteral("dom-") + outer->id);
    EXPECT_EQ(line->height(), 24);

    // The fetch counter tells a reload that went to the page from one that ended early, which the
    // unchanged rows could not show.
    const int fetched = tree()->fetches();
    waitForTask(tree()->reload());
    EXPECT_EQ(tree()->fetches(), fetched) << "an unchanged revision with a filled tree fetches nothing";

    tree()->toggle(*outer);
    // The first opening has to fetch the children, so the row appears after a wait.
    ASSERT_TRUE(waitUntil([&] { return node(QStringLiteral("mid")).has_value(); }));
    EXPECT_EQ(depthOf(node(QStringLiteral("mid"))->id), 3);
    tree()->toggle(*outer);
    EXPECT_FALSE(node(QStringLiteral("mid")));
    // Taken while the branch is closed again, so the opening that follows must add nothing to it.
    const int afterFirstOpen = tree()->fetches();
    tree()->toggle(*outer);
    EXPECT_TRUE(node(QStringLiteral("mid"))) << "children fetched once are shown again at once";
    EXPECT_EQ(tree()->fetches(), afterFirstOpen);

    // A change through the inspector reloads, and what was open stays open.
    waitForTask(inspector().setAttribute(node(QStringLiteral("plain"))->id, QStringLiteral("data-x"), QStringLiteral("1")));
    // Both conditions belong together: the new attribute proves that fresh rows have arrived, and
    // #mid among them proves that #outer was left open.
    ASSERT_TRUE(waitUntil([&] {
        const auto plain = node(QStringLiteral("plain"));
        return plain && plain->attr(QStringLiteral("data-x")) == QStringLiteral("1") && node(QStringLiteral("mid"));
    }));
    EXPECT_GT(tree()->fetches(), afterFirstOpen);
}

TEST_F(DomTreeTest, LinesShowFourAttributesCutLongValuesAndTheMenuOffersSixEdits)
{
    open();
    const auto many = node(QStringLiteral("many"));
    ASSERT_TRUE(many);
    const QString manyLine = DomTreeView::lineText(*many, false);
    // Of the eight attributes the first four (id, a1, a2, a3) are written out and an ellipsis
    // stands for the rest, followed by the element's text.
    EXPECT_TRUE(manyLine.startsWith(QStringLiteral("<div id=\"many\" a1=\"1\" a2=\"2\" a3=\"3\" …> seven")))
        << manyLine.toStdString();
    const auto longP = node(QStringLiteral("long"));
    // The title has 41 characters, so 40 remain, with the ellipsis inside the quotes.
    EXPECT_TRUE(DomTreeView::lineText(*longP, false).contains(QString(40, QLatin1Char('t')) + QStringLiteral("…\"")));
    const auto list = node(QStringLiteral("list"));
    // A closed element shows its end tag on the same line; an open one leaves it out, as its
    // children follow below.
    EXPECT_TRUE(DomTreeView::lineText(*list, false).endsWith(QStringLiteral(" …</ul>")));
    EXPECT_FALSE(DomTreeView::lineText(*list, true).contains(QStringLiteral("</ul>")));

    // Reads the entries while the menu is up, then closes it and awaits its task, so that one menu
    // is over before the next opens. Without a menu the list is empty and the checks on it fail.
    auto menuOf = [&](const DomNode& n) {
        auto shown = tree()->openMenu(n, window->mapToGlobal(QPoint(100, 100)));
        QmMenuList* menu = openMenu();
        QList<QmAccessibleItem> items;
        for (int i = 0; menu != nullptr && i < menu->accessibleItemCount(); ++i) {
            items.append(menu->accessibleItem(i));
        }
        closeRoutes();
        waitForTask(std::move(shown));
        return items;
    };
    int edits = 0;
    for (const QmAccessibleItem& item : menuOf(*many)) {
        // The opening quotation mark is part of the prefix, which keeps "Edit text" out of the
        // count. Eight attributes are there, six are offered.
        edits += item.name.startsWith(QStringLiteral("Edit “")) ? 1 : 0;
    }
    EXPECT_EQ(edits, 6);
    bool cutInMenu = false;
    for (const QmAccessibleItem& item : menuOf(*longP)) {
        // The menu cuts values at 30 characters, shorter than the 40 of the line, so the same
        // title is cut in both places.
        cutInMenu |= item.name == QStringLiteral("Edit “title”") && item.description == QString(30, QLatin1Char('t')) + QStringLiteral("…");
    }
    EXPECT_TRUE(cutInMenu);

    // A text node: no element entries, two dividers in a row, then the copy entries.
    tree()->toggle(*node(QStringLiteral("mixed")));
    ASSERT_TRUE(waitUntil([&] { return node({}, QStringLiteral("#text")).has_value(); }));
    QStringList names;
    for (const QmAccessibleItem& item : menuOf(*node({}, QStringLiteral("#text")))) {
        // Separators are turned into "-", so the order of entries and dividers can be compared as
        // one list.
        names << (item.role == QAccessible::Separator ? QStringLiteral("-") : item.name);
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("Edit text"), QStringLiteral("-"), QStringLiteral("-"),
                                  QStringLiteral("Copy selector"), QStringLiteral("Copy XPath"), QStringLiteral("Copy HTML"),
                                  QStringLiteral("-"), QStringLiteral("Delete element")}));
}

TEST_F(DomTreeTest, TheTreeFollowsTheSelectionWithTheBreadcrumb)
{
    open();
    // Picking or a search hit selects a node the tree has not fetched yet: it opens the way there.
    ASSERT_TRUE(select(QStringLiteral("#leaf")));
    ASSERT_TRUE(waitUntil([&] { return node(QStringLiteral("leaf")).has_value(); }));
    const QString leaf = node(QStringLiteral("leaf"))->id;
    // The depth counts the way down: html 0, body 1, #outer 2, #mid 3, #inner 4, #leaf 5.
    EXPECT_EQ(depthOf(leaf), 5);
    ASSERT_TRUE(waitUntil([&] { return tree()->lineOf(leaf) != nullptr && tree()->lineOf(leaf)->isSelected(); }));

    // Crumbs and separators share the "devtools-crumb-" prefix, so the separator is told apart by
    // its full name. The labels come out in the order of the child widgets.
    auto crumbs = [&] {
        QStringList out;
        for (QmInteractive* w : tree()->breadcrumb()->findChildren<QmInteractive*>()) {
            if (w->objectName().startsWith(QStringLiteral("devtools-crumb-")) && w->isVisible()) {
                out << (w->objectName() == QStringLiteral("devtools-crumb-separator") ? QStringLiteral(">") : w->accessibleName());
            }
        }
        return out;
    };
    ASSERT_TRUE(waitUntil([&] {
        // Crumbs of an earlier selection may still await deletion and would be counted too, so
        // their deferred deletes are run on every try.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Six nodes from html to #leaf with five separators between them make 11.
        return crumbs().size() == 11;
    })) << crumbs().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(crumbs(), (QStringList{QStringLiteral("html"), QStringLiteral(">"), QStringLiteral("body"), QStringLiteral(">"),
                                     QStringLiteral("div#outer"), QStringLiteral(">"), QStringLiteral("section#mid"),
                                     QStringLiteral(">"), QStringLiteral("article#inner"), QStringLiteral(">"),
                                     QStringLiteral("span#leaf.a.b")}));

    // A crumb selects its node; a line's tap selects it too.
    auto* crumb = named<QmInteractive>(QStringLiteral("devtools-crumb-") + node(QStringLiteral("mid"))->id);
    ASSERT_NE(crumb, nullptr);
    crumb->activate();
    ASSERT_TRUE(waitUntil([&] { return inspector().selectedId.value() == node(QStringLiteral("mid"))->id; }));
    // The selected id and the details are separate values, and the details may arrive later, so
    // each is waited for on its own.
    ASSERT_TRUE(waitUntil([&] { return inspector().details.value() && inspector().details.value()->id == node(QStringLiteral("mid"))->id; }));
    tree()->lineOf(node(QStringLiteral("plain"))->id)->activate();
    ASSERT_TRUE(waitUntil([&] { return inspector().details.value() && inspector().details.value()->selector == QStringLiteral("#plain"); }));
}

TEST_F(DomTreeTest, DropsSplitTheLineAndARefusedMoveSaysWhy)
{
    // The default type stands for an element; for the other node the type is set to text.
    DomNode element;
    DomNode text;
    text.type = QStringLiteral("text");
    const struct {
        const DomNode* node;
        double y;
        DropPlace place;
    } places[] = {
        {&element, 0, DropPlace::before},    {&element, 7.1, DropPlace::before}, {&element, 7.2, DropPlace::inside},
        {&element, 12, DropPlace::inside},   {&element, 16.8, DropPlace::inside}, {&element, 16.9, DropPlace::after},
        {&element, 24, DropPlace::after},    {&text, 11.9, DropPlace::before},    {&text, 12, DropPlace::after},
    };
    for (const auto& c : places) {
        EXPECT_EQ(domDropPlace(*c.node, c.y, 24), c.place) << c.node->type.toStdString() << " at " << c.y;
    }

    open();
    const auto outer = node(QStringLiteral("outer"));
    // A change of the page through the inspector moves the revision, so an equal number afterwards
    // shows that the drop did nothing.
    const int revision = inspector().revision.value();
    waitForTask(tree()->dropped(outer->id, *outer, DropPlace::inside));
    EXPECT_EQ(inspector().revision.value(), revision) << "a node dropped on its own line sends nothing";

    // Selecting #inner makes the tree open the way to it, which saves opening #outer and #mid one
    // by one.
    ASSERT_TRUE(select(QStringLiteral("#inner")));
    ASSERT_TRUE(waitUntil([&] { return node(QStringLiteral("inner")).has_value(); }));
    waitForTask(tree()->dropped(outer->id, *node(QStringLiteral("inner")), DropPlace::inside));
    EXPECT_EQ(shownToast(), QStringLiteral("Cannot move: an element cannot go inside its own descendants."));
    // The toast alone would not prove that the page was left as it was, so the parent is read from
    // the live document.
    EXPECT_EQ(js(QStringLiteral("document.getElementById('outer').parentElement.tagName")), QStringLiteral("BODY"));

    tree()->toggle(*node(QStringLiteral("list")));
    ASSERT_TRUE(waitUntil([&] { return node(QStringLiteral("two")).has_value(); }));
    waitForTask(tree()->dropped(node(QStringLiteral("two"))->id, *node(QStringLiteral("one")), DropPlace::before));
    // The ids are read in document order, so "two,one" shows that the second item now comes first.
    EXPECT_EQ(js(QStringLiteral("[...document.querySelectorAll('#list li')].map(e => e.id).join()")), QStringLiteral("two,one"));

    const auto many = node(QStringLiteral("many"));
    waitForTask(tree()->dropped(node(QStringLiteral("plain"))->id, *many, DropPlace::inside));
    EXPECT_EQ(js(QStringLiteral("document.getElementById('plain').parentElement.id")), QStringLiteral("many"));
    EXPECT_TRUE(tree()->isExpanded(many->id));
    // The body is at depth 1 and #many at 2, so its new child is at 3. node() comes first in the
    // condition, since it waits for the fetch that depthOf() does not wait for.
    ASSERT_TRUE(waitUntil([&] { return node(QStringLiteral("plain")) && depthOf(node(QStringLiteral("plain"))->id) == 3; }));
}

TEST_F(DomTreeTest, AttributeEditsKeepClassAndIdAndRemoveOthersWhenCleared)
{
    open();
    // A copy from before the edits. The actions below keep using it, and its agent id still finds
    // the element after the tree has reloaded.
    const DomNode plain = *node(QStringLiteral("plain"));
    // The part after the colon names the attribute to edit, and the dialog opens filled with its
    // name and value.
    auto keep = tree()->runMenuAction(plain, QStringLiteral("attr:class"));
    auto* name = waitNamed<QmTextField>(QStringLiteral("devtools-attr-name"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QStringLiteral("class"));
    EXPECT_EQ(waitNamed<QmTextField>(QStringLiteral("devtools-attr-value"))->text(), QStringLiteral("keep"));
    answer(QStringLiteral("devtools-attr"), QStringLiteral("-value"), QString());
    waitForTask(std::move(keep));
    // String() would turn a missing attribute into "null", so an empty result means that the
    // attribute is there without a value. js() also gives an empty string when evaluation fails;
    // the hasAttribute() check that follows settles that.
    EXPECT_EQ(js(QStringLiteral("String(document.getElementById('plain').getAttribute('class'))")), QString());
    EXPECT_EQ(js(QStringLiteral("String(document.getElementById('plain').hasAttribute('class'))")), QStringLiteral("true"));

    // Title gets the same empty value as class above, but here the attribute itself disappears.
    auto gone = tree()->runMenuAction(plain, QStringLiteral("attr:title"));
    answer(QStringLiteral("devtools-attr"), QStringLiteral("-value"), QString());
    waitForTask(std::move(gone));
    EXPECT_EQ(js(QStringLiteral("String(document.getElementById('plain').hasAttribute('title'))")), QStringLiteral("false"));

    auto added = tree()->runMenuAction(plain, QStringLiteral("attr"));
    // The blanks around the name are trimmed, or no attribute called data-new would be found. The
    // value is left empty, which for a new attribute does not mean removal.
    answer(QStringLiteral("devtools-attr"), QStringLiteral("-name"), QStringLiteral(" data-new "));
    waitForTask(std::move(added));
    EXPECT_EQ(js(QStringLiteral("String(document.getElementById('plain').hasAttribute('data-new'))")), QStringLiteral("true"));

    // The class attribute is still present with an empty value from the first edit, so cancelling
    // must leave it there.
    auto cancelled = tree()->runMenuAction(plain, QStringLiteral("attr:class"));
    ASSERT_NE(waitNamed(QStringLiteral("devtools-attr-cancel")), nullptr);
    waitNamed<QmButton>(QStringLiteral("devtools-attr-cancel"))->activate();
    waitForTask(std::move(cancelled));
    EXPECT_EQ(js(QStringLiteral("String(document.getElementById('plain').hasAttribute('class'))")), QStringLiteral("true"));
}

TEST_F(DomTreeTest, EditHtmlAndEditTextOpenTheWholeContent)
{
    const QString big = QString(7000, QLatin1Char('b'));
    const QString longText = QString(300, QLatin1Char('w'));
    open(treeBody() + QStringLiteral("<div id=big><i>%1</i></div><p id=words>%2</p>").arg(big, longText));
    // The length is taken from the live page: the 7000 letters plus 27 characters of tags and the
    // id attribute, 7027 in all.
    const int before = js(QStringLiteral("String(document.getElementById('big').outerHTML.length)")).toInt();
    ASSERT_GT(before, 7000);

    auto html = tree()->runMenuAction(*node(QStringLiteral("big")), QStringLiteral("html"));
    // Waits up to 10 seconds where the default is 5.
    auto* field = waitNamed<QmTextField>(QStringLiteral("devtools-html-field"), 10000);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text().size(), before) << "the dialog holds the whole outer HTML, not the details' cut";
    // The dialog is saved unchanged. An equal length afterwards shows that nothing was cut on the
    // way out and back.
    answer(QStringLiteral("devtools-html"), QStringLiteral("-field"), std::nullopt);
    waitForTask(std::move(html));
    EXPECT_EQ(js(QStringLiteral("String(document.getElementById('big').outerHTML.length)")).toInt(), before);

    auto text = tree()->runMenuAction(*node(QStringLiteral("words")), QStringLiteral("text"));
    field = waitNamed<QmTextField>(QStringLiteral("devtools-nodetext-field"));
    ASSERT_NE(field, nullptr);
    // 300 characters in the dialog mean that the text was read from the page and not taken from
    // the row.
    EXPECT_EQ(field->text(), longText) << "the tree holds only 120 characters of it";
    answer(QStringLiteral("devtools-nodetext"), QStringLiteral("-field"), std::nullopt);
    waitForTask(std::move(text));
    EXPECT_EQ(js(QStringLiteral("document.getElementById('words').textContent")), longText);

    // An element with child elements opens empty; confirming replaces its children with the text.
    auto mixed = tree()->runMenuAction(*node(QStringLiteral("mixed")), QStringLiteral("text"));
    field = waitNamed<QmTextField>(QStringLiteral("devtools-nodetext-field"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QString());
    answer(QStringLiteral("devtools-nodetext"), QStringLiteral("-field"), QStringLiteral("flat"));
    waitForTask(std::move(mixed));
    EXPECT_EQ(js(QStringLiteral("document.getElementById('mixed').innerHTML")), QStringLiteral("flat"));

    // Replacing the HTML selects the first element of the replacement.
    auto replaced = tree()->runMenuAction(*node(QStringLiteral("words")), QStringLiteral("html"));
    // #words is gone after this, so the new heading is recognised by the selector in the details.
    answer(QStringLiteral("devtools-html"), QStringLiteral("-field"), QStringLiteral("<h2 id=fresh>new</h2>"));
    waitForTask(std::move(replaced));
    ASSERT_TRUE(waitUntil([&] { return inspector().details.value() && inspector().details.value()->selector == QStringLiteral("#fresh"); }));
}

TEST_F(DomTreeTest, MenuActionsHideDuplicateCopyAndDelete)
{
    open();
    // This snapshot serves most of the actions below by its agent id. Its other values grow old:
    // it still says that the node is not hidden after the hide action.
    const DomNode plain = *node(QStringLiteral("plain"));
    waitForTask(tree()->runMenuAction(plain, QStringLiteral("hide")));
    // The first call guards against a moment in which the row is not listed; the flag itself has
    // to come from freshly loaded rows.
    ASSERT_TRUE(waitUntil([&] { return node(QStringLiteral("plain")) && node(QStringLiteral("plain"))->hidden; }));
    // The menu of a hidden node offers "Show", which shows it again.
    auto shown = tree()->openMenu(*node(QStringLiteral("plain")), window->mapToGlobal(QPoint(100, 100)));
    QmMenuList* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    // The entry is searched by name, so its position in the menu may change. It stays -1 when
    // there is none, and the assertion stops before a wrong item is pressed.
    int show = -1;
    for (int i = 0; i < menu->accessibleItemCount(); ++i) {
        if (menu->accessibleItem(i).name == QStringLiteral("Show")) {
            show = i;
        }
    }
    ASSERT_GE(show, 0);
    menu->pressAccessibleItem(show);
    waitForTask(std::move(shown));
    ASSERT_TRUE(waitUntil([&] { return node(QStringLiteral("plain")) && !node(QStringLiteral("plain"))->hidden; }));

    waitForTask(tree()->runMenuAction(plain, QStringLiteral("copy_sel")));
    EXPECT_EQ(clipboard->text, QStringLiteral("#plain"));
    waitForTask(tree()->runMenuAction(plain, QStringLiteral("copy_xpath")));
    // #long and #mixed are the first two paragraphs of the body, which makes #plain p[3]; XPath
    // counts from 1 and among elements of the same tag.
    EXPECT_EQ(clipboard->text, QStringLiteral("/html[1]/body[1]/p[3]"));
    waitForTask(tree()->runMenuAction(plain, QStringLiteral("copy_html")));
    EXPECT_TRUE(clipboard->text.value_or(QString()).startsWith(QStringLiteral("<p id=\"plain\"")));
    EXPECT_EQ(shownToast(), QStringLiteral("Copied"));

    // A text node has no details: its label is copied.
    tree()->toggle(*node(QStringLiteral("mixed")));
    ASSERT_TRUE(waitUntil([&] { return node({}, QStringLiteral("#text")).has_value(); }));
    waitForTask(tree()->runMenuAction(*node({}, QStringLiteral("#text")), QStringLiteral("copy_sel")));
    EXPECT_EQ(clipboard->text, QStringLiteral("#text"));

    waitForTask(tree()->runMenuAction(plain, QStringLiteral("duplicate")));
    // Both elements now have the same HTML id. getElementById() would return one of them, so an
    // attribute selector does the counting.
    EXPECT_EQ(js(QStringLiteral("String(document.querySelectorAll('[id=plain]').length)")), QStringLiteral("2"));
    ASSERT_TRUE(inspector().selectedId.value());
    // The HTML ids are equal, so the agent id is what tells the copy from the original.
    EXPECT_NE(*inspector().selectedId.value(), plain.id) << "the copy is selected";

    waitForTask(tree()->runMenuAction(*node(QStringLiteral("long")), QStringLiteral("delete")));
    EXPECT_EQ(js(QStringLiteral("String(!!document.getElementById('long'))")), QStringLiteral("false"));
    // The page has already lost the element here; the tree drops its row after the next reload.
    ASSERT_TRUE(waitUntil([&] { return !node(QStringLiteral("long")); }));

    // Duplicating moved the selection to the copy. The original is selected again, as the details
    // read below belong to the selected element.
    waitForTask(inspector().select(plain.id));
    waitForTask(tree()->runMenuAction(plain, QStringLiteral("pseudo:hover")));
    ASSERT_TRUE(waitUntil([&] { return inspector().details.value() && inspector().details.value()->pseudo.contains(QStringLiteral("hover")); }));
}

TEST_F(DomTreeTest, TouchDensityHasTallerLines)
{
    // The density belongs to the window's theme, so the window is replaced before the screen is
    // built in it.
    makeWindow(test::kitTheme("graphite", true, QmDensity::touch), {1400, 1000});
    open();
    const auto outer = node(QStringLiteral("outer"));
    ASSERT_TRUE(outer);
    EXPECT_EQ(tree()->lineHeight(), 32);
    // Both the reported height and the real widget are checked; at the density of the first test
    // the line is 24 high.
    EXPECT_EQ(tree()->lineOf(outer->id)->height(), 32);
}

TEST_F(DomTreeTest, WithoutAPageTheTreeSaysSo)
{
    openScreen();
    waitForTask(openBrowserPage(*container));
    // The view gets a page of its own that has loaded nothing, so there is no document to list.
    auto page = std::make_shared<WebPage>(QStringLiteral("web-none"), QString());
    auto* view = new DomTreeView(page, window.get());
    view->setGeometry(0, 0, 400, 300);
    view->show();
    settle();
    EXPECT_TRUE(view->rows().empty());
    EXPECT_TRUE(view->findChild<QWidget*>(QStringLiteral("devtools-dom-empty"))->isVisible());
    // The view is deleted at once, because it must be gone before its page is disposed.
    delete view;
    page->dispose();
}

} // namespace
} // namespace qm
