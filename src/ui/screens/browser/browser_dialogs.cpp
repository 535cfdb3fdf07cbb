/*
 * Converts CSS colour text to QColor and HSL and back, and shows three dialogs that edit a name
 * with a value, a longer text, or a colour. Each show function is a coroutine: it builds a form
 * inside a route, waits, and hands on what the form passed to QmRoute::popFrom. The colour form
 * keeps its state in HSL and uses the conversions both ways, reading typed text through
 * parseCssColor and writing slider moves through cssOf. Name, value and text leave the dialogs
 * through std::any, so the type a form pops has to match the type its show function asks for.
 */
#include "ui/screens/browser/browser_dialogs.h"

#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_route.h"
#include "ui/kit/qm_text_field.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLinearGradient>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>

namespace qm {

namespace {

double clamp01(double v)
{
    return std::clamp(v, 0.0, 1.0);
}

// A component's number: "50%" is 0.5, "120deg" is 120; unreadable text counts 0.
double componentNumber(const QString& component)
{
    bool ok = false;
    if (component.endsWith(QLatin1Char('%'))) {
        const double v = component.chopped(1).toDouble(&ok);
        return ok ? v / 100 : 0;
    }
    QString text = component;
    if (text.endsWith(QLatin1String("deg"))) {
        text.chop(3);
    }
    const double v = text.toDouble(&ok);
    return ok ? v : 0;
}

// Rounds before clamping, so 127.5 becomes 128, 300 becomes 255 and -4 becomes 0.
int byteOf(double v)
{
    return static_cast<int>(std::clamp(std::round(v), 0.0, 255.0));
}

// Values are 0xAARRGGBB and are read with fromRgba, so an opaque entry needs its leading ff. Keys
// must be lower case, because parseCssColor lowers its input before the lookup.
const std::map<QString, QRgb>& namedColors()
{
    static const std::map<QString, QRgb> names = {
        {QStringLiteral("black"), 0xff000000},      {QStringLiteral("white"), 0xffffffff},
        {QStringLiteral("red"), 0xffff0000},        {QStringLiteral("green"), 0xff008000},
        {QStringLiteral("blue"), 0xff0000ff},       {QStringLiteral("yellow"), 0xffffff00},
        {QStringLiteral("orange"), 0xffffa500},     {QStringLiteral("purple"), 0xff800080},
        {QStringLiteral("gray"), 0xff808080},       {QStringLiteral("grey"), 0xff808080},
        {QStringLiteral("silver"), 0xffc0c0c0},     {QStringLiteral("transparent"), 0x00000000},
        {QStringLiteral("navy"), 0xff000080},       {QStringLiteral("teal"), 0xff008080},
        {QStringLiteral("pink"), 0xffffc0cb},       {QStringLiteral("brown"), 0xffa52a2a},
        {QStringLiteral("cyan"), 0xff00ffff},       {QStringLiteral("magenta"), 0xffff00ff},
        {QStringLiteral("lime"), 0xff00ff00},       {QStringLiteral("maroon"), 0xff800000},
        {QStringLiteral("olive"), 0xff808000},      {QStringLiteral("aqua"), 0xff00ffff},
        {QStringLiteral("fuchsia"), 0xffff00ff},    {QStringLiteral("gold"), 0xffffd700},
        {QStringLiteral("coral"), 0xffff7f50},      {QStringLiteral("tomato"), 0xffff6347},
        {QStringLiteral("crimson"), 0xffdc143c},    {QStringLiteral("indigo"), 0xff4b0082},
        {QStringLiteral("violet"), 0xffee82ee},     {QStringLiteral("salmon"), 0xfffa8072},
        {QStringLiteral("khaki"), 0xfff0e68c},      {QStringLiteral("beige"), 0xfff5f5dc},
        {QStringLiteral("ivory"), 0xfffffff0},      {QStringLiteral("tan"), 0xffd2b48c},
        {QStringLiteral("turquoise"), 0xff40e0d0},  {QStringLiteral("slategray"), 0xff708090},
        {QStringLiteral("whitesmoke"), 0xfff5f5f5}, {QStringLiteral("rebeccapurple"), 0xff663399},
    };
    return names;
}

// Takes the digits after '#', already in lower case, and brings the 3, 4 and 6 digit forms to 8
// digits before reading them. For example "f80" doubles to "ff8800" and gains an opaque alpha to
// become "ff8800ff". Any other length gives no colour.
std::optional<QColor> parseHex(QString rest)
{
    if (rest.size() == 3 || rest.size() == 4) {
        QString doubled;
        for (const QChar c : rest) {
            doubled += c;
            doubled += c;
        }
        rest = doubled;
    }
    if (rest.size() == 6) {
        rest += QLatin1String("ff");
    }
    if (rest.size() != 8) {
        return std::nullopt;
    }
    // Checked before the conversion because toUInt is more lenient than CSS and could accept
    // things such as a sign or a "0x" prefix.
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{8}$"));
    if (!hex.match(rest).hasMatch()) {
        return std::nullopt;
    }
    // CSS writes alpha last while QRgb wants it first: "ff8800ff" is reordered to "ffff8800".
    const QString argb = rest.mid(6, 2) + rest.left(6);
    bool ok = false;
    const uint value = argb.toUInt(&ok, 16);
    if (!ok) {
        return std::nullopt;
    }
    return QColor::fromRgba(value);
}

// Reads rgb(), rgba(), hsl() and hsla() with commas, spaces or a slash between the components. The
// a in the name makes no difference: a fourth component is the alpha whenever it is there, and
// without it the colour is opaque. Fewer than three components give no colour.
std::optional<QColor> parseFunction(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^(rgba?|hsla?)\\(([^)]*)\\)$"));
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    QString inner = m.captured(2);
    // With the slash turned into a space, "0 0 0 / 50%" splits into four parts just like "0, 0, 0,
    // 0.5".
    inner.replace(QLatin1Char('/'), QLatin1Char(' '));
    const QStringList parts = inner.split(separators, Qt::SkipEmptyParts);
    if (parts.size() < 3) {
        return std::nullopt;
    }
    const double alpha = parts.size() > 3 ? componentNumber(parts[3]) : 1.0;
    if (m.captured(1).startsWith(QLatin1String("rgb"))) {
        int channel[3];
        for (int i = 0; i < 3; ++i) {
            const double n = componentNumber(parts[i]);
            // componentNumber has already divided a percentage by 100, so it is scaled back to a
            // byte here: "50%" gives 0.5, then 127.5, then 128. A plain number is already on the 0
            // to 255 scale.
            channel[i] = byteOf(parts[i].endsWith(QLatin1Char('%')) ? n * 255 : n);
        }
        return QColor(channel[0], channel[1], channel[2], byteOf(alpha * 255));
    }
    double hue = std::fmod(componentNumber(parts[0]), 360.0);
    // fmod keeps the sign of its first operand: 400 becomes 40, but -30 stays -30 and needs a full
    // turn added to become 330.
    if (hue < 0) {
        hue += 360;
    }
    return colorOf(HslColor{clamp01(alpha), hue, clamp01(componentNumber(parts[1])), clamp01(componentNumber(parts[2]))});
}

} // namespace

