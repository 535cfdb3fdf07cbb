/*
 * Draws the kit's controls and routes in two themes, saves each picture as a PNG, and checks
 * chosen pixels and positions in it. A test first calls makeWindow(), then controlSheet(), which
 * fills the window and stores pointers to the widgets that later steps need. save() grabs the
 * window and returns the image, which checkControls() and checkSurface() compare with the live
 * widgets, so they must run before the window or route changes. Routes are opened as pending
 * tasks, photographed, closed and then awaited, so that the next one starts alone.
 */
#include "ui/kit/kit_fixture.h"
#include "ui/kit/fonts.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_clipboard.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_text_field.h"
#include "support/screen_checks.h"

#include <QDir>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QVBoxLayout>

namespace qm {
namespace {

// A control drawn in a fixed interaction state, for the review sheet.
template <class Base>
class Forced : public Base {
public:
    // The state comes first and the remaining arguments go unchanged to the constructor of Base.
    template <typename... Args>
    explicit Forced(QmInteractionState state, Args&&... args) : Base(std::forward<Args>(args)...), forced_(state)
    {
    }

protected:
    // The real state passed in is ignored and the fixed one is handed to Base. Just the painting
    // is affected: focus, events and handlers still work as in an ordinary control.
    void paintContent(QPainter& p, const QmInteractionState&) override { Base::paintContent(p, forced_); }

private:
    QmInteractionState forced_;
};

constexpr QmInteractionState rest{};
constexpr QmInteractionState hovered{true, false, false};
// A pressed control keeps the first flag of the hovered state set too, since the pointer is over
// it while it is held down.
constexpr QmInteractionState pressed{true, false, true};

QmIcon dot() { return QmIcon::dot(); }

QmMenuEntry entry(const QString& label)
{
    QmMenuEntry e;
    e.label = label;
    return e;
}

class KitScreenshotTest : public test::KitTest {
protected:
    // Replaces the fixture's SetUp without calling it, so there is no window until the test calls
    // makeWindow() with its own theme and size.
    void SetUp() override
    {
        // Fonts are registered before a window is laid out, because the widths checked later
        // depend on them.
        registerShippedFonts();
        out = QDir(QDir::current().filePath(QStringLiteral("kit_screenshots")));
        // mkpath also succeeds when the folder already exists, so a repeated run does not fail
        // here.
        ASSERT_TRUE(QDir().mkpath(out.path()));
    }

    // `plain`: nothing covers the top-right corner, which then shows the theme's background.
    QImage save(const QString& name, const QString& theme, bool plain = true)
    {
        // Name and theme form the file name, as in controls_graphite.png, so the two themes do not
        // overwrite each other.
        const QImage image = test::grabTo(window.get(), out.filePath(QStringLiteral("%1_%2.png").arg(name, theme)));
        if (plain) {
            // Samples one pixel just inside the top-right corner. Pass false for `plain` when a
            // route covers the whole window, as the corner then no longer shows the bare
            // background.
            EXPECT_EQ(image.pixelColor(image.width() - 2, 2).rgb(), tokens().colors.background.rgb())
                << name.toStdString();
        }
        return image;
    }

    // Every control the sheet shows whole inside the window, each button as wide as its label; the
    // primary button filled with the accent (at 45 % when disabled), the danger one edged in the danger colour.
    void checkControls(const QImage& image)
    {
        const QmColors c = tokens().colors;
        for (QmButton* button : window->findChildren<QmButton*>()) {
            EXPECT_TRUE(test::fullyInside(button, window.get()));
            EXPECT_TRUE(test::textFits(button));
        }
        // The fields' own buttons show only where the field offers them.
        for (QWidget* control : window->findChildren<QmIconButton*>()) {
            if (control->isVisibleTo(window.get())) {
                EXPECT_TRUE(test::fullyInside(control, window.get()));
            }
        }
        for (QWidget* control : window->findChildren<QmTextField*>()) {
            EXPECT_TRUE(test::fullyInside(control, window.get()));
        }
        for (QWidget* control : window->findChildren<QmActionRow*>()) {
            EXPECT_TRUE(test::fullyInside(control, window.get()));
        }
        // Samples the image at the button's mid height, x pixels in from its left edge. At 4 the
        // point lies in the fill; at 0 it lies on the border itself, which is what the danger
        // check needs.
        const auto middleLeft = [&](QmButton* b, int x) {
            return test::colourAt(image, b, {x, b->height() / 2}, window.get());
        };
        EXPECT_TRUE(test::sameColour(middleLeft(restPrimary, 4), c.accent));
        // A grabbed pixel is already blended, so the translucent colour has to be laid over the
        // background before the two can be compared.
        EXPECT_TRUE(test::sameColour(middleLeft(disabledPrimary, 4), over(withAlpha(c.accent, 0.45), c.background)));
        EXPECT_TRUE(test::sameColour(middleLeft(restDanger, 0), over(withAlpha(c.danger, 0.60), c.background)));
    }

