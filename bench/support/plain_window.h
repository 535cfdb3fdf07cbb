#pragma once

// The floor any program of this toolkit pays: one empty window from the bench's own binary, which
// links the same libraries as the program. It prints "first-frame rss-kb=<n>" once it has painted
// (as the program's start-up probe does) and, with QM_STARTUP_PROBE set, leaves then. The text
// window is the same with one line of text in the theme's interface font: what drawing any text
// costs (the font files, the font configuration, shaping), which the empty window never pays.
// The welcome-text window paints the welcome screen's own texts, in its styles and about where
// the screen puts them, with one painter and no widgets: what the first screen's text costs.

#include "l10n/app_locales.h"
#include "ui/app/boot.h"
#include "ui/desktop/desktop_integration.h"
#include "ui/kit/fonts.h"
#include "ui/kit/tokens.h"
#include "ui/state/settings_controller.h"

#include <QApplication>
#include <QFont>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <functional>

namespace qm::bench {

class PlainWindow : public QWidget {
public:
    using Content = std::function<void(QPainter&)>;
    // With content, what it paints over the background.
    explicit PlainWindow(Content content = {}) : content_(std::move(content)) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        if (content_) {
            content_(painter);
        }
        if (reported_) {
            return;
        }
        reported_ = true;
        QTimer::singleShot(0, qApp, [] {
            std::printf("first-frame rss-kb=%ld\n", qm::residentKb());
            std::fflush(stdout);
            if (qEnvironmentVariableIsSet("QM_STARTUP_PROBE")) {
                QCoreApplication::exit(0);
            }
        });
    }

private:
    Content content_;
    bool reported_ = false;
};

// One line of text in the family.
inline PlainWindow::Content oneLine(const QString& family)
{
    return [family](QPainter& painter) {
        QFont font(family);
        font.setPixelSize(14);
        painter.setFont(font);
        painter.drawText(QPoint(24, 40), QStringLiteral("Welcome to Quillmere"));
    };
}

// The welcome screen's texts in its styles: the wordmark, the tagline, three choices of a title
// and a wrapped line or two each, and the three links below, in a column 440 wide.
inline PlainWindow::Content welcomeTexts(const QString& family)
{
    return [family, l10n = lookupAppLocalizations(AppLocale(QStringLiteral("en")))](QPainter& painter) {
        QmType type;
        type.uiFamily = family;
        type.ink = Qt::black;
        type.inkMuted = Qt::darkGray;
        constexpr int column = 440;
        constexpr int left = (1280 - column) / 2;
        int top = 160;
        auto draw = [&](const QmTextStyle& style, const QString& text, int indent, int width, int flags) {
            const QFont font = fontWithFeatures(style);
            painter.setFont(font);
            painter.setPen(style.color);
            const QRect box = QFontMetrics(font).boundingRect(QRect(0, 0, width, 10000), flags, text);
            painter.drawText(QRect(left + indent, top, width, box.height()), flags, text);
            top += box.height() + 14;
        };
        draw(type.display(), l10n->welcomeWordmark(), 0, column, Qt::AlignLeft);
        top += 16;
        draw(type.bodyMuted(), l10n->welcomeTagline(), 0, column, Qt::TextWordWrap);
        const QString choices[][2] = {{l10n->welcomeLocal(), l10n->welcomeLocalBody()},
                                      {l10n->actionCreateAccount(), l10n->welcomeCreateAccountBody()},
                                      {l10n->actionSignIn(), l10n->welcomeSignInBody()}};
        // The cards' texts stand between their icons and chevrons.
        constexpr int cardIndent = 48;
        constexpr int cardText = 350;
        for (const auto& choice : choices) {
            draw(type.bodyStrong(), choice[0], cardIndent, cardText, Qt::AlignLeft);
            draw(type.bodyMuted(), choice[1], cardIndent, cardText, Qt::TextWordWrap);
        }
        const QString links = l10n->storeLinkPrivacy() + QStringLiteral("   ") + l10n->storeLinkTerms() +
                              QStringLiteral("   ") + l10n->storeLinkSupport();
        draw(type.smallMuted(), links, 0, column, Qt::AlignLeft);
    };
}

enum class PlainContent { none, oneLine, welcomeTexts };

// The bench's "--plain-window" mode: the window at the program's place and size, until ended;
// with text, the "--text-window" and "--welcome-text-window" modes.
inline int runPlainWindow(int argc, char** argv, PlainContent content = PlainContent::none)
{
    QApplication app(argc, argv);
    PlainWindow::Content paint;
    if (content != PlainContent::none) {
        // The theme's interface family, registered as the program registers it before its first frame.
        registerThemeResources();
        const QString family = AppSettings{}.uiFontFamily;
        registerShippedFamilies({family});
        paint = content == PlainContent::oneLine ? oneLine(family) : welcomeTexts(family);
    }
    PlainWindow window(std::move(paint));
    // Where and how large a first start opens the program's window.
    window.resize(RealDesktopIntegration::kFirstSize);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = window.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
    window.show();
    return QApplication::exec();
}

} // namespace qm::bench
