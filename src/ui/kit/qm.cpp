/*
 * Builds application themes from design tokens, installs them into Qt, and reads the desktop's
 * colour scheme and animation setting over D-Bus. A built AppTheme goes to QmThemeHost::apply,
 * which installs it at once or blends towards it in steps; an install replaces the shared current
 * theme and emits themeChanged. QmStyle, set by install, reads that theme back for its metrics and
 * hands the style sheet to widgets as they are polished. PlatformAppearance is separate, with its
 * own state and signal, and takes its first values from a read started earlier when there is one.
 */
#include "ui/kit/qm.h"

#include "ui/kit/fonts.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDialog>
#include <QHash>
#include <QFrame>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleFactory>
#include <QVariantAnimation>
#include <QWidget>

#include <future>
#include <optional>
#include <stdexcept>
#include <tuple>

// Lets a widget's dynamic property hold the shared pointer, so the widget shares ownership of its
// scoped theme. The macro has to stand at global scope, outside the namespace.
Q_DECLARE_METATYPE(std::shared_ptr<const qm::AppTheme>)

namespace qm {
namespace {

constexpr const char* scopedThemeProperty = "qmScopedTheme";
// Set on the widgets that carry the theme's style sheet.
constexpr const char* themeSheetProperty = "qmThemeSheet";

// The class a style-sheet rule names first ("QScrollBar" for "QScrollBar::handle:vertical").
QString ruleClass(QStringView selector)
{
    // Stops at the first character that is neither letter nor digit: "QMenu::item:selected" gives
    // "QMenu" and QFrame[frameShape="4"] gives "QFrame". A selector that starts with another
    // character gives an empty string.
    qsizetype end = 0;
    while (end < selector.size() && selector[end].isLetterOrNumber()) {
        ++end;
    }
    return selector.left(end).toString();
}

// The sheet's rules for the kind of `widget`; empty for a kind it does not style. Each kind takes
// only its own rules: every widget with a sheet parses and keeps its own copy.
QString themeSheetFor(const QWidget* widget, const QString& sheet)
{
    QString kind;
    if (qobject_cast<const QScrollBar*>(widget) != nullptr) {
        kind = QStringLiteral("QScrollBar");
    } else if (qobject_cast<const QMenu*>(widget) != nullptr) {
        kind = QStringLiteral("QMenu");
    } else if (qobject_cast<const QDialog*>(widget) != nullptr) {
        kind = QStringLiteral("QDialog");
    } else if (widget->inherits("QTipLabel")) {
        // QTipLabel is Qt's private tooltip class, so it is matched by name through the
        // meta-object, while its rules are written for QToolTip. It derives from QFrame, and this
        // test comes before the frame test.
        kind = QStringLiteral("QToolTip");
    } else if (const auto* frame = qobject_cast<const QFrame*>(widget);
               frame != nullptr && (frame->frameShape() == QFrame::HLine || frame->frameShape() == QFrame::VLine)) {
        // Only the two line shapes count as dividers, the values 4 and 5 in the sheet's selectors;
        // other frames fall through and get no sheet.
        kind = QStringLiteral("QFrame");
    } else {
        return {};
    }
    static QString splitFrom;
    static QHash<QString, QString> byKind;
    // The split of the last sheet is kept, so polishing many widgets cuts the text only once; a
    // different sheet drops the old split and starts again.
    if (splitFrom != sheet) {
        splitFrom = sheet;
        byKind.clear();
        // Cuts the sheet at each closing brace, so rules must not nest braces. For "A{x}B{y}" the
        // first pass finds the braces at 1 and 3, files "A{x}" under "A" and goes on at 4. Text
        // after the last complete rule is dropped.
        for (qsizetype at = 0; at < sheet.size();) {
            const qsizetype open = sheet.indexOf(QLatin1Char('{'), at);
            const qsizetype close = open < 0 ? -1 : sheet.indexOf(QLatin1Char('}'), open);
            if (close < 0) {
                break;
            }
            const QStringView selector = QStringView(sheet).mid(at, open - at).trimmed();
            // Appending keeps the rules of one class in their order in the sheet. A selector list
            // is filed whole under its first class, so a list should not mix classes.
            byKind[ruleClass(selector)] += QStringView(sheet).mid(at, close + 1 - at).trimmed().toString();
            at = close + 1;
        }
    }
    return byKind.value(kind);
}

// Writes a colour as style-sheet text: opaque red becomes "rgba(255, 0, 0, 1.000)".
// QString::number ignores the locale, so the alpha always has a decimal point and no comma that
// would split the argument list.
QString css(const QColor& c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(QString::number(c.alphaF(), 'f', 3));
}

QPalette paletteFor(const QmColors& c)
{
    QPalette p;
    const QColor selection = withAlpha(c.accent, 0.25);
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        // Disabled differs from the other two groups in WindowText, Text and ButtonText alone;
        // placeholder, highlighted and tooltip text keep the same colours in all three.
        const bool disabled = group == QPalette::Disabled;
        const QColor text = disabled ? c.inkDisabled() : c.ink;
        p.setColor(group, QPalette::Window, c.background);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, c.surface);
        p.setColor(group, QPalette::AlternateBase, c.raised);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::PlaceholderText, c.inkMuted);
        p.setColor(group, QPalette::Button, c.surface);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::BrightText, c.danger);
        p.setColor(group, QPalette::Highlight, selection);
        p.setColor(group, QPalette::HighlightedText, c.ink);
        p.setColor(group, QPalette::ToolTipBase, c.raised);
        p.setColor(group, QPalette::ToolTipText, c.ink);
        p.setColor(group, QPalette::Link, c.accent);
        p.setColor(group, QPalette::LinkVisited, c.accent);
        p.setColor(group, QPalette::Light, c.lineStrong());
        p.setColor(group, QPalette::Midlight, c.lineStrong());
        p.setColor(group, QPalette::Mid, c.line);
        p.setColor(group, QPalette::Dark, c.line);
        p.setColor(group, QPalette::Shadow, Qt::black);
    }
    return p;
}