    // A route's surface whole inside the window and filled with the raised colour.
    void checkSurface(const QImage& image, QmRoute* route)
    {
        // Callers pass routes().value(0), which is null when no route is open; this stops the
        // helper before it uses the pointer.
        ASSERT_NE(route, nullptr);
        QmRouteSurface* surface = route->surface();
        EXPECT_TRUE(test::fullyInside(surface, window.get()));
        // The point is centred and 2 pixels below the top edge, past the border and above the
        // content.
        EXPECT_TRUE(test::sameColour(test::colourAt(image, surface, {surface->width() / 2, 2}, window.get()),
                                     tokens().colors.raised));
    }

    void controlSheet()
    {
        window->setAutoFillBackground(true);
        auto* grid = new QGridLayout(window.get());
        // The margin also keeps the controls away from the corner pixel that save() samples.
        grid->setContentsMargins(24, 24, 24, 24);
        grid->setHorizontalSpacing(12);
        grid->setVerticalSpacing(12);
        int row = 0;
        // Pairs of drawn state and enabled flag. The rest state appears twice, first enabled and
        // last disabled.
        const QList<std::pair<QmInteractionState, bool>> states{{rest, true}, {hovered, true}, {pressed, true}, {rest, false}};
        for (const QmButtonVariant v :
             {QmButtonVariant::primary, QmButtonVariant::secondary, QmButtonVariant::ghost, QmButtonVariant::danger}) {
            int col = 0;
            for (const auto& [state, enabled] : states) {
                auto* b = new Forced<QmButton>(state, enumNameQ(v), v);
                // A button is disabled here by leaving it without a press handler.
                if (enabled) {
                    b->setOnPressed([] {});
                }
                // Keeps the buttons whose pixels checkControls() samples. The enabled flag tells
                // the two primary buttons in the rest state apart; of the danger buttons, just the
                // enabled one is kept.
                if (state == rest && v == QmButtonVariant::primary) {
                    (enabled ? restPrimary : disabledPrimary) = b;
                } else if (state == rest && enabled && v == QmButtonVariant::danger) {
                    restDanger = b;
                }
                grid->addWidget(b, row, col++, Qt::AlignLeft);
            }
            auto* busy = new QmButton(QStringLiteral("Saving"), v);
            busy->setOnPressed([] {});
            busy->setBusy(true);
            grid->addWidget(busy, row, col++, Qt::AlignLeft);
            auto* small = new QmButton(QStringLiteral("Copy"), v);
            small->setSmall(true);
            small->setIcon(QmIcons::copy());
            small->setOnPressed([] {});
            // Four states, the busy button and the small one fill columns 0 to 5, which is why the
            // rows below divide six columns between them.
            grid->addWidget(small, row, col++, Qt::AlignLeft);
            ++row;
        }
        // Icon buttons: rest, hovered, pressed, selected, danger, disabled; then links.
        auto* icons = new QHBoxLayout();
        for (const auto& [state, selected, danger, enabled] :
             {std::tuple{rest, false, false, true}, std::tuple{hovered, false, false, true},
              std::tuple{pressed, false, false, true}, std::tuple{rest, true, false, true},
              std::tuple{rest, false, true, true}, std::tuple{rest, true, false, false}}) {
            auto* b = new Forced<QmIconButton>(state, QmIcons::close(), QStringLiteral("Close"));
            b->setSelected(selected);
            b->setDanger(danger);
            if (enabled) {
                b->setOnPressed([] {});
            }
            icons->addWidget(b);
        }
        auto* link = new QmLinkButton(QStringLiteral("Learn more"));
        link->setOnPressed([] {});
        icons->addWidget(link);
        linkHover = new QmLinkButton(QStringLiteral("Hovered link"));
        linkHover->setOnPressed([] {});
        icons->addWidget(linkHover);
        auto* muted = new QmLinkButton(QStringLiteral("Muted link"));
        muted->setMuted(true);
        muted->setOnPressed([] {});
        icons->addWidget(muted);
        // A plain QmButton and not a Forced one, because it has to paint its real state when the
        // test gives it the focus.
        auto* ring = new QmButton(QStringLiteral("Focused"), QmButtonVariant::secondary);
        ring->setOnPressed([] {});
        icons->addWidget(ring);
        icons->addStretch();
        grid->addLayout(icons, row++, 0, 1, 6);

        // Text fields.
        auto* plain = new QmTextField(false, false);
        plain->setLabel(QStringLiteral("HOST NAME"));
        plain->setHint(QStringLiteral("build-01.example.net"));
        plain->setNote(QStringLiteral("Shown in the library"));
        grid->addWidget(plain, row, 0, 1, 2);
        auto* error = new QmTextField(true, false);
        error->setLabel(QStringLiteral("PORT"));
        error->controller()->setText(QStringLiteral("70000"));
        // The error is set by hand, so the picture does not depend on any validation of the port.
        error->setError(QStringLiteral("Between 1 and 65535"));
        grid->addWidget(error, row, 2, 1, 2);
        auto* secret = new QmTextField(true, false);
        secret->setLabel(QStringLiteral("PASSWORD"));
        // This must stay the one obscured field on the sheet, since the clipboard step finds it by
        // that property.
        secret->setObscure(true);
        secret->setCopyable(true);
        secret->controller()->setText(QStringLiteral("correct horse"));
        grid->addWidget(secret, row++, 4, 1, 2);
        auto* prefixed = new QmTextField(true, false);
        auto* ssh = new QLabel(QStringLiteral("ssh"));
        ssh->setFont(tokens().type.monoSmall().font);
        prefixed->setPrefix(ssh);
        prefixed->setHint(QStringLiteral("user@host"));
        prefixed->setPasteable(true);
        grid->addWidget(prefixed, row, 0, 1, 2);
        focused = new QmTextField(false, false);
        focused->controller()->setText(QStringLiteral("Focused field"));
        grid->addWidget(focused, row, 2, 1, 2);
        auto* disabled = new QmTextField(false, false);
        disabled->controller()->setText(QStringLiteral("Disabled"));
        disabled->setFieldEnabled(false);
        disabled->setCopyable(true);
        grid->addWidget(disabled, row++, 4, 1, 2);
        auto* multi = new QmTextField(true, false);
        multi->setMaxLines(4);
        // The script below has exactly three lines, so it fills the minimum height and stays under
        // the maximum of four.
        multi->setMinLines(3);
        multi->setLabel(QStringLiteral("SCRIPT"));
        multi->controller()->setText(QStringLiteral("#!/bin/sh\nuptime\ndf -h"));
        grid->addWidget(multi, row, 0, 1, 3);
        auto* small = new QmTextField(false, false);
        small->setSmall(true);
        small->setHint(QStringLiteral("Find"));
        grid->addWidget(small, row++, 3, 1, 3, Qt::AlignTop);

        // Selects.
        QmMenuEntry teal = entry(QStringLiteral("Teal"));
        teal.icon = dot();
        teal.iconColor = QColor(0x6F, 0xBF, 0xB9);
        auto* colour = new QmSelect<int>(1, {{1, teal}, {2, entry(QStringLiteral("Blue"))}}, [](const int&) {}, false);
        grid->addWidget(colour, row, 0, 1, 2);
        // With no value chosen the select has no entry to show, which leaves room for the
        // placeholder.
        auto* none = new QmSelect<int>(std::nullopt, {{1, entry(QStringLiteral("One"))}}, [](const int&) {}, false);
        none->setPlaceholder(QStringLiteral("Choose a key"));
        grid->addWidget(none, row, 2, 1, 2);
        auto* off = new QmSelect<int>(1, {{1, entry(QStringLiteral("ed25519"))}}, [](const int&) {}, true);
        off->setMono(true);
        off->setSelectEnabled(false);
        grid->addWidget(off, row++, 4, 1, 2, Qt::AlignTop);

        // Action rows, wide and stacked.
        const auto actionRow = [this](int width) {
            auto* text = makeWrappedLabel(QStringLiteral("Keep sessions alive in tmux on this host"), tokens().type.body());
            auto* a = new QmButton(QStringLiteral("Later"), QmButtonVariant::ghost);
            a->setOnPressed([] {});
            auto* b = new QmButton(QStringLiteral("Enable"), QmButtonVariant::primary);
            b->setOnPressed([] {});
            auto* r = new QmActionRow(text, {a, b});
            // The fixed width keeps the grid from stretching the row, so the same text and buttons
            // are laid out once at 520 and once at 300.
            r->setFixedWidth(width);
            return r;
        };
        grid->addWidget(actionRow(520), row, 0, 1, 4, Qt::AlignTop | Qt::AlignLeft);
        grid->addWidget(actionRow(300), row++, 4, 1, 2, Qt::AlignTop | Qt::AlignLeft);
        // The row counter now stands one past the last filled row, at 10. That empty row takes the
        // spare height and the controls keep to the top.
        grid->setRowStretch(row, 1);
        // The window was already visible when these widgets were added, and Qt shows such children
        // through queued calls. Layout and events therefore run before the focus and the hover,
        // which need visible, placed widgets.
        window->layout()->activate();
        QCoreApplication::processEvents();
        focusButton = ring;
        focused->focusEditor();
        // A real hover, so the link draws as it does under the pointer.
        QEnterEvent enter(QPointF(3, 3), linkHover->mapToGlobal(QPointF(3, 3)), linkHover->mapToGlobal(QPointF(3, 3)));
        QApplication::sendEvent(linkHover, &enter);
        QCoreApplication::processEvents();
    }

