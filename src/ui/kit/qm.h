#pragma once

#include "ui/kit/app_themes.h"
#include "ui/kit/tokens.h"

#include <QFont>
#include <QObject>
#include <QPalette>
#include <QProxyStyle>

#include <memory>
#include <optional>

class QDBusVariant;
class QVariantAnimation;
class QWidget;

namespace qm {

// The design tokens of the current theme, read afresh by every widget when it draws.
struct Qm {
    QmColors colors;
    QmType type;
    QmSpace space;
    QmRadius radius;
    QmMotion motion;

    bool touch() const { return space.density == QmDensity::touch; }
};

// A built application theme: the five token sets plus what plain Qt widgets need (palette,
// application font, style sheet, icon size).
struct AppTheme {
    std::optional<QmColors> colors;
    std::optional<QmType> type;
    std::optional<QmSpace> space;
    std::optional<QmRadius> radius;
    std::optional<QmMotion> motion;

    QPalette palette;
    QFont font;
    QString styleSheet;
    int iconSize = 18;

    // Blends towards `other` for the theme-change animation.
    AppTheme lerp(const AppTheme& other, double t) const;
};

AppTheme buildAppTheme(const QmColors& colors, QmDensity density, bool monoLigatures,
                       bool reducedMotion, const QString& uiFamily);

// The light and the dark theme built from a stored theme id, and which of them is in force.
struct AppThemePair {
    AppTheme light;
    AppTheme dark;
    bool followsSystem = false;  // the id is "system"

    // "system" follows the platform; a fixed id always uses the theme of its own brightness.
    const AppTheme& active(Brightness platformBrightness) const;
};

// Both themes in desktop density; `uiFontSetting` goes through resolveUiFamily.
AppThemePair buildAppThemes(const QString& themeId, bool monoLigatures,
                            const QString& uiFontSetting, bool reducedMotion);

// Smallest tap target in touch density.
inline constexpr int minTouchTarget = 48;

// Duration of a theme change.
inline constexpr int themeChangeMs = 200;

// Reads the bundle of a theme; a theme without one of the five token sets is a programming
// error and throws std::logic_error.
Qm qm(const AppTheme& theme);
// The bundle of the theme that applies to `widget`: the nearest ancestor's scoped theme (see
// QmThemeHost::setScopedTheme), else the application's theme, else the default (graphite).
Qm qm(const QWidget* widget = nullptr);

// Keeps the application's theme and hands it to Qt (palette, font, style, style sheet).
class QmThemeHost : public QObject {
    Q_OBJECT
public:
    static QmThemeHost& instance();

    bool hasTheme() const { return current_ != nullptr; }
    std::shared_ptr<const AppTheme> current() const { return current_; }
    // The theme being installed: while a blend runs, the one it ends on (`current` is a step of
    // it); else the current one.
    std::shared_ptr<const AppTheme> target() const { return target_ ? target_ : current_; }
    bool blending() const { return animation_ != nullptr; }

    // Installs `theme`; from an earlier theme it blends over themeChangeMs unless the new theme
    // asks for reduced motion (or `animate` is false).
    void apply(const AppTheme& theme, bool animate = true);

    // Gives a widget subtree its own theme (previews); nullptr removes it.
    static void setScopedTheme(QWidget* widget, std::shared_ptr<const AppTheme> theme);
    static std::shared_ptr<const AppTheme> scopedTheme(const QWidget* widget);

    // The style sheet of the installed theme (scroll bars, tooltips, menus, dialogs, dividers).
    // It goes on the widgets of those kinds alone (QmStyle::polish hands it out), never on the
    // application: an application-wide sheet routes every widget through Qt's style-sheet style
    // and polishes each subtree again whenever it is reparented.
    const QString& styleSheet() const { return styleSheet_; }
    // Whether `widget` is of a kind the sheet styles.
    static bool styledBySheet(const QWidget* widget);

Q_SIGNALS:
    void themeChanged();

private:
    QmThemeHost() = default;
    void install(const AppTheme& theme, bool withStyleSheet);

    std::shared_ptr<const AppTheme> current_;
    std::shared_ptr<const AppTheme> target_;
    QString styleSheet_;
    QVariantAnimation* animation_ = nullptr;
};

// Proxy over Fusion for the metrics a palette cannot carry: icon sizes, scroll-bar thickness,
// tooltip delay and animation.
class QmStyle : public QProxyStyle {
    Q_OBJECT
public:
    QmStyle();
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    using QProxyStyle::polish;
    void polish(QWidget* widget) override;
};

// The desktop's appearance as the XDG settings portal reports it: its colour scheme and whether
// it asks for reduced animations. Without a portal: light, and animations on.
class PlatformAppearance : public QObject {
    Q_OBJECT
public:
    static PlatformAppearance& instance();

    // The desktop's settings asked for on a thread of their own, so that reaching the session
    // bus and the portal's answers overlap the rest of the start; the first `instance()` takes
    // the answers. Ending the hold waits for the read, so that it never outlives the
    // application object: hold it in the scope of that object.
    class ReadAhead {
    public:
        ReadAhead();
        ~ReadAhead();
        ReadAhead(const ReadAhead&) = delete;
        ReadAhead& operator=(const ReadAhead&) = delete;
    };

    Brightness brightness() const { return brightness_; }
    bool reducedMotion() const { return reducedMotion_; }

    // Portal values, unwrapped from their D-Bus variants. Exposed for tests.
    static Brightness brightnessFromColorScheme(const QVariant& value);
    static bool reducedMotionFromEnableAnimations(const QVariant& value);

Q_SIGNALS:
    void changed();

private Q_SLOTS:
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    PlatformAppearance();

    Brightness brightness_ = Brightness::light;
    bool reducedMotion_ = false;
};

} // namespace qm