// Writes the rules that themeSheetFor later takes apart. Each rule therefore has to begin with the
// class name that function looks up, and its body must hold no inner braces.
QString styleSheetFor(const QmColors& c, const QmType& type)
{
    const QmTextStyle tooltip = type.small();
    QString sheet;
    // Scroll bars: a 6 px thumb, 2 px off the cross axis and 4 px off the ends.
    for (const auto& [orient, thick, length, crossMargin] :
         {std::tuple{"vertical", "width", "min-height", "4px 2px 4px 2px"},
          std::tuple{"horizontal", "height", "min-width", "2px 4px 2px 4px"}}) {
        // The 10 px bar less 2 px of margin on both sides leaves the 6 px thumb, and the 3 px
        // radius rounds its ends fully. The 10 and 32 px are repeated in QmStyle::pixelMetric, so
        // change them together.
        sheet += QStringLiteral(
                     "QScrollBar:%1 { background: transparent; %2: 10px; margin: %4; border: none; }"
                     "QScrollBar::handle:%1 { background: %5; border-radius: 3px; %3: 32px; }"
                     "QScrollBar::handle:%1:hover { background: %6; }"
                     "QScrollBar::add-line:%1, QScrollBar::sub-line:%1 { %2: 0px; border: none; "
                     "background: transparent; }"
                     "QScrollBar::add-page:%1, QScrollBar::sub-page:%1 { background: transparent; }")
                     .arg(QLatin1String(orient), QLatin1String(thick), QLatin1String(length),
                          QLatin1String(crossMargin), css(withAlpha(c.inkMuted, 0.5)),
                          css(c.inkMuted));
    }
    // The first arg() call fills %1 to %3 in one go; the second then fills the lowest marker left,
    // %4, with the font size in pixels.
    sheet += QStringLiteral(
                 "QToolTip { color: %1; background-color: %2; border: 1px solid %3; "
                 "border-radius: 6px; padding: 4px 8px; font-size: %4px; }")
                 .arg(css(c.ink), css(c.raised), css(c.line))
                 .arg(tooltip.font.pixelSize());
    sheet += QStringLiteral(
                 "QMenu { color: %1; background-color: %2; border: 1px solid %3; "
                 "border-radius: 10px; padding: 4px; }"
                 "QMenu::item { padding: 6px 12px; border-radius: 6px; background: transparent; }"
                 "QMenu::item:selected { background-color: %4; }"
                 "QMenu::separator { height: 1px; background: %3; margin: 4px 0px; }")
                 .arg(css(c.ink), css(c.raised), css(c.line), css(over(c.hover(), c.raised)));
    sheet += QStringLiteral("QDialog { background-color: %1; }").arg(css(c.raised));
    // Dividers: one pixel of `line`.
    sheet += QStringLiteral(
                 "QFrame[frameShape=\"4\"] { border: none; background: %1; max-height: 1px; "
                 "min-height: 1px; }"
                 "QFrame[frameShape=\"5\"] { border: none; background: %1; max-width: 1px; "
                 "min-width: 1px; }")
                 .arg(css(c.line));
    return sheet;
}

} // namespace