    QDir out;
    // The window owns the widgets these pointers refer to. makeWindow() replaces the window, so
    // they are stale until controlSheet() has run again.
    QmTextField* focused = nullptr;
    QmLinkButton* linkHover = nullptr;
    QmButton* focusButton = nullptr;
    QmButton* restPrimary = nullptr;
    QmButton* disabledPrimary = nullptr;
    QmButton* restDanger = nullptr;
};

TEST_F(KitScreenshotTest, ControlsInTwoThemes)
{
    for (const char* id : {"graphite", "papier"}) {
        const QString theme = QString::fromLatin1(id);
        makeWindow(test::kitTheme(id), QSize(980, 660));
        controlSheet();
        // Confirms that the focus and the hover took effect, as the saved picture would otherwise
        // show the wrong states.
        ASSERT_TRUE(focused->isFieldFocused());
        ASSERT_TRUE(linkHover->isUnderlined());
        checkControls(save(QStringLiteral("controls"), theme));
        // Moves the focus from the text field to the button, so the second picture differs from
        // the first in where the focus is drawn.
        focusButton->setFocus();
        save(QStringLiteral("controls_button_focus"), theme);

        // The clipboard group's toast over the same sheet.
        setKitClipboard(std::make_shared<test::MemoryClipboard>());
        QmTextField* secret = nullptr;
        for (QmTextField* f : window->findChildren<QmTextField*>()) {
            if (f->isObscured()) {
                secret = f;
            }
        }
        ASSERT_NE(secret, nullptr);
        // copy() is a coroutine, so the test blocks until it has finished before it takes the
        // picture.
        QCoro::waitFor(secret->copy());
        runPendingSecretClipboardClear();
        save(QStringLiteral("toast"), theme);
        EXPECT_TRUE(test::fullyInside(QmToasts::current(), window.get()));
        QmToasts::dismiss();
        setKitClipboard(nullptr);
    }
}

TEST_F(KitScreenshotTest, RoutesInTwoThemes)
{
    for (const char* id : {"graphite", "papier"}) {
        const QString theme = QString::fromLatin1(id);
        makeWindow(test::kitTheme(id), QSize(900, 560));
        controlSheet();

        auto confirm = confirmQm(window.get(), QStringLiteral("Cancel"), QStringLiteral("Delete"),
                                 QStringLiteral("Delete “build-01”?"),
                                 QStringLiteral("The host, its paths and its pinned keys are removed from the vault."));
        // Shown after the dialog is open, to prove that a later toast is stacked above it and
        // still fits in the window.
        QmToasts::show(window.get(), QStringLiteral("Toasts stay above dialogs"));
        checkSurface(save(QStringLiteral("dialog"), theme, false), routes().value(0));
        EXPECT_TRUE(test::fullyInside(QmToasts::current(), window.get()));
        QmToasts::dismiss();
        // The confirm task ends when its dialog closes, so the route is dismissed first and the
        // task awaited after. With the dialog gone, value(0) means the next route that opens.
        routes().value(0)->dismiss();
        test::waitForTask(std::move(confirm));

        auto right = showQmSheet<int>(window.get(), [](QmRoute& route) {
            auto* content = new QWidget();
            auto* column = new QVBoxLayout(content);
            column->setContentsMargins(0, 0, 0, 0);
            auto* save = new QmButton(QStringLiteral("Save"), QmButtonVariant::primary);
            save->setSmall(true);
            save->setOnPressed([] {});
            // The close handler runs long after this builder has returned, so it keeps its own
            // copy of the route's pointer.
            column->addWidget(new QmSheetHeader(QStringLiteral("Edit host"), QStringLiteral("root@10.0.0.5:2222"),
                                                [r = &route] { r->pop(); }, {save}));
            auto* field = new QmTextField(false, true);
            field->setLabel(QStringLiteral("LABEL"));
            field->controller()->setText(QStringLiteral("build-01"));
            auto* body = new QVBoxLayout();
            body->setContentsMargins(16, 16, 16, 16);
            body->addWidget(field);
            column->addLayout(body);
            column->addStretch();
            return content;
        });
        const QImage rightSheet = save(QStringLiteral("sheet_right"), theme, false);
        checkSurface(rightSheet, routes().value(0));
        // QRect::right() is the last column inside, so in a window 900 wide both sides are 899
        // when the sheet touches the edge.
        EXPECT_EQ(routes().value(0)->surface()->geometry().right(), window->rect().right());
        for (QmButton* button : routes().value(0)->findChildren<QmButton*>()) {
            EXPECT_TRUE(test::fullyInside(button, routes().value(0)->surface()));
        }
        routes().value(0)->dismiss();
        test::waitForTask(std::move(right));

        auto bottom = showQmSheet<int>(
            window.get(),
            [](QmRoute& route) {
                auto* content = new QWidget();
                // The content asks for the full 900 of the window although the options say 400, so
                // checkSurface() also tests that the surface does not run past the window.
                content->setMinimumWidth(900);
                auto* column = new QVBoxLayout(content);
                column->setContentsMargins(16, 16, 16, 16);
                // The builder captures nothing, so it reads the text style from the route instead
                // of calling tokens().
                column->addWidget(makeWrappedLabel(QStringLiteral("A bottom sheet"), qm(&route).type.body()));
                return content;
            },
            {.dismissible = true, .side = QmSheetSide::bottom, .width = 400});
        checkSurface(save(QStringLiteral("sheet_bottom"), theme, false), routes().value(0));
        EXPECT_EQ(routes().value(0)->surface()->geometry().bottom(), window->rect().bottom());
        routes().value(0)->dismiss();
        test::waitForTask(std::move(bottom));

        QmMenuEntry open = entry(QStringLiteral("Connect"));
        open.icon = QmIcons::copy();
        open.shortcut = primaryModifierLabel() + QStringLiteral("+Enter");
        QmMenuEntry addr = entry(QStringLiteral("Copy address"));
        addr.detail = QStringLiteral("root@10.0.0.5");
        QmMenuEntry grp = entry(QStringLiteral("Teal group"));
        grp.icon = dot();
        grp.iconColor = QColor(0x6F, 0xBF, 0xB9);
        QmMenuEntry del = entry(QStringLiteral("Delete"));
        del.icon = QmIcons::close();
        // Both an icon colour and the danger flag are set, so the picture shows which of the two
        // the icon follows.
        del.iconColor = QColor(Qt::blue);
        del.danger = true;
        auto menu = showQmMenu<int>(window.get(),
                                    {QmMenuItem<int>{1, open}, QmMenuItem<int>{2, addr}, QmMenuItem<int>{3, grp},
                                     std::nullopt, QmMenuItem<int>{4, del}},
                                    window->mapToGlobal(QPoint(300, 120)));
        // The key goes to the focused widget, so the menu must have taken the focus by now. The
        // menu covers just part of the window, so save() can keep its corner check.
        press(Qt::Key_Down);
        checkSurface(save(QStringLiteral("menu"), theme), routes().value(0));
        // Escape closes the menu without a pick, which lets the task end; its result is not looked
        // at.
        press(Qt::Key_Escape);
        test::waitForTask(std::move(menu));
    }
}

} // namespace
} // namespace qm