// Works from the largest and smallest channel: their mean is the lightness and their distance
// drives saturation and hue. Hue comes out in degrees, the other three in 0 to 1. A grey has no
// hue of its own and gets hue 0 and saturation 0, so going through QColor loses the hue a user had
// picked; ColorForm avoids that by keeping its HslColor.
HslColor hslOf(const QColor& color)
{
    const double r = color.redF();
    const double g = color.greenF();
    const double b = color.blueF();
    const double hi = std::max({r, g, b});
    const double lo = std::min({r, g, b});
    const double l = (hi + lo) / 2;
    const double d = hi - lo;
    HslColor out{color.alphaF(), 0, 0, l};
    // Leaves before the hue formulas, which divide by d.
    if (d <= 0) {
        return out;
    }
    // The distance from the lightness to the top channel, relative to the largest distance
    // possible at that lightness. The check on the ends keeps the divisor above zero.
    out.saturation = (l <= 0 || l >= 1) ? 0 : (hi - l) / std::min(l, 1 - l);
    double h = 0;
    if (hi == r) {
        // Hue is counted in sixths of the circle, with red at 0, green at 2 and blue at 4. Just
        // below red the difference is negative, so 6 is added: channels 1, 0, 0.5 give -0.5 + 6 =
        // 5.5, which is 330 degrees.
        h = (g - b) / d + (g < b ? 6 : 0);
    } else if (hi == g) {
        h = (b - r) / d + 2;
    } else {
        h = (r - g) / d + 4;
    }
    out.hue = h * 60;
    return out;
}