// Derives everything Qt needs from the tokens. The order counts: `type` has to be set before the
// font and the style sheet, which both read it.
AppTheme buildAppTheme(const QmColors& colors, QmDensity density, bool monoLigatures,
                       bool reducedMotion, const QString& uiFamily)
{
    AppTheme theme;
    theme.colors = colors;
    theme.type = QmType{density, colors.ink, colors.inkMuted, uiFamily, monoLigatures};
    theme.space = QmSpace{density};
    theme.radius = QmRadius{};
    theme.motion = QmMotion{reducedMotion};
    theme.palette = paletteFor(colors);
    theme.font = theme.type->body().font;
    theme.styleSheet = styleSheetFor(colors, *theme.type);
    theme.iconSize = density == QmDensity::touch ? 20 : 18;
    return theme;
}

const AppTheme& AppThemePair::active(Brightness platformBrightness) const
{
    if (followsSystem) {
        return platformBrightness == Brightness::dark ? dark : light;
    }
    // For a fixed id both slots hold the same colour set.
    return dark.colors && dark.colors->isDark() ? dark : light;
}

// Builds both themes up front, so a change of the desktop's brightness needs only another call of
// active(), not a rebuild. The font family is resolved once and shared by the two.
AppThemePair buildAppThemes(const QString& themeId, bool monoLigatures,
                            const QString& uiFontSetting, bool reducedMotion)
{
    const QString family = resolveUiFamily(uiFontSetting);
    return AppThemePair{
        buildAppTheme(colorsForThemeId(themeId, Brightness::light), QmDensity::desktop,
                      monoLigatures, reducedMotion, family),
        buildAppTheme(colorsForThemeId(themeId, Brightness::dark), QmDensity::desktop,
                      monoLigatures, reducedMotion, family),
        themeId == u"system"};
}

AppTheme AppTheme::lerp(const AppTheme& other, double t) const
{
    // What has no blend of its own (font, style sheet, icon size) jumps at the halfway point: at t
    // = 0.4 it is still this theme's, from t = 0.5 on it is the other's.
    AppTheme out = t < 0.5 ? *this : other;
    if (colors && other.colors) {
        out.colors = colors->lerp(other.colors, t);
        // The palette is derived again from the blended colours, so plain Qt widgets move in step
        // with those that read the tokens.
        out.palette = paletteFor(*out.colors);
    }
    if (type) {
        out.type = type->lerp(other.type, t);
    }
    if (space) {
        out.space = space->lerp(other.space, t);
    }
    if (radius) {
        out.radius = radius->lerp(other.radius, t);
    }
    if (motion) {
        out.motion = motion->lerp(other.motion, t);
    }
    return out;
}

