#pragma once

#include "l10n/app_locales.h"
#include "platform/clipboard.h"
#include "l10n/l10n_scope.h"
#include "support/settle.h"
#include "support/wait.h"
#include "support/wait_task.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_route.h"
#include "ui/kit/qm_toasts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QKeyEvent>
#include <QSet>
#include <QTest>
#include <QWidget>

#include <memory>

namespace qm::test {

inline std::shared_ptr<const AppTheme> kitTheme(const char* id = "graphite", bool reducedMotion = true,
                                                QmDensity density = QmDensity::desktop)
{
    return std::make_shared<AppTheme>(buildAppTheme(colorsForThemeId(QString::fromLatin1(id), Brightness::dark),
                                                    density, true, reducedMotion, QStringLiteral("Geist")));
}

using MemoryClipboard = FakeClipboard;

// A shown, active window in English with a theme of its own (reduced motion unless asked).
class KitTest : public ::testing::Test {
protected:
    void SetUp() override { makeWindow(kitTheme()); }
    void TearDown() override
    {
        QmToasts::dismiss();
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void makeWindow(std::shared_ptr<const AppTheme> theme, QSize size = {800, 600})
    {
        window = std::make_unique<QWidget>();
        window->resize(size);
        installL10nScope(window.get(), lookupAppLocalizations(AppLocale(QStringLiteral("en"))));
        QmThemeHost::setScopedTheme(window.get(), std::move(theme));
        window->show();
        QApplication::setActiveWindow(window.get());
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // The pointer rests in the far corner, away from the controls under test.
        const QPoint corner(size.width() - 1, size.height() - 1);
        QCursor::setPos(window->mapToGlobal(corner));
        QTest::mouseMove(window->windowHandle(), corner);
    }

    const Qm tokens() const { return qm(window.get()); }

    // The routes open in the window, oldest first.
    QList<QmRoute*> routes() const
    {
        QList<QmRoute*> out;
        for (QObject* child : window->children()) {
            if (auto* route = qobject_cast<QmRoute*>(child); route && !route->isClosing()) {
                out.append(route);
            }
        }
        return out;
    }
    // The open menu's list, waited for; none when no menu opens.
    QmMenuList* openMenu() const
    {
        QmMenuList* found = nullptr;
        waitUntil([&] {
            for (QmRoute* route : routes()) {
                if (auto* list = route->findChild<QmMenuList*>()) {
                    found = list;
                    return true;
                }
            }
            return false;
        }, 3000);
        return found;
    }
    // Pops every open route and waits until they are gone.
    void closeRoutes() const
    {
        for (QmRoute* route : routes()) {
            route->pop();
        }
        waitUntil([&] { return routes().isEmpty(); });
    }
    // Writes the window as `<name>.png` into `folder` once pending paints have run.
    void saveShot(const QDir& folder, const QString& name) const
    {
        QCoreApplication::processEvents();
        ASSERT_TRUE(test::waitForAnimations(*window));
        const QString file = folder.filePath(name + QStringLiteral(".png"));
        ASSERT_TRUE(window->grab().toImage().save(file)) << file.toStdString();
    }

    // A click delivered the way the window system delivers it: to whatever is on top there.
    void clickAt(QPoint windowPos, Qt::MouseButton button = Qt::LeftButton) const
    {
        QTest::mouseClick(window->windowHandle(), button, {}, windowPos);
        QCoreApplication::processEvents();
    }
    void clickOn(const QWidget* w, QPoint local = {3, 3}) const { clickAt(w->mapTo(window.get(), local)); }

    static void key(QWidget* target, QEvent::Type type, int key, bool autoRepeat = false)
    {
        QKeyEvent event(type, key, Qt::NoModifier, key == Qt::Key_Space ? QStringLiteral(" ") : QString(), autoRepeat);
        QApplication::sendEvent(target, &event);
    }
    // A full press and release of `k` on the focused widget.
    void press(int k)
    {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        key(target, QEvent::KeyPress, k);
        key(target, QEvent::KeyRelease, k);
    }

    std::unique_ptr<QWidget> window;
};

// Which entries of an open menu carry a mark (a check) before their label, read from what the menu
// draws: an unmarked entry leaves its icon room empty. Separators are left out.
inline QList<bool> menuMarks(QmMenuList* menu)
{
    QList<bool> marks;
    const QImage image = menu->grab().toImage();
    for (int i = 0; i < menu->accessibleItemCount(); ++i) {
        const QmAccessibleItem item = menu->accessibleItem(i);
        if (item.role == QAccessible::Separator) {
            continue;
        }
        const QPoint scale(image.width() / std::max(1, menu->width()), image.height() / std::max(1, menu->height()));
        QSet<QRgb> seen;
        for (int y = item.rect.center().y() - 5; y <= item.rect.center().y() + 5; ++y) {
            for (int x = item.rect.left() + 2; x < item.rect.left() + 26; ++x) {
                seen.insert(image.pixel(x * scale.x(), y * scale.y()));
            }
        }
        marks.append(seen.size() > 1);
    }
    return marks;
}

} // namespace qm::test