// Inverse of hslOf. Saturation, lightness and alpha are clamped, but hue is used as given, so
// callers pass it in degrees and not negative.
QColor colorOf(const HslColor& hsl)
{
    const double s = clamp01(hsl.saturation);
    const double l = clamp01(hsl.lightness);
    const double a = s * std::min(l, 1 - l);
    // One formula serves all three channels, each with its own offset n around a circle of 12
    // steps of 30 degrees. For hue 120, saturation 1 and lightness 0.5, a is 0.5: f(0) has k = 4
    // and gives 0, f(8) has k = 0 and gives 1, f(4) has k = 8 and gives 0, which is pure green.
    auto f = [&](double n) {
        const double k = std::fmod(n + hsl.hue / 30, 12.0);
        return l - a * std::max(-1.0, std::min({k - 3, 9 - k, 1.0}));
    };
    QColor out;
    out.setRgbF(static_cast<float>(clamp01(f(0))), static_cast<float>(clamp01(f(8))), static_cast<float>(clamp01(f(4))),
                static_cast<float>(clamp01(hsl.alpha)));
    return out;
}

// Tries a name, then '#' digits, then a function form, ignoring case and outer spaces. Empty or
// unreadable text gives nullopt, which lets ColorForm tell half-typed text from a colour.
std::optional<QColor> parseCssColor(const QString& input)
{
    const QString text = input.trimmed().toLower();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const auto& names = namedColors();
    if (const auto it = names.find(text); it != names.end()) {
        return QColor::fromRgba(it->second);
    }
    if (text.startsWith(QLatin1Char('#'))) {
        return parseHex(text.mid(1));
    }
    return parseFunction(text);
}

// Writes an opaque colour as "#rrggbb" and any other as rgba() with the alpha rounded to
// hundredths. Both forms can be read back by parseCssColor, though the rounded alpha may differ
// slightly from the one put in.
QString cssOf(const QColor& color)
{
    const int r = static_cast<int>(std::round(color.redF() * 255));
    const int g = static_cast<int>(std::round(color.greenF() * 255));
    const int b = static_cast<int>(std::round(color.blueF() * 255));
    const double alpha = color.alphaF();
    // QColor keeps 16 bits a channel: allow for that step at the threshold.
    if (alpha >= 0.999 - 0.5 / 65535) {
        return QStringLiteral("#%1%2%3")
            .arg(r, 2, 16, QLatin1Char('0'))
            .arg(g, 2, 16, QLatin1Char('0'))
            .arg(b, 2, 16, QLatin1Char('0'));
    }
    QString a = QString::number(std::round(alpha * 100) / 100, 'g', QLocale::FloatingPointShortest);
    // Keeps a decimal point in whole alphas: 0 is written "0.0", and 0.996, which is below the
    // opaque threshold but rounds to 1, is written "1.0".
    if (!a.contains(QLatin1Char('.')) && !a.contains(QLatin1Char('e'))) {
        a += QLatin1String(".0");
    }
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(r).arg(g).arg(b).arg(a);
}