Qm qm(const AppTheme& theme)
{
    // Checked before the optionals are dereferenced below. The result holds copies, so it stays
    // valid after the theme it came from is replaced.
    if (!theme.colors || !theme.type || !theme.space || !theme.radius || !theme.motion) {
        throw std::logic_error("the theme lacks one of the Qm token sets");
    }
    return Qm{*theme.colors, *theme.type, *theme.space, *theme.radius, *theme.motion};
}

Qm qm(const QWidget* widget)
{
    // Starts at the widget itself, so its own scoped theme wins over an ancestor's. parentWidget()
    // also leads out of a window to its parent, so a dialog follows the scoped theme of the widget
    // that owns it. A null widget skips the loop.
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (auto scoped = QmThemeHost::scopedTheme(w)) {
            return qm(*scoped);
        }
    }
    if (const auto current = QmThemeHost::instance().current()) {
        return qm(*current);
    }
    // Before the root installs a theme (and in widget tests that never do) widgets draw with the
    // default one rather than failing inside a paint event.
    static const AppTheme fallback =
        buildAppTheme(appThemes().front(), QmDensity::desktop, true, false, resolveUiFamily({}));
    // Built once, on first need, and not stored as the current theme: hasTheme() stays false and
    // the first apply() still installs without a blend.
    return qm(fallback);
}

QmThemeHost& QmThemeHost::instance()
{
    // Never deleted, so no static destructor runs for this QObject after the application object is
    // gone.
    static QmThemeHost* host = new QmThemeHost();
    return *host;
}

void QmThemeHost::setScopedTheme(QWidget* widget, std::shared_ptr<const AppTheme> theme)
{
    if (!theme) {
        // An invalid QVariant removes a dynamic property, after which scopedTheme finds nothing on
        // this widget and qm() goes on to its ancestors.
        widget->setProperty(scopedThemeProperty, QVariant());
        return;
    }
    // Palette and font serve plain Qt children, which inherit them; the property below serves
    // widgets that draw through qm(). Both are read here, before std::move empties `theme`.
    widget->setPalette(theme->palette);
    widget->setFont(theme->font);
    widget->setProperty(scopedThemeProperty, QVariant::fromValue(std::move(theme)));
    widget->update();
}

std::shared_ptr<const AppTheme> QmThemeHost::scopedTheme(const QWidget* widget)
{
    const QVariant v = widget->property(scopedThemeProperty);
    if (!v.isValid()) {
        return nullptr;
    }
    return v.value<std::shared_ptr<const AppTheme>>();
}

// Replaces the theme, at once or through an animation. A call during a blend abandons that blend
// and starts from the colours on screen: halfway through one, the new blend begins at the halfway
// mix.
void QmThemeHost::apply(const AppTheme& theme, bool animate)
{
    if (animation_ != nullptr) {
        // Stopped before its end, an animation does not emit finished, so the abandoned theme is
        // not installed by the handler below.
        animation_->stop();
        animation_->deleteLater();
        animation_ = nullptr;
    }
    target_ = nullptr;
    const bool reduced = theme.motion && theme.motion->reduced;
    // The new theme's motion setting decides, not the old one's. Without a current theme there is
    // nothing to blend from.
    if (!animate || reduced || !current_) {
        install(theme, true);
        return;
    }
    // Both ends are copied into the handlers below. Each step replaces current_, so reading it
    // there would blend from the previous step instead of from the start.
    const AppTheme from = *current_;
    const AppTheme to = theme;
    target_ = std::make_shared<const AppTheme>(theme);
    animation_ = new QVariantAnimation(this);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    animation_->setDuration(themeChangeMs);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this, from, to](const QVariant& v) {
        const double t = v.toDouble();
        // The step at 1.0 is left to the finished handler, which installs the exact end theme
        // together with its font and sheet; otherwise the end would be installed twice.
        if (t < 1.0) {
            install(from.lerp(to, t), false);
        }
    });
    connect(animation_, &QVariantAnimation::finished, this, [this, to] {
        install(to, true);
        animation_->deleteLater();
        animation_ = nullptr;
        target_ = nullptr;
    });
    animation_->start();
}

