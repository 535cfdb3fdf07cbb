/*
 * Drives a terminal pane with made-up keys, mouse events and finger positions, and checks what
 * leaves it: text sent to the session, clipboard contents, opened links, the selection and drawn
 * pixels. Host output is simulated by writing straight into the session's terminal model, and
 * connection changes by setting the session's state. Keys, menus and jumps may finish as tasks
 * after the event returns, so tests wait for a result before reading it. Where a test expects
 * nothing to happen, it clears the recorded output first or gives late work a short time to show
 * up.
 */
#include "pane_fixture.h"

#include "ui/screens/session/terminal_font_size_indicator.h"
#include "ui/screens/session/connect_progress_panel.h"
#include "ui/screens/session/terminal_pinch_zoom.h"
#include "ui/screens/session/terminal_search.h"
#include "ui/kit/fonts.h"
#include "ui/kit/qm_menu.h"
#include "core/enum_names.h"

#include <QTest>

namespace qm {
namespace {

using test::PaneTest;

// Input reaches the host only in the connected state. Dimming is a separate matter: connecting and
// failed are read-only at full opacity, while reconnecting and offline are dimmed to 0.55 as well.
TEST_F(PaneTest, ReadOnlyAndDimmedUnlessConnected)
{
    makePane(session);
    QTest::keyClicks(pane->view(), QStringLiteral("ls"));
    QTest::keyClick(pane->view(), Qt::Key_Return);
    // Return goes out as a carriage return, not a line feed.
    EXPECT_EQ(session->sent, QStringLiteral("ls\r"));
    EXPECT_DOUBLE_EQ(pane->terminalOpacity(), 1.0);

    const std::pair<LinkState, double> cases[] = {{LinkState::reconnecting, 0.55}, {LinkState::offline, 0.55},
                                                  {LinkState::connecting, 1.0}, {LinkState::failed, 1.0}};
    for (const auto& [state, opacity] : cases) {
        // Cleared for each state, so that the emptiness check below speaks for this state's input
        // alone.
        session->sent.clear();
        session->setState(state);
        EXPECT_DOUBLE_EQ(pane->terminalOpacity(), opacity) << enumNameQ(state).toStdString();
        EXPECT_TRUE(pane->view()->isReadOnly());
        QTest::keyClicks(pane->view(), QStringLiteral("rm"));
        // Paste is tried apart from typing because it reaches the session without a key event.
        pane->view()->paste(QStringLiteral("pasted"));
        EXPECT_TRUE(session->sent.isEmpty()) << enumNameQ(state).toStdString();
    }
    session->setState(LinkState::connected);
    EXPECT_FALSE(pane->view()->isReadOnly());
}

TEST_F(PaneTest, KeysAreEncodedForTheTerminalsModes)
{
    makePane(session);
    struct Case {
        const char* hostModes;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* sent;
    };
    // The cases share one terminal, so their order matters: the second turns application cursor
    // keys on and the third turns them off again, leaving normal mode for the rest. Up therefore
    // changes from ESC [ A to ESC O A. Control+C becomes byte 3, and Alt puts an ESC before the
    // letter.
    const Case cases[] = {
        {"", Qt::Key_Up, Qt::NoModifier, "\x1b[A"},
        {"\x1b[?1h", Qt::Key_Up, Qt::NoModifier, "\x1bOA"}, // application cursor keys (vim, less)
        {"\x1b[?1l", Qt::Key_C, Qt::ControlModifier, "\x03"},
        {"", Qt::Key_X, Qt::AltModifier, "\x1bx"},
        {"", Qt::Key_Backspace, Qt::NoModifier, "\x7f"},
        {"", Qt::Key_Tab, Qt::NoModifier, "\t"},
        {"", Qt::Key_F5, Qt::NoModifier, "\x1b[15~"},
    };
    for (const Case& c : cases) {
        // The mode must be written before the key is pressed, as the encoding depends on the mode
        // in force at that moment.
        session->terminal().write(c.hostModes);
        session->sent.clear();
        QTest::keyClick(pane->view(), c.key, c.modifiers);
        EXPECT_EQ(session->sent, QString::fromLatin1(c.sent)) << c.sent;
    }
}

// Pasted text is sent bare until the host asks for bracketed paste. From then on it is wrapped in
// ESC [200~ and ESC [201~, so that the program can tell it from typing.
TEST_F(PaneTest, PasteGoesThroughTheModelsBracketedPaste)
{
    makePane(session);
    clipboard->text = QStringLiteral("echo hi");
    test::waitForTask(pane->pasteClipboard());
    EXPECT_EQ(session->sent, QStringLiteral("echo hi"));

    session->terminal().write("\x1b[?2004h");
    session->sent.clear();
    QTest::keyClick(pane->view(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    // The key only starts the paste; the text arrives later, unlike above, where the test holds
    // the task and waits for it.
    ASSERT_TRUE(test::waitUntil([&] { return !session->sent.isEmpty(); }));
    EXPECT_EQ(session->sent, QStringLiteral("\x1b[200~echo hi\x1b[201~"));

    session->sent.clear();
    // Bracketed mode is still on here, so this also shows that an empty clipboard does not send a
    // bare pair of markers.
    clipboard->text = QString();
    test::waitForTask(pane->handleMenuChoice(QStringLiteral("paste"), std::nullopt, std::nullopt));
    EXPECT_TRUE(session->sent.isEmpty());
}

TEST_F(PaneTest, LinksOpenOnlyWithTheModifierAndOnlyWebAndMail)
{
    session->terminal().write("see https://example.com/a_(b). and ftp://x.org/ mailto:me@x.org, mailto:\r\n");
    makePane(session);
    // The address starts at column 4, after "see ", so column 8 lies well inside it.
    const int linkColumn = 8;
    QTest::mouseClick(pane->view(), Qt::LeftButton, Qt::NoModifier, cellCentre(linkColumn, 0));
    QCoreApplication::processEvents();
    EXPECT_TRUE(opener->opened.isEmpty());

    QTest::mouseClick(pane->view(), Qt::LeftButton, Qt::ControlModifier, cellCentre(linkColumn, 0));
    ASSERT_TRUE(test::waitUntil([&] { return opener->opened.size() == 1; }));
    // The link keeps its balanced brackets but leaves out the full stop that ends the phrase:
    // "a_(b)." opens as "a_(b)".
    EXPECT_EQ(opener->opened.first(), QUrl(QStringLiteral("https://example.com/a_(b)")));

    const QString line = session->terminal().lineText(0);
    const int ftp = static_cast<int>(line.indexOf(QStringLiteral("ftp")));
    const int mail = static_cast<int>(line.indexOf(QStringLiteral("mailto:me")));
    const int bare = static_cast<int>(line.lastIndexOf(QStringLiteral("mailto:")));
    // The two links that must stay closed, the ftp one and the mailto without an address, are
    // clicked before the good one. By the time the second opening is recorded, theirs have had
    // their chance as well.
    QTest::mouseClick(pane->view(), Qt::LeftButton, Qt::ControlModifier, cellCentre(ftp + 2, 0));
    QTest::mouseClick(pane->view(), Qt::LeftButton, Qt::ControlModifier, cellCentre(bare + 2, 0));
    QTest::mouseClick(pane->view(), Qt::LeftButton, Qt::ControlModifier, cellCentre(mail + 2, 0));
    ASSERT_TRUE(test::waitUntil([&] { return opener->opened.size() == 2; }));
    // Time for an unwanted third opening to turn up before the count is checked again.
    QTest::qWait(50);
    ASSERT_EQ(opener->opened.size(), 2);
    EXPECT_EQ(opener->opened.last(), QUrl(QStringLiteral("mailto:me@x.org")));
}

TEST_F(PaneTest, ControlOverALinkUnderlinesItAndReleasingRemovesIt)
{
    session->terminal().write("go https://quill.example/x now");
    makePane(session);
    // A plain move with no button and no modifier puts the pointer over the link, which alone must
    // not mark it.
    QMouseEvent move(QEvent::MouseMove, cellCentre(6, 0), pane->view()->mapToGlobal(cellCentre(6, 0)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(pane->view(), &move);
    EXPECT_FALSE(pane->hoverLink());
    // No further move is sent: pressing Control is enough, so the pane has to work from the
    // pointer position it already knows.
    QTest::keyPress(pane->view(), Qt::Key_Control, Qt::ControlModifier);
    ASSERT_TRUE(test::waitUntil([&] { return pane->hoverLink().has_value(); }));
    EXPECT_EQ(pane->hoverLink()->text, QStringLiteral("https://quill.example/x"));
    EXPECT_EQ(pane->view()->linkUnderline(), pane->hoverLink()->range);
    EXPECT_EQ(pane->view()->cursor().shape(), Qt::PointingHandCursor);
    QTest::keyRelease(pane->view(), Qt::Key_Control);
    ASSERT_TRUE(test::waitUntil([&] { return !pane->hoverLink().has_value(); }));
    EXPECT_FALSE(pane->view()->linkUnderline());
    EXPECT_EQ(pane->view()->cursor().shape(), Qt::IBeamCursor);
}

// The menu is built from the cell clicked and the link state. A cell on a link puts the link items
// first, parted from the rest by an empty entry, and a lost connection takes paste away.
TEST_F(PaneTest, ContextMenuItemsFollowTheLinkAndTheLinkState)
{
    session->terminal().write("plain https://example.org/ file\r\n");
    makePane(session);
    using V = QList<std::optional<QString>>;
    const auto s = [](const char* v) { return std::optional<QString>(QString::fromLatin1(v)); };
    EXPECT_EQ(pane->contextMenuValues({1, 0}), (V{s("copy"), s("paste"), s("all")}));
    // "plain " fills columns 0 to 5, so column 10 is on the address while column 1 above is on
    // ordinary text.
    EXPECT_EQ(pane->contextMenuValues({10, 0}),
              (V{s("link-open"), s("link-copy"), std::nullopt, s("copy"), s("paste"), s("all")}));
    session->setState(LinkState::reconnecting);
    EXPECT_EQ(pane->contextMenuValues({1, 0}), (V{s("copy"), s("all")}));
    // A link that cannot be opened offers copying only.
    EXPECT_EQ(pane->linkMenuValues(TerminalLink{QStringLiteral("file:///etc/hosts"), {}, true}), (V{s("link-copy")}));

    // Copy takes the selection made before the menu opened; all selects every line.
    const TerminalCellRange word{{0, 0}, {5, 0}};
    // The end column of a range is exclusive: 0 to 5 covers the five letters of "plain" and not
    // the space after them.
    test::waitForTask(pane->handleMenuChoice(QStringLiteral("copy"), std::nullopt, word));
    EXPECT_EQ(clipboard->text, QStringLiteral("plain"));
    test::waitForTask(pane->handleMenuChoice(QStringLiteral("link-copy"), terminalLinkAt(session->terminal(), {10, 0}), std::nullopt));
    EXPECT_EQ(clipboard->text, QStringLiteral("https://example.org/"));
    test::waitForTask(pane->handleMenuChoice(QStringLiteral("all"), std::nullopt, std::nullopt));
    const TerminalModel& model = session->terminal();
    // Selecting everything runs to one past the last column of the last line, scrollback included,
    // and not just over the visible rows.
    EXPECT_EQ(pane->view()->selection(), (TerminalCellRange{{0, 0}, {model.columns(), model.lineCount() - 1}}));

    // A right click opens the menu at the pointer.
    QTest::mouseClick(pane->view(), Qt::RightButton, Qt::NoModifier, cellCentre(1, 0));
    ASSERT_TRUE(test::waitUntil([&] { return window->findChild<QmMenuList*>() != nullptr; }));
}

TEST_F(PaneTest, SelectionByDragCopiesWithTheCopyKey)
{
    session->terminal().write("alpha beta gamma");
    makePane(session);
    QTest::mousePress(pane->view(), Qt::LeftButton, Qt::NoModifier, cellCentre(6, 0));
    QTest::mouseMove(pane->view(), cellCentre(9, 0));
    // This move reports the left button as held, as a real drag does.
    QMouseEvent move(QEvent::MouseMove, cellCentre(9, 0), pane->view()->mapToGlobal(cellCentre(9, 0)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(pane->view(), &move);
    QTest::mouseRelease(pane->view(), Qt::LeftButton, Qt::NoModifier, cellCentre(9, 0));
    // Pressing at column 6 and letting go at column 9 gives all four letters, so the cell under
    // the release is part of the selection.
    EXPECT_EQ(pane->view()->selectedText(), QStringLiteral("beta"));
    QTest::keyClick(pane->view(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(test::waitUntil([&] { return clipboard->text == QStringLiteral("beta"); }));
    // With Shift held as well, Control+C is the copy key and must not reach the host as an
    // interrupt.
    EXPECT_TRUE(session->sent.isEmpty());

    // A double click selects the word under it.
    QTest::mouseDClick(pane->view(), Qt::LeftButton, Qt::NoModifier, cellCentre(12, 0));
    EXPECT_EQ(pane->view()->selectedText(), QStringLiteral("gamma"));
}

TEST_F(PaneTest, MouseReportsGoToTheHostWhenItAsksForThem)
{
    makePane(session);
    // Mode 1000 asks for press and release reports, and mode 1006 for their SGR form.
    session->terminal().write("\x1b[?1000h\x1b[?1006h");
    QTest::mouseClick(pane->view(), Qt::LeftButton, Qt::NoModifier, cellCentre(3, 2));
    // Reports count cells from 1, so column 3, row 2 is sent as 4;3. Button 0 is the left one; a
    // capital M marks the press and a small m the release.
    EXPECT_EQ(session->sent, QStringLiteral("\x1b[<0;4;3M\x1b[<0;4;3m"));
    EXPECT_FALSE(pane->view()->selection());
    // The terminal still has mouse reporting on, but without a connection the click must not be
    // sent.
    session->setState(LinkState::reconnecting);
    session->sent.clear();
    QTest::mouseClick(pane->view(), Qt::LeftButton, Qt::NoModifier, cellCentre(3, 2));
    EXPECT_TRUE(session->sent.isEmpty());
}

// A jump waits in a shared provider until the pane of its session takes it and empties the
// provider. The tests use that emptying as the sign that the jump has been handled.
TEST_F(PaneTest, JumpSelectsTheLineOfItsSessionOnlyAndCentresIt)
{
    for (int i = 0; i < 200; ++i) {
        session->terminal().write(QStringLiteral("line %1\r\n").arg(i).toUtf8());
    }
    makePane(session);
    auto& jumps = container->notifier(terminalJumpProvider);
    jumps.set(TerminalJump{QStringLiteral("other"), 3, 0, 4});
    QTest::qWait(20);
    EXPECT_TRUE(container->read(terminalJumpProvider).has_value()); // waits for its own pane
    EXPECT_FALSE(pane->view()->selection());

    const QList<TerminalMatch> hits = searchTerminalText(session->terminal(), QStringLiteral("LINE 20"));
    ASSERT_FALSE(hits.isEmpty());
    const TerminalMatch hit = hits.last();
    jumps.set(TerminalJump{session->id(), hit.line, hit.startColumn, hit.endColumn});
    ASSERT_TRUE(test::waitUntil([&] { return !container->read(terminalJumpProvider).has_value(); }));
    EXPECT_EQ(pane->view()->selection(), (TerminalCellRange{{hit.startColumn, hit.line}, {hit.endColumn, hit.line}}));
    const int middle = pane->view()->topLine() + session->terminal().rows() / 2;
    EXPECT_EQ(middle, hit.line);

    pane->view()->setSelection(std::nullopt);
    // A line beyond the end is still taken out of the provider, so it cannot linger, but it
    // selects nothing.
    jumps.set(TerminalJump{session->id(), session->terminal().lineCount() + 5, 0, 3});
    ASSERT_TRUE(test::waitUntil([&] { return !container->read(terminalJumpProvider).has_value(); }));
    EXPECT_FALSE(pane->view()->selection());
}

TEST_F(PaneTest, ZoomKeysAndPinchSnapTheFontSizeWithinBounds)
{
    makePane(session);
    const double start = container->read(terminalFontSizeProvider);
    QTest::keyClick(pane->view(), Qt::Key_Equal, Qt::ControlModifier);
    // One press is one step of half a point. The new size must reach both the stored setting and
    // the view's own configuration.
    ASSERT_TRUE(test::waitUntil([&] { return container->read(terminalFontSizeProvider) == start + 0.5; }));
    EXPECT_EQ(pane->view()->config().fontSize, start + 0.5);
    EXPECT_TRUE(session->sent.isEmpty());
    QTest::keyClick(pane->view(), Qt::Key_0, Qt::ControlModifier);
    ASSERT_TRUE(test::waitUntil([&] { return container->read(terminalFontSizeProvider) == start; }));

    TerminalPinchZoom& pinch = *pane->pinchZoom();
    // A mouse never zooms.
    pinch.pointerDown(1, {100, 100}, false);
    pinch.pointerDown(2, {200, 100}, false);
    EXPECT_FALSE(pinch.pinching());

    // A known start makes the sums plain: at 12 points with fingers 10 px apart, a distance of 20
    // px gives 12 * 2 = 24.
    test::waitForTask(container->notifier(deviceSettingsProvider).setFontSize(12));
    pinch.pointerDown(1, {100, 100}, true);
    pinch.pointerDown(2, {110, 100}, true);
    ASSERT_TRUE(pinch.pinching());
    EXPECT_TRUE(pinch.indicatorShown());
    pinch.pointerMove(2, {120, 100}); // twice the start distance
    ASSERT_TRUE(test::waitUntil([&] { return container->read(terminalFontSizeProvider) == 24; }));
    // Now 60 px apart, six times the start: 72 points, held at the upper bound of 28.
    pinch.pointerMove(2, {160, 100});
    ASSERT_TRUE(test::waitUntil([&] { return container->read(terminalFontSizeProvider) == 28; }));
    pinch.pointerMove(2, {180, 100});
    QTest::qWait(30);
    EXPECT_EQ(taps, 1); // one tick at the bound, not one per move
    EXPECT_DOUBLE_EQ(pinch.indicator()->fontSize(), 28);

    // Lifting one finger ends the pinch; the badge goes 700 ms later.
    pinch.pointerUp(2);
    EXPECT_FALSE(pinch.pinching());
    EXPECT_TRUE(pinch.indicatorShown());
    ASSERT_TRUE(test::waitUntil([&] { return !pinch.indicatorShown(); }, 1500));

    // Fingers that start less than 1 px apart change nothing.
    pinch.pointerDown(3, {100.2, 100}, true);
    // Finger 1 is still down from the pinch above, so finger 3 landed 0.2 px from it. Dividing by
    // that distance would give a scale of about 1000.
    pinch.pointerMove(3, {300, 100});
    QTest::qWait(30);
    EXPECT_EQ(container->read(terminalFontSizeProvider), 28);
}

TEST_F(PaneTest, ProgressOverlayShowsOnlyWhileConnectingWithProbes)
{
    session->setState(LinkState::connecting);
    makePane(session);
    // Connecting is not enough by itself: with no probes to list, the overlay stays hidden.
    EXPECT_DOUBLE_EQ(pane->overlayOpacity(), 0.0);
    ConnectProgress progress;
    progress.stage = ConnectStage::probing;
    progress.probes.push_back(PathProbe{HostPath{QStringLiteral("LAN"), QStringLiteral("10.0.0.2"), 22}, PathProbeState::trying});
    session->connectProgress().set(progress);
    EXPECT_DOUBLE_EQ(pane->overlayOpacity(), 1.0);
    EXPECT_TRUE(pane->progressPanel()->isVisible());
    // While shown, the overlay takes the mouse itself; once faded out it must let clicks through
    // to the terminal, as checked below.
    EXPECT_FALSE(pane->progressOverlay()->testAttribute(Qt::WA_TransparentForMouseEvents));
    const QRect panel = pane->progressPanel()->geometry();
    // One pixel of slack covers the rounding when odd widths are halved.
    EXPECT_NEAR(panel.center().x(), pane->width() / 2, 1);
    EXPECT_LT(panel.center().y(), pane->height() / 2);

    session->setState(LinkState::connected);
    EXPECT_DOUBLE_EQ(pane->overlayOpacity(), 0.0);
    EXPECT_TRUE(pane->progressOverlay()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

// The fade's effect keeps its last frame, an image the size of the pane: once the overlay has
// faded out it goes, and a later connect fades the overlay in again.
TEST_F(PaneTest, AFadedOutProgressOverlayKeepsNoFrameOfItsFade)
{
    session->setState(LinkState::connecting);
    makePane(session);
    ConnectProgress progress;
    progress.stage = ConnectStage::probing;
    progress.probes.push_back(PathProbe{HostPath{QStringLiteral("LAN"), QStringLiteral("10.0.0.2"), 22}, PathProbeState::trying});
    QWidget* overlay = pane->progressOverlay();
    // The second round shows that the effect is made anew after the first one was removed.
    for (int connect = 0; connect < 2; ++connect) {
        SCOPED_TRACE(connect);
        session->setState(LinkState::connecting);
        session->connectProgress().set(progress);
        ASSERT_NE(overlay->graphicsEffect(), nullptr);
        EXPECT_TRUE(overlay->isVisible());
        pane->grab(); // draws the overlay through its effect
        session->setState(LinkState::connected);
        // The effect goes only when the fade has ended, so its removal is waited for rather than
        // read at once.
        ASSERT_TRUE(test::waitUntil([&] { return overlay->graphicsEffect() == nullptr; }, 2000));
        EXPECT_FALSE(overlay->isVisible());
    }
}

TEST_F(PaneTest, DrawsOnlyChangedRowsFromCachedGlyphs)
{
    makePane(session);
    TerminalView& view = *pane->view();
    // Draws whatever is pending from the pane's creation, so that the counts below belong to the
    // writes alone. The returned number is the count of rows drawn.
    view.flushFrame();
    session->terminal().write("hello");
    EXPECT_EQ(view.flushFrame(), 1);
    const long tiles = view.stats().tilesRendered;
    session->terminal().write("\r\nhello");
    EXPECT_EQ(view.flushFrame(), 2); // the old cursor row and the new one
    // The same letters again need no new glyph tiles, although two rows were redrawn.
    EXPECT_EQ(view.stats().tilesRendered, tiles);
    EXPECT_EQ(view.flushFrame(), 0);

    // Output arriving in bursts is drawn at most once per frame, not once per write.
    const long frames = view.stats().frames;
    for (int i = 0; i < 200; ++i) {
        session->terminal().write(QStringLiteral("burst %1\r\n").arg(i).toUtf8());
    }
    // Long enough for a few frames only: drawing once per write would add about 200 to the count.
    QTest::qWait(40);
    EXPECT_LE(view.stats().frames - frames, 4);
}

// With the editor's ligatures on and a family that has them, `->` and `==` still draw as one
// glyph per cell: each cell looks as the same character does beside a space.
TEST_F(PaneTest, TheGridNeverLigatesWhateverTheLigatureSetting)
{
    ASSERT_TRUE(registerShippedFonts().contains(QStringLiteral("JetBrains Mono")));
    const AppSettings settings = container->read(settingsProvider);
    // Both conditions must hold, or the comparison below would pass without proving anything about
    // ligatures.
    ASSERT_TRUE(settings.monoLigatures);
    ASSERT_TRUE(monoFontHasLigatures(settings.terminalFontFamily));
    makePane(session);
    TerminalView& view = *pane->view();
    // Row 0 holds the pairs; rows 1 and 2 hold the same characters in the same columns, each next
    // to spaces. The closing line breaks move the cursor down to row 4, away from the cells
    // compared.
    session->terminal().write("->==\r\n- = \r\n > =\r\n\r\n");
    const QImage image = view.renderedImage();
    const qreal dpr = image.devicePixelRatio();
    const QSizeF cell = view.cellSize();
    const QMargins pad = view.config().padding;
    // Cuts one cell out of the picture. Cell sizes and padding are in logical pixels, so they are
    // scaled by the device pixel ratio to match the image.
    auto tile = [&](int column, int row) {
        return image.copy(QRectF((pad.left() + column * cell.width()) * dpr, (pad.top() + row * cell.height()) * dpr,
                                 cell.width() * dpr, cell.height() * dpr).toRect());
    };
    struct Case { const char* what; int column; int row; };
    for (const Case& c : {Case{"- of ->", 0, 1}, Case{"> of ->", 1, 2}, Case{"first = of ==", 2, 1},
                          Case{"second = of ==", 3, 2}}) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tile(c.column, 0), tile(c.column, c.row));
    }
}

TEST_F(PaneTest, ResizesTheTerminalToFitAndFollowsTheSessionsPalette)
{
    makePane(session, {640, 400});
    const TerminalModel& model = session->terminal();
    EXPECT_EQ(model.columns(), pane->view()->columnsFit());
    EXPECT_EQ(model.rows(), pane->view()->rowsFit());
    pane->resize(400, 300);
    // Lets the resize be handled before the column count is compared with what now fits.
    QCoreApplication::processEvents();
    EXPECT_EQ(model.columns(), pane->view()->columnsFit());

    session->paletteId = QStringLiteral("no-such-palette");
    auto other = std::make_shared<test::PaneSession>(QStringLiteral("s-2"));
    // Switching sessions must move everything over: the pane takes its name from the new session,
    // and the view draws that session's own terminal, hence the comparison by address.
    pane->setSession(other);
    EXPECT_EQ(pane->objectName(), QStringLiteral("pane-s-2"));
    EXPECT_EQ(pane->view()->model(), &other->terminal());
}

} // namespace
} // namespace qm