namespace {

// Builds the Cancel and Save row shared by the three forms. The buttons belong to the form, but
// the layout has no parent until the caller adds it to its column. Cancel pops the route without a
// value.
QHBoxLayout* buttonRow(QWidget* form, const QString& saveKey, std::function<void()> onSave)
{
    const AppLocalizations& l = kitL10n(form);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    auto* cancel = new QmButton(l.actionCancel(), QmButtonVariant::ghost, form);
    // Swaps the last four characters for "cancel", so "x-save" gives "x-cancel". The key passed in
    // therefore has to end in "save".
    cancel->setObjectName(saveKey.chopped(4) + QStringLiteral("cancel"));
    cancel->setOnPressed([form] { QmRoute::popFrom(form); });
    auto* save = new QmButton(l.actionSave(), QmButtonVariant::primary, form);
    save->setObjectName(saveKey);
    save->setOnPressed(std::move(onSave));
    row->addWidget(cancel);
    row->addWidget(save);
    return row;
}

// Enter (without Shift) in a multi-line editor runs `action`; Shift+Enter still breaks the line.
class EnterFilter : public QObject {
public:
    EnterFilter(std::function<void()> action, QObject* parent) : QObject(parent), action_(std::move(action)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Return is the main key and Enter the one on the keypad. Only Shift is tested, so
            // Ctrl+Enter runs the action too.
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
                action_();
                // Consumes the key press, otherwise the editor would also insert a line break.
                return true;
            }
        }
        return false;
    }

private:
    std::function<void()> action_;
};

// Edits a name and a value. When the request carries a name, that name is fixed: its field is
// read-only and only the value can be changed.
class NameValueForm : public QWidget {
public:
    NameValueForm(const NameValueRequest& request, QWidget* parent) : QWidget(parent)
    {
        const AppLocalizations& l = kitL10n(parent);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(20, 20, 20, 16);
        column->setSpacing(0);
        const bool fixedName = request.name.has_value();
        name_ = new QmTextController(request.name.value_or(QString()), this);
        value_ = new QmTextController(request.value.value_or(QString()), this);
        // The second flag is true for just one of the two fields: the name field when the name is
        // free, the value field when it is fixed.
        auto* nameField = new QmTextField(true, !fixedName, this);
        nameField->setObjectName(request.keyPrefix + QStringLiteral("-name"));
        nameField->setController(name_);
        nameField->setLabel(request.nameLabel.value_or(l.devEntryName()));
        nameField->setMaxLines(1);
        nameField->editor()->setAccessibleName(request.nameLabel.value_or(l.devEntryName()));
        if (fixedName) {
            if (auto* line = qobject_cast<QLineEdit*>(nameField->editor())) {
                line->setReadOnly(true);
            }
        } else {
            nameField->setOnSubmitted([this](const QString&) { save(); });
        }
        column->addWidget(nameField);
        column->addSpacing(12);
        auto* valueField = new QmTextField(true, fixedName, this);
        valueField->setObjectName(request.keyPrefix + QStringLiteral("-value"));
        valueField->setController(value_);
        valueField->setLabel(request.valueLabel.value_or(l.devEntryValue()));
        valueField->setMinLines(1);
        valueField->setMaxLines(4);
        valueField->editor()->setAccessibleName(request.valueLabel.value_or(l.devEntryValue()));
        // Enter saves from the value field through this filter, since the field can grow to four
        // lines. The form is the filter's parent and deletes it.
        valueField->editor()->installEventFilter(new EnterFilter([this] { save(); }, this));
        column->addWidget(valueField);
        column->addSpacing(16);
        column->addLayout(buttonRow(this, request.keyPrefix + QStringLiteral("-save"), [this] { save(); }));
    }

private:
    // Reached from the Save button and from Enter in either field. A name that is blank after
    // trimming leaves the dialog open with nothing returned. The value is passed on untrimmed,
    // because its spaces may matter, and may be empty.
    void save()
    {
        const QString name = name_->text().trimmed();
        if (name.isEmpty()) {
            return;
        }
        // std::any remembers the exact type, so this NameValue goes together with
        // showQmDialog<NameValue> in showNameValueDialog.
        QmRoute::popFrom(this, std::any(NameValue{name, value_->text()}));
    }

    QmTextController* name_ = nullptr;
    QmTextController* value_ = nullptr;
};