// Makes `theme` current and hands it to Qt. Blend steps pass false for `withStyleSheet`, so the
// application font and the walk over all widgets wait for the final install.
void QmThemeHost::install(const AppTheme& theme, bool withStyleSheet)
{
    // Comes first because setting the style and palette below makes widgets polish and measure
    // themselves, and QmStyle answers them from current().
    current_ = std::make_shared<const AppTheme>(theme);
    // Without a QApplication the theme is only stored and announced, as the calls in this block
    // need the widget application.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        // The theme's interface family must resolve before anything draws; its monospaced one is
        // registered by the first style that asks for it, the other shipped fonts once the first
        // frame is out (or when something lists them).
        registerShippedFamilies({theme.type ? theme.type->uiFamily : theme.font.family()});
        // A new style re-polishes every widget: widgets that read the theme when polished, and the
        // style's metrics (density, icon size), follow a theme that differs. The same theme
        // installed again (the root view taking over the start-up theme) polishes nothing.
        static std::optional<std::tuple<QPalette, QmDensity, int>> styledFor;
        const std::tuple<QPalette, QmDensity, int> key{theme.palette,
                                                       theme.space ? theme.space->density : QmDensity::desktop,
                                                       theme.iconSize};
        // An empty `styledFor` equals no key, so the first install sets the style. The palette is
        // part of the key, so a blend step with changed colours sets a new style as well.
        if (qobject_cast<QmStyle*>(QApplication::style()) == nullptr || styledFor != key) {
            styledFor = key;
            // QApplication takes ownership of the style and deletes the one it replaces.
            QApplication::setStyle(new QmStyle());
        }
        QApplication::setPalette(theme.palette);
        if (withStyleSheet) {
            QApplication::setFont(theme.font);
            if (theme.styleSheet != styleSheet_) {
                // Stored before the loop, since styledBySheet reads the sheet back from the host.
                // The style set above still polished widgets with the earlier sheet, which the
                // loop now replaces.
                styleSheet_ = theme.styleSheet;
                // Widgets polished before: those that carry the sheet, and those it styles.
                for (QWidget* widget : QApplication::allWidgets()) {
                    if (widget->property(themeSheetProperty).toBool() ||
                        (widget->styleSheet().isEmpty() && styledBySheet(widget))) {
                        // The mark tells the theme's sheet from one a widget was given by other
                        // code: marked widgets are updated at the next change, while unmarked ones
                        // with a sheet of their own are left alone.
                        widget->setProperty(themeSheetProperty, true);
                        widget->setStyleSheet(themeSheetFor(widget, styleSheet_));
                    }
                }
            }
        }
    }
    // Emitted for each blend step as well as for the final theme, so slots should be cheap enough
    // to run once per animation frame.
    Q_EMIT themeChanged();
}

// The proxy takes ownership of the Fusion style it is given.
QmStyle::QmStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void QmStyle::polish(QWidget* widget)
{
    QProxyStyle::polish(widget);
    // A scroll area only holds controls: Tab goes to them, never to a blank stop around them.
    if (qobject_cast<QScrollArea*>(widget) != nullptr) {
        widget->setFocusPolicy(Qt::NoFocus);
    }
    // The theme's sheet, on the kinds of widget it styles. A tooltip's label is given a
    // placeholder sheet by Qt each time it is placed: the theme's takes its place again (the
    // placing measures the label afterwards).
    const QString sheet = themeSheetFor(widget, QmThemeHost::instance().styleSheet());
    // The comparison also ends a recursion: setStyleSheet can polish the widget again, and that
    // second pass finds the sheet already in place.
    if (!sheet.isEmpty() && widget->styleSheet() != sheet) {
        const QString own = widget->styleSheet();
        // Any other text counts as the widget's own and stays. This includes the theme's previous
        // sheet, which install() replaces by way of the property.
        if (own.isEmpty() || own == QLatin1String("/* */")) {
            widget->setProperty(themeSheetProperty, true);
            widget->setStyleSheet(sheet);
        }
    }
}