// Edits a longer text of 4 to 14 visible lines. No Enter filter is installed, so Enter is left to
// the editor and the Save button is what returns the text, unchanged and possibly empty.
class TextForm : public QWidget {
public:
    TextForm(const QString& keyPrefix, const QString& initial, const QString& title, bool mono, QWidget* parent)
        : QWidget(parent)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(20, 20, 20, 16);
        column->setSpacing(0);
        column->addWidget(new QmWrappedLabel(title, [](const Qm& t) { return t.type.title(); }, this));
        column->addSpacing(12);
        text_ = new QmTextController(initial, this);
        auto* field = new QmTextField(mono, true, this);
        field->setObjectName(keyPrefix + QStringLiteral("-field"));
        field->setController(text_);
        field->setMinLines(4);
        field->setMaxLines(14);
        field->editor()->setAccessibleName(title);
        column->addWidget(field);
        column->addSpacing(16);
        column->addLayout(buttonRow(this, keyPrefix + QStringLiteral("-save"),
                                    [this] { QmRoute::popFrom(this, std::any(text_->text())); }));
    }

private:
    QmTextController* text_ = nullptr;
};

// A square of a colour over a checkerboard, so that a transparent colour shows as one.
void paintSwatch(QPainter& p, const QRectF& rect, const QColor& color, double radius, const QColor& border)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Moving the edge in by half a pixel centres the one-pixel border on whole pixels, which keeps
    // it sharp.
    path.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.setClipPath(path);
    p.fillRect(rect, Qt::white);
    const double cell = 5;
    for (double y = rect.top(); y < rect.bottom(); y += cell) {
        for (double x = rect.left(); x < rect.right(); x += cell) {
            // Column plus row number decides the cell: offset (5, 0) gives 1 and is grey, offset
            // (5, 5) gives 2 and stays white. Cells that run past the right or bottom edge are cut
            // by the clip.
            if ((static_cast<int>((x - rect.left()) / cell) + static_cast<int>((y - rect.top()) / cell)) % 2 == 1) {
                p.fillRect(QRectF(x, y, cell, cell), QColor(0xcc, 0xcc, 0xcc));
            }
        }
    }
    p.fillRect(rect, color);
    // Clipping ends before the border is drawn, because the clip follows the same path and would
    // cut off the outer half of the line.
    p.setClipping(false);
    p.setPen(QPen(border, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.restore();
}

class ColorPatch : public QWidget {
public:
    explicit ColorPatch(QWidget* parent) : QWidget(parent) { setFixedSize(44, 44); }
    void setColor(const QColor& color)
    {
        color_ = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        paintSwatch(p, QRectF(rect()), color_, 6, qm(this).colors.line);
    }

private:
    QColor color_;
};

// A bar of a gradient with a round thumb; arrows move it by a hundredth of its range.
class GradientSlider : public QWidget {
public:
    // The maximum has to be above zero, since xFor divides by it; the minimum is fixed at 0.
    GradientSlider(double maximum, std::function<void(double)> onChanged, QWidget* parent)
        : QWidget(parent), maximum_(maximum), onChanged_(std::move(onChanged))
    {
        setFixedHeight(22);
        setMinimumWidth(120);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }
    // Changes the value and track without calling onChanged_, unlike change(). ColorForm::redraw
    // relies on this: it sets every slider in answer to a slider's own callback, and would loop
    // otherwise.
    void set(double value, QList<QColor> stops)
    {
        value_ = std::clamp(value, 0.0, maximum_);
        stops_ = std::move(stops);
        update();
    }
    double value() const { return value_; }
    double maximum() const { return maximum_; }
    // The thumb's centre for a value, in the slider's coordinates.
    double xFor(double value) const { return inset + (width() - 2 * inset) * (value / maximum_); }

    // Equal to the thumb's radius, so the thumb still fits inside the widget at both ends of the
    // bar.
    static constexpr double inset = 7;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QmColors c = qm(this).colors;
        const QRectF bar(inset, height() / 2.0 - 5, width() - 2 * inset, 10);
        QLinearGradient gradient(bar.topLeft(), bar.topRight());
        for (int i = 0; i < stops_.size(); ++i) {
            // Spreads the stops evenly, so three stops land at 0, 0.5 and 1. A single stop is
            // handled apart to avoid dividing zero by zero.
            gradient.setColorAt(stops_.size() == 1 ? 0 : double(i) / (stops_.size() - 1), stops_[i]);
        }
        // A see-through first stop marks a track that fades in, as the alpha slider's does, and
        // gets the checkerboard beneath it.
        if (!stops_.isEmpty() && stops_.first().alpha() < 255) {
            paintSwatch(p, bar, Qt::transparent, 5, Qt::transparent);
        }
        p.setPen(QPen(c.line, 1));
        p.setBrush(gradient);
        p.drawRoundedRect(bar, 5, 5);
        const QPointF centre(xFor(value_), height() / 2.0);
        p.setPen(QPen(hasFocus() ? c.accent : c.lineStrong(), hasFocus() ? 2 : 1));
        p.setBrush(Qt::white);
        p.drawEllipse(centre, 7, 7);
    }
    void mousePressEvent(QMouseEvent* event) override { drag(event->position().x()); }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (event->buttons() & Qt::LeftButton) {
            drag(event->position().x());
        }
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        const double step = maximum_ / 100;
        switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Down: change(value_ - step); break;
        case Qt::Key_Right:
        case Qt::Key_Up: change(value_ + step); break;
        case Qt::Key_Home: change(0); break;
        case Qt::Key_End: change(maximum_); break;
        // Other keys go to the base class, which leaves them unaccepted so that the dialog around
        // the slider can still react to them.
        default: QWidget::keyPressEvent(event); return;
        }
    }
    void focusInEvent(QFocusEvent* event) override
    {
        // The thumb's outline depends on the focus, so gaining or losing it needs a repaint.
        update();
        QWidget::focusInEvent(event);
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        update();
        QWidget::focusOutEvent(event);
    }

private:
    // Inverse of xFor. With a width of 214 the span is 200, so x = 107 on the 360 slider gives 100
    // / 200 * 360 = 180. Positions beyond the bar are clamped by change().
    void drag(double x)
    {
        // Keeps the divisor positive even if the widget is narrower than its two insets.
        const double span = std::max(1.0, width() - 2 * inset);
        change((x - inset) / span * maximum_);
    }
    // The path for user input, by mouse or key: it clamps, repaints and then reports the clamped
    // value.
    void change(double value)
    {
        value_ = std::clamp(value, 0.0, maximum_);
        update();
        onChanged_(value_);
    }

    double maximum_;
    std::function<void(double)> onChanged_;
    double value_ = 0;
    QList<QColor> stops_;
};

// Plain 0xRRGGBB without an alpha byte. They must be read with fromRgb, which makes them opaque;
// fromRgba would make them fully transparent.
const QRgb swatchColors[] = {0x000000, 0xffffff, 0x5902a9, 0x1e88e5, 0x43a047, 0xfdd835,
                             0xfb8c00, 0xe53935, 0x8e24aa, 0x00acc1, 0x6d4c41, 0x757575};

// Keeps one colour, hsl_, in step across the patch, the text field, four sliders and the swatches.
// Each edit goes through apply(), which stores the colour, redraws and reports it to onChanged_.
class ColorForm : public QWidget {
public:
    ColorForm(const QString& initial, std::function<void(const QString&)> onChanged, QWidget* parent)
        : QWidget(parent), onChanged_(std::move(onChanged))
    {
        const AppLocalizations& l = kitL10n(parent);
        // Text that is not a colour starts the sliders at mid grey, but the field below still
        // shows the text as it came in.
        hsl_ = hslOf(parseCssColor(initial).value_or(QColor(0x80, 0x80, 0x80)));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(20, 20, 20, 16);
        column->setSpacing(0);
        auto* top = new QHBoxLayout;
        top->setSpacing(12);
        patch_ = new ColorPatch(this);
        top->addWidget(patch_);
        text_ = new QmTextController(initial.trimmed(), this);
        auto* field = new QmTextField(true, true, this);
        field->setObjectName(QStringLiteral("devtools-color-field"));
        field->setController(text_);
        field->setMaxLines(1);
        field->setSmall(true);
        field->editor()->setAccessibleName(l.devValue());
        field->setOnChanged([this](const QString& text) { typed(text); });
        field->setOnSubmitted([this](const QString&) { finish(); });
        top->addWidget(field, 1);
        column->addLayout(top);
        column->addSpacing(12);
        const char* names[] = {"H", "S", "L", "A"};
        for (int i = 0; i < 4; ++i) {
            auto* row = new QHBoxLayout;
            row->setSpacing(6);
            auto* label = new QmElidedLabel(QLatin1String(names[i]), [](const Qm& t) { return t.type.caption(); }, this);
            label->setFixedWidth(18);
            row->addWidget(label);
            // The index chosen here is the one slid() switches on and redraw() fills: 0 is hue in
            // degrees, then saturation, lightness and alpha, each from 0 to 1.
            sliders_[i] = new GradientSlider(i == 0 ? 360 : 1, [this, i](double v) { slid(i, v); }, this);
            sliders_[i]->setObjectName(QStringLiteral("devtools-color-") + QString(QLatin1String(names[i])).toLower());
            sliders_[i]->setAccessibleName(QLatin1String(names[i]));
            row->addWidget(sliders_[i], 1);
            values_[i] = new QmElidedLabel(QString(), [](const Qm& t) { return t.type.caption(); }, this);
            values_[i]->setFixedWidth(34);
            row->addWidget(values_[i]);
            column->addLayout(row);
        }
        column->addSpacing(8);
        auto* swatches = new QWidget(this);
        auto* wrap = new QmWrapLayout(swatches, 6, Qt::AlignLeft);
        for (const QRgb rgb : swatchColors) {
            const QColor color = QColor::fromRgb(rgb);
            auto* swatch = new QmInteractive(swatches);
            // The swatches are opaque, so cssOf gives "#rrggbb" and dropping the first character
            // leaves the bare digits for the name.
            swatch->setObjectName(QStringLiteral("devtools-color-swatch-") + cssOf(color).mid(1));
            swatch->setFixedSize(22, 22);
            swatch->setBorderRadius(4);
            swatch->setSemanticLabel(cssOf(color));
            swatch->setIsButton(true);
            swatch->setHoverCursor(Qt::PointingHandCursor);
            swatch->setBuilder([swatch, color](QPainter& p, const QRectF& r, const QmInteractionState&) {
                paintSwatch(p, r, color, 4, qm(swatch).colors.line);
            });
            swatch->setOnTap([this, color] {
                HslColor picked = hslOf(color);
                // A swatch replaces the colour but keeps the transparency already set.
                picked.alpha = hsl_.alpha;
                apply(picked, false);
            });
            wrap->addWidget(swatch);
        }
        column->addWidget(swatches);
        column->addSpacing(16);
        column->addLayout(buttonRow(this, QStringLiteral("devtools-color-save"), [this] { finish(); }));
        // Comes last because it writes to the patch, sliders and labels made above. It does not
        // call onChanged_, so opening the dialog reports nothing.
        redraw();
    }

private:
    void typed(const QString& text)
    {
        if (syncing_) {
            return;
        }
        // Text that does not parse yet, such as "#12", is ignored: the last good colour stays on
        // show and onChanged_ is not called.
        if (const auto color = parseCssColor(text)) {
            apply(hslOf(*color), true);
        }
    }
    void slid(int index, double value)
    {
        // Changes one component of the stored HSL instead of rereading the colour, so hue and
        // saturation survive while lightness passes through black or white.
        HslColor next = hsl_;
        switch (index) {
        case 0: next.hue = value; break;
        case 1: next.saturation = value; break;
        case 2: next.lightness = value; break;
        default: next.alpha = value; break;
        }
        apply(next, false);
    }
    void apply(const HslColor& hsl, bool fromText)
    {
        hsl_ = hsl;
        redraw();
        const QString css = cssOf(colorOf(hsl));
        if (!fromText) {
            // The flag makes typed() ignore this write. Without it, a change notice for "#000000"
            // would be parsed back as hue 0 and saturation 0 and wipe out what the sliders hold.
            syncing_ = true;
            text_->setText(css);
            syncing_ = false;
        }
        // Typed text is reported just as it was written, so "red" stays "red", and the field is
        // not rewritten while the user is typing in it.
        onChanged_(fromText ? text_->text() : css);
    }
    // Shows hsl_ everywhere but in the text field, which apply() handles. The tracks for
    // saturation and lightness depend on the other components, so all of them are rebuilt on each
    // change.
    void redraw()
    {
        const QColor now = colorOf(hsl_);
        patch_->setColor(now);
        QList<QColor> hues;
        // Seven stops suffice because only one channel changes between neighbouring hues 60
        // degrees apart, so a straight blend between them is right.
        for (int h = 0; h <= 360; h += 60) {
            hues.append(colorOf(HslColor{1, double(h), 1, 0.5}));
        }
        sliders_[0]->set(hsl_.hue, hues);
        sliders_[1]->set(hsl_.saturation, {colorOf({1, hsl_.hue, 0, hsl_.lightness}), colorOf({1, hsl_.hue, 1, hsl_.lightness})});
        // The middle stop is the current hue and saturation at lightness 0.5, where the colour is
        // at its strongest; each half then runs straight to black or to white.
        sliders_[2]->set(hsl_.lightness, {Qt::black, colorOf({1, hsl_.hue, hsl_.saturation, 0.5}), Qt::white});
        // Both ends share the colour and differ in alpha alone. The clear one comes first, which
        // is what makes the slider draw its checkerboard.
        QColor clear = now;
        clear.setAlphaF(0);
        QColor opaque = now;
        opaque.setAlphaF(1);
        sliders_[3]->set(hsl_.alpha, {clear, opaque});
        const double shown[] = {hsl_.hue, hsl_.saturation, hsl_.lightness, hsl_.alpha};
        for (int i = 0; i < 4; ++i) {
            const double v = std::clamp(shown[i], 0.0, sliders_[i]->maximum());
            // Hue is shown in whole degrees and the rest as percentages: 0.793 reads as 79%.
            values_[i]->setText(i == 0 ? QStringLiteral("%1°").arg(std::lround(v))
                                       : QStringLiteral("%1%").arg(std::lround(v * 100)));
        }
    }
    // Returns the field's text, not hsl_, so the user's own notation is kept. It is not checked:
    // text that is no colour, or empty, is returned as well.
    void finish() { QmRoute::popFrom(this, std::any(text_->text().trimmed())); }