// Asks for the rules themselves, not just the kind, so the answer is false for every widget until
// a first sheet has been stored.
bool QmThemeHost::styledBySheet(const QWidget* widget)
{
    return !themeSheetFor(widget, QmThemeHost::instance().styleSheet()).isEmpty();
}

int QmStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric) {
    case PM_SmallIconSize:
    case PM_ButtonIconSize:
    case PM_ToolBarIconSize:
    case PM_TabBarIconSize:
    case PM_ListViewIconSize: {
        // Metrics follow the application's theme and take no account of scoped ones. Before the
        // first install the size is 18, the same as AppTheme's default.
        const auto theme = QmThemeHost::instance().current();
        return theme ? theme->iconSize : 18;
    }
    case PM_ScrollBarExtent:
        // The scroll-bar values repeat the width and the minimum thumb length written in the style
        // sheet, so layout and drawing agree.
        return 10;
    case PM_ScrollBarSliderMin:
        return 32;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

QSize QmStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                const QWidget* widget) const
{
    QSize out = QProxyStyle::sizeFromContents(type, option, size, widget);
    const auto theme = QmThemeHost::instance().current();
    // A theme without a space set is treated like desktop density, and the size from Fusion
    // stands.
    if (!theme || !theme->space || theme->space->density != QmDensity::touch) {
        return out;
    }
    // Touch density pads tap targets to the platform minimum; desktop shrink-wraps them.
    switch (type) {
    case CT_PushButton:
    case CT_ToolButton:
    case CT_CheckBox:
    case CT_RadioButton:
    case CT_ComboBox:
    case CT_LineEdit:
    case CT_TabBarTab:
    case CT_MenuItem:
        // Each side grows on its own and none shrinks: 80 x 30 becomes 80 x 48, while 120 x 60
        // stays as it is.
        return out.expandedTo(QSize(minTouchTarget, minTouchTarget));
    default:
        return out;
    }
}

int QmStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                       QStyleHintReturn* returnData) const
{
    switch (hint) {
    case SH_ToolTip_WakeUpDelay:
        // In milliseconds.
        return 500;
    case SH_Widget_Animation_Duration: {
        const auto theme = QmThemeHost::instance().current();
        if (theme && theme->motion && theme->motion->reduced) {
            // A duration of zero turns off the animations that Qt's own style runs; the theme
            // blend checks the same flag in QmThemeHost::apply.
            return 0;
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
    default:
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}

namespace {

// A value without a wrapper passes through unchanged, so unwrapping twice does no harm. Start-up
// values reach brightnessFromColorScheme already unwrapped by portalValue, while those from the
// change signal may still be wrapped.
QVariant unwrap(QVariant value)
{
    // The portal wraps values in one or two variants depending on its version.
    while (value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    return value;
}

const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString interfaceGroup = QStringLiteral("org.gnome.desktop.interface");

// An empty member means the portal gave no usable answer for that setting; PlatformAppearance then
// keeps its default.
struct PortalValues {
    std::optional<QVariant> colorScheme;
    std::optional<QVariant> enableAnimations;
};

// Only builds the message; readPortalValues sends it.
QDBusMessage portalRead(const QString& group, const QString& key)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"),
        QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    call << group << key;
    return call;
}

std::optional<QVariant> portalValue(const QDBusPendingCall& answered)
{
    // Expects a finished call. An error or a timeout also arrives as a message, but not of type
    // ReplyMessage, and so becomes an empty result, as does a reply without arguments.
    const QDBusMessage reply = answered.reply();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    return unwrap(reply.arguments().constFirst());
}

// Blocks, on any thread: both asked at once, so the wait is one round trip.
PortalValues readPortalValues()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return {};
    }
    // Both calls go out before the first wait, so their 500 ms limits overlap: a portal that never
    // answers costs about half a second, not a full one.
    QDBusPendingCall scheme = bus.asyncCall(portalRead(appearanceGroup, QStringLiteral("color-scheme")), 500);
    QDBusPendingCall animations =
        bus.asyncCall(portalRead(interfaceGroup, QStringLiteral("enable-animations")), 500);
    scheme.waitForFinished();
    animations.waitForFinished();
    return {portalValue(scheme), portalValue(animations)};
}

// Only the interface thread touches it.
std::optional<std::future<PortalValues>>& portalReadAhead()
{
    // Empty when no read was started or its answer has been taken, which is how the constructor
    // and ~ReadAhead tell whether there is something to wait for.
    static std::optional<std::future<PortalValues>> pending;
    return pending;
}

} // namespace

PlatformAppearance::ReadAhead::ReadAhead()
{
    // The async policy is needed for the overlap: the default one may put the work off until
    // get(), and the read would then run on the interface thread.
    portalReadAhead() = std::async(std::launch::async, readPortalValues);
}

PlatformAppearance::ReadAhead::~ReadAhead()
{
    // If instance() has already taken the answer, the slot is empty and nothing is waited for.
    if (auto& pending = portalReadAhead()) {
        pending->wait();
        pending.reset();
    }
}

PlatformAppearance& PlatformAppearance::instance()
{
    // Never deleted, like the theme host, so the D-Bus connection made in the constructor has a
    // receiver for the rest of the process.
    static PlatformAppearance* appearance = new PlatformAppearance();
    return *appearance;
}

PlatformAppearance::PlatformAppearance()
{
    PortalValues values;
    // get() waits for a read still under way. It may be called only once on a future, so the slot
    // is emptied at once and ~ReadAhead finds nothing left.
    if (auto& pending = portalReadAhead()) {
        values = pending->get();
        pending.reset();
    } else {
        values = readPortalValues();
    }
    if (values.colorScheme) {
        brightness_ = brightnessFromColorScheme(*values.colorScheme);
    }
    if (values.enableAnimations) {
        reducedMotion_ = reducedMotionFromEnableAnimations(*values.enableAnimations);
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // The slot is looked up at run time by this text, so renaming onSettingChanged or changing
        // its parameters would still compile but end the updates.
        bus.connect(QStringLiteral("org.freedesktop.portal.Desktop"),
                    QStringLiteral("/org/freedesktop/portal/desktop"),
                    QStringLiteral("org.freedesktop.portal.Settings"),
                    QStringLiteral("SettingChanged"), this,
                    SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    }
}

Brightness PlatformAppearance::brightnessFromColorScheme(const QVariant& value)
{
    // 0: no preference, 1: prefers dark, 2: prefers light.
    const QVariant v = unwrap(value);
    bool ok = false;
    // A value that does not convert to a number leaves `ok` false and counts as light, as do 0, 2
    // and any number other than 1.
    const uint scheme = v.toUInt(&ok);
    return ok && scheme == 1 ? Brightness::dark : Brightness::light;
}

bool PlatformAppearance::reducedMotionFromEnableAnimations(const QVariant& value)
{
    const QVariant v = unwrap(value);
    // Only a real boolean false asks for reduced motion; a value of another type, such as the
    // string "false" or the number 0, leaves animations on.
    return v.userType() == QMetaType::Bool && !v.toBool();
}

void PlatformAppearance::onSettingChanged(const QString& group, const QString& key,
                                          const QDBusVariant& value)
{
    // Key names are compared together with their group, since the portal sends this signal for all
    // its settings. Others return below without emitting.
    if (group == appearanceGroup && key == u"color-scheme") {
        brightness_ = brightnessFromColorScheme(value.variant());
    } else if (group == interfaceGroup && key == u"enable-animations") {
        reducedMotion_ = reducedMotionFromEnableAnimations(value.variant());
    } else {
        return;
    }
    // Emitted for every report of the two settings, even when the stored value stays the same, for
    // example on a switch from no preference to light.
    Q_EMIT changed();
}

} // namespace qm