    std::function<void(const QString&)> onChanged_;
    HslColor hsl_;
    ColorPatch* patch_ = nullptr;
    QmTextController* text_ = nullptr;
    GradientSlider* sliders_[4] = {};
    QmElidedLabel* values_[4] = {};
    bool syncing_ = false;
};

} // namespace

// The parameters are taken by value because the coroutine goes on after the caller's expression
// has ended. The builder copies the request for the same reason, and the new form gets the route
// as its parent.
QCoro::Task<std::optional<NameValue>> showNameValueDialog(QWidget* context, NameValueRequest request)
{
    QmRouteBuilder builder = [request](QmRoute& route) -> QWidget* { return new NameValueForm(request, &route); };
    QmDialogOptions options;
    options.maxWidth = 440;
    std::optional<NameValue> result = co_await showQmDialog<NameValue>(context, builder, options);
    co_return result;
}

QCoro::Task<std::optional<QString>> showTextDialog(QWidget* context, QString keyPrefix, QString initial, QString title,
                                                   bool mono)
{
    QmRouteBuilder builder = [keyPrefix, initial, title, mono](QmRoute& route) -> QWidget* {
        return new TextForm(keyPrefix, initial, title, mono, &route);
    };
    QmDialogOptions options;
    options.maxWidth = 640;
    std::optional<QString> result = co_await showQmDialog<QString>(context, builder, options);
    co_return result;
}

// onChanged runs during editing, before any Save, and Cancel does not call it again. A caller that
// previews the colour through it has to put the old one back itself when no result comes.
QCoro::Task<std::optional<QString>> showColorDialog(QWidget* context, QString initial,
                                                    std::function<void(const QString&)> onChanged)
{
    QmRouteBuilder builder = [initial, onChanged](QmRoute& route) -> QWidget* {
        return new ColorForm(initial, onChanged, &route);
    };
    QmDialogOptions options;
    options.maxWidth = 380;
    std::optional<QString> result = co_await showQmDialog<QString>(context, builder, options);
    co_return result;
}

} // namespace qm
