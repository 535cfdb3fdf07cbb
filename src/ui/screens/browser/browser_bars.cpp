/*
 * Builds the widgets that surround a web page and reports taps in them as Qt signals, leaving tab
 * and device changes to whoever listens. The tab strip is rebuilt from a tabs state, while each
 * chip follows its own page through subscriptions for loading, title and address. The responsive
 * bar takes its state from its constructor arguments and does not change it later. The device
 * frame works out its geometry in one function, run at construction, on a resize and on a new
 * device size. The find bar and the fallback view use the page directly: one drives its
 * controller, the other rebuilds itself when the address changes.
 */
#include "ui/screens/browser/browser_bars.h"

#include "ui/kit/open_url.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_tabs.h"
#include "ui/kit/qm_text_field.h"
#include "ui/screens/browser/browser_icons.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace qm {

// Has to be called from the bar's own paintEvent, because it opens a painter on the bar. The rule
// takes the last pixel row, y = 35 in a bar 36 high, which is why the bars' layouts keep a bottom
// margin of 1. With fillSurface false the background is left as it was.
void paintBottomRule(QWidget* bar, bool fillSurface)
{
    QPainter p(bar);
    const QmColors c = qm(bar).colors;
    if (fillSurface) {
        p.fillRect(bar->rect(), c.surface);
    }
    p.fillRect(QRect(0, bar->height() - 1, bar->width(), 1), c.line);
}

namespace {

// Shared by the painted text, the semantic label and titleText, so the three agree on what an
// untitled page is called.
QString chipTitle(const WebPage& page, const QWidget* context)
{
    const QString title = page.displayTitle();
    return title.isEmpty() ? kitL10n(context).browserNewTab() : title;
}

} // namespace

// Whether the chip is active is fixed here for its whole life; a change of active tab reaches the
// screen when setTabs builds new chips.
TabChip::TabChip(WebPagePtr page, bool active, QWidget* parent)
    : QWidget(parent), page_(std::move(page)), active_(active)
{
    // Uses page_ because the constructor argument has already been moved from.
    setObjectName(QStringLiteral("tab-") + page_->id());
    setFixedWidth(width);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    surface_ = new QmInteractive(this);
    surface_->setObjectName(QStringLiteral("tab-surface-") + page_->id());
    surface_->setOnTap([this] { Q_EMIT selectPressed(); });
    surface_->setFocusable(true);
    surface_->setShowFocusRing(true);
    surface_->setIsButton(true);
    surface_->setSelected(active_);
    surface_->setHoverCursor(Qt::PointingHandCursor);
    surface_->setSemanticLabel(chipTitle(*page_, this));
    // Reads the page, active_ and spin_ at paint time, so a plain update() of the surface is
    // enough to show a change in any of them.
    surface_->setBuilder([this](QPainter& p, const QRectF& rect, const QmInteractionState& state) {
        const Qm t = qm(this);
        const QmColors& c = t.colors;
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel of inset puts the 1 px border on pixel centres, so it stays sharp under
        // antialiasing and is not cut at the edge.
        const QRectF box = rect.adjusted(0.5, 0.5, -0.5, -0.5);
        if (active_) {
            p.setPen(QPen(c.line, 1));
            p.setBrush(c.raised);
            p.drawRoundedRect(box, 6, 6);
        } else if (state.hovered) {
            p.setPen(Qt::NoPen);
            p.setBrush(c.hover());
            p.drawRoundedRect(box, 6, 6);
        }
        const QRectF mark(10, (rect.height() - 12) / 2, 12, 12);
        if (page_->loading.value()) {
            p.setPen(QPen(c.inkMuted, 1.5, Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            // Angles are in sixteenths of a degree and run counter-clockwise, so the minus sign
            // makes the arc turn clockwise as spin_ grows. The span of 270 degrees leaves a
            // quarter open, which makes the turning visible.
            p.drawArc(mark.adjusted(1, 1, -1, -1), static_cast<int>(-spin_ * 16), 270 * 16);
        } else {
            BrowserIcons::globe().paint(p, mark, active_ ? c.ink : c.inkMuted);
        }
        const QmTextStyle style = active_ ? t.type.smallStrong() : t.type.small();
        p.setFont(fontWithFeatures(style));
        p.setPen(active_ ? c.ink : c.inkMuted);
        // The mark ends at x = 22, so the text starts at 30. On a surface 180 wide it gets 180 -
        // 22 - 8 - 28 = 122; the 28 keeps it clear of the close button, which takes 24 plus a
        // margin of 2.
        const QRectF text(mark.right() + 8, 0, rect.width() - mark.right() - 8 - 28, rect.height());
        p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                   p.fontMetrics().elidedText(chipTitle(*page_, this), Qt::ElideRight, static_cast<int>(text.width())));
    });
    layout->addWidget(surface_);
    // A child of the surface, so it lies over the painted chip and takes its own presses, apart
    // from the tap that selects the tab.
    close_ = new QmIconButton(QmIcons::close(), kitL10n(this).browserCloseTab(), surface_);
    close_->setObjectName(QStringLiteral("tab-close-") + page_->id());
    close_->setSize(24);
    close_->setIconSize(13);
    close_->setOnPressed([this] { Q_EMIT closePressed(); });
    auto* inner = new QHBoxLayout(surface_);
    inner->setContentsMargins(0, 0, 2, 0);
    inner->addStretch(1);
    inner->addWidget(close_, 0, Qt::AlignVCenter);

    auto* spinner = new QTimer(this);
    spinner->setInterval(40);
    connect(spinner, &QTimer::timeout, this, [this] {
        // A step of 24 degrees every 40 ms gives a full turn in 15 ticks, or 600 ms. The fmod
        // keeps the angle below 360 however long the page loads.
        spin_ = std::fmod(spin_ + 24, 360);
        surface_->update();
    });
    // With reduced motion the timer stays off, and a loading page shows a still arc. The update is
    // needed in both branches, because the mark changes between arc and globe.
    auto followLoading = [this, spinner](bool loading) {
        if (loading && !qm(this).motion.reduced) {
            spinner->start();
        } else {
            spinner->stop();
        }
        surface_->update();
    };
    subs_.push_back(page_->loading.subscribe(followLoading));
    auto retitle = [this](const QString&) {
        surface_->setSemanticLabel(chipTitle(*page_, this));
        surface_->update();
    };
    subs_.push_back(page_->title.subscribe(retitle));
    // The address is watched as well as the title, so the label is worked out again when either
    // changes.
    subs_.push_back(page_->url.subscribe(retitle));
    // Applies the present value, so a chip made for a page that is already loading spins from the
    // start.
    followLoading(page_->loading.value());
}

// Gives the whole title, where the painted text may end in an ellipsis.
QString TabChip::titleText() const
{
    return chipTitle(*page_, this);
}

TabStrip::TabStrip(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("browser-tab-strip"));
    setFixedHeight(height);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 1);
    layout->setSpacing(0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The row fills the viewport while the chips fit; once their fixed widths need more, it grows
    // past the viewport and can be scrolled.
    scroll_->setWidgetResizable(true);
    row_ = new QWidget;
    row_->setAutoFillBackground(false);
    rowLayout_ = new QHBoxLayout(row_);
    rowLayout_->setContentsMargins(0, 0, 0, 0);
    rowLayout_->setSpacing(2);
    // This stretch stays last in the row, since setTabs inserts from index 0 in front of it. It
    // keeps a few tabs together at the left.
    rowLayout_->addStretch(1);
    scroll_->setWidget(row_);
    scroll_->viewport()->setAutoFillBackground(false);
    // Switched off a second time because QScrollArea::setWidget turns background filling on, which
    // would cover the surface painted by the strip.
    row_->setAutoFillBackground(false);
    // The strip scrolls sideways under the wheel.
    scroll_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    layout->addWidget(scroll_, 1);
    newTab_ = new QmIconButton(BrowserIcons::plus(), kitL10n(this).browserNewTab(), this);
    newTab_->setObjectName(QStringLiteral("browser-new-tab"));
    newTab_->setSize(30);
    newTab_->setIconSize(16);
    newTab_->setOnPressed([this] { Q_EMIT newTabPressed(); });
    layout->addWidget(newTab_, 0, Qt::AlignVCenter);
}

// Replaces every chip, even those whose page is unchanged, so pointers taken from chips() earlier
// must not be kept across this call.
void TabStrip::setTabs(const BrowserTabsState& tabs)
{
    // A close button's own tap rebuilds the strip: the old chips go once that tap has returned.
    for (TabChip* chip : chips_) {
        // Hidden and taken out of the layout at once, so the old chips neither show nor take room
        // beside the new ones while they wait to be deleted.
        chip->hide();
        rowLayout_->removeWidget(chip);
        chip->deleteLater();
    }
    chips_.clear();
    int at = 0;
    TabChip* activeChip = nullptr;
    for (const auto& page : tabs.pages) {
        const QString id = page->id();
        auto* chip = new TabChip(page, tabs.activeId == id, row_);
        // The id is captured by value, so the signal names the page itself and not a position that
        // a later change of order would make wrong.
        connect(chip, &TabChip::selectPressed, this, [this, id] { Q_EMIT selectPressed(id); });
        connect(chip, &TabChip::closePressed, this, [this, id] { Q_EMIT closePressed(id); });
        // Three pages go in at 0, 1 and 2, which leaves the stretch at 3.
        rowLayout_->insertWidget(at++, chip);
        chips_.append(chip);
        if (chip->active()) {
            activeChip = chip;
        }
    }
    if (activeChip != nullptr) {
        // Waits for the next turn of the event loop, so the layout can place the new chip before
        // the strip scrolls to it. The chip is the timer's context: if it is deleted first, the
        // call is dropped.
        QTimer::singleShot(0, activeChip, [this, activeChip] { scroll_->ensureWidgetVisible(activeChip, 0, 0); });
    }
}

void TabStrip::paintEvent(QPaintEvent*)
{
    paintBottomRule(this);
}

// Builds either the two custom fields or the size label, never both, so sizeLabel is null for the
// custom preset, and widthField and heightField are null for the others. Another preset or
// rotation needs a new bar.
ResponsiveBar::ResponsiveBar(DevicePreset preset, bool rotated, bool mobileUa, QmTextController* customWidth,
                             QmTextController* customHeight, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("browser-responsive-bar"));
    setFixedHeight(40);
    const AppLocalizations& l10n = kitL10n(this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 8, 1);
    layout->setSpacing(0);
    QList<DevicePreset> values(std::begin(allDevicePresets), std::end(allDevicePresets));
    // Labels and values are matched by position, so the labels must be listed in the order of
    // allDevicePresets.
    presets_ = new QmSegmented<DevicePreset>(
        values, preset,
        {l10n.browserResponsivePhone(), l10n.browserResponsiveTablet(), l10n.browserResponsiveLaptop(),
         l10n.browserResponsiveCustom()},
        [this](const DevicePreset& picked) { Q_EMIT presetPicked(picked); }, this);
    presets_->setObjectName(QStringLiteral("browser-responsive-presets"));
    // 360 wide where there is room; a narrow window gets all four segments narrower.
    presets_->setMaximumWidth(360);
    presets_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(presets_, 1);
    layout->addSpacing(12);
    const Qm t = qm(this);
    if (preset == DevicePreset::custom) {
        // The field edits the controller that the caller passed in. customSizeChanged carries no
        // numbers, so a listener reads the typed text from those controllers.
        auto makeField = [&](QmTextController* controller, const QString& key) {
            auto* field = new QmTextField(true, false, this);
            field->setObjectName(key);
            field->setController(controller);
            field->setMaxLines(1);
            field->setSmall(true);
            field->setKeyboardType(QmKeyboardType::number);
            field->setFixedWidth(64);
            field->setOnChanged([this](const QString&) { Q_EMIT customSizeChanged(); });
            return field;
        };
        width_ = makeField(customWidth, QStringLiteral("browser-responsive-w"));
        // Both fields share one word, so the arrow is what tells width from height in the
        // accessible name.
        width_->editor()->setAccessibleName(l10n.browserResponsiveCustom() + QStringLiteral(" \u2194"));
        layout->addWidget(width_);
        auto* times = new QmElidedLabel(QStringLiteral("\u00D7"), t.type.caption(), this);
        layout->addSpacing(4);
        layout->addWidget(times);
        layout->addSpacing(4);
        height_ = makeField(customHeight, QStringLiteral("browser-responsive-h"));
        height_->editor()->setAccessibleName(l10n.browserResponsiveCustom() + QStringLiteral(" \u2195"));
        layout->addWidget(height_);
    } else {
        // The custom sizes are passed empty because this branch is only reached for the other
        // presets.
        size_ = new QLabel(deviceSizeText(effectiveDeviceSize(preset, rotated, {}, {})), this);
        size_->setObjectName(QStringLiteral("browser-responsive-size"));
        size_->setTextFormat(Qt::PlainText);
        size_->setFont(fontWithFeatures(t.type.monoSmall()));
        // Keeps a narrow window from squeezing the text. It has to follow setFont, since the size
        // hint depends on the font.
        size_->setMinimumWidth(size_->sizeHint().width());
        QPalette pal = size_->palette();
        pal.setColor(QPalette::WindowText, t.colors.ink);
        size_->setPalette(pal);
        layout->addWidget(size_);
    }
    layout->addSpacing(8);
    rotate_ = new QmIconButton(BrowserIcons::rotate(), l10n.browserRotate(), this);
    rotate_->setObjectName(QStringLiteral("browser-rotate"));
    rotate_->setSize(28);
    rotate_->setIconSize(16);
    rotate_->setSelected(rotated);
    rotate_->setOnPressed([this] { Q_EMIT rotatePressed(); });
    layout->addWidget(rotate_);
    mobileUa_ = new QmIconButton(BrowserIcons::phone(), l10n.browserMobileUa(), this);
    mobileUa_->setObjectName(QStringLiteral("browser-mobile-ua"));
    mobileUa_->setSize(28);
    mobileUa_->setIconSize(16);
    mobileUa_->setSelected(mobileUa);
    // Captures the value the bar was built with, so repeated presses on the same bar ask for the
    // same thing.
    mobileUa_->setOnPressed([this, mobileUa] { Q_EMIT mobileUaPressed(!mobileUa); });
    layout->addWidget(mobileUa_);
    layout->addStretch(0); // what the presets leave
    close_ = new QmIconButton(QmIcons::close(), l10n.actionClose(), this);
    close_->setObjectName(QStringLiteral("browser-responsive-close"));
    close_->setSize(28);
    close_->setIconSize(16);
    close_->setOnPressed([this] { Q_EMIT closePressed(); });
    layout->addWidget(close_);
}

// Defined here and not in the header, which only forward-declares QmSegmented: turning the pointer
// into a QWidget* needs the complete type.
QWidget* ResponsiveBar::presets() const
{
    return presets_;
}

void ResponsiveBar::paintEvent(QPaintEvent*)
{
    paintBottomRule(this);
}

DeviceFrame::DeviceFrame(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("browser-device-frame"));
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("browser-device-scroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    // Both bars stay on even where the content fits, so place() can take their thickness off the
    // view without first working out which ones are needed.
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->setWidgetResizable(false);
    canvas_ = new QWidget;
    scroll_->setWidget(canvas_);
    scroll_->viewport()->setAutoFillBackground(false);
    canvas_->setAutoFillBackground(false);
    box_ = new QWidget(this);
    box_->setObjectName(QStringLiteral("browser-device-box"));
    auto* boxLayout = new QVBoxLayout(box_);
    // The margin of 1 leaves the box's own background showing around the page as a thin border, in
    // the line colour that place() sets.
    boxLayout->setContentsMargins(1, 1, 1, 1);
    box_->setAutoFillBackground(true);
    // The shadow is cast by a panel of its own under the box: an effect on the box would draw the
    // page from a picture it keeps, so the page would show its old look after a change of width
    // until something redrew it whole.
    shadow_ = new QWidget(this);
    shadow_->setObjectName(QStringLiteral("browser-device-shadow"));
    shadow_->setAttribute(Qt::WA_TransparentForMouseEvents);
    shadow_->setAutoFillBackground(true);
    auto* shadow = new QGraphicsDropShadowEffect(shadow_);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(0, 0, 0, 20));
    shadow_->setGraphicsEffect(shadow);
    // Comes last because place() uses the scroll area, canvas, box and shadow made above.
    place();
}

// Stores the size as given, so deviceSize returns it unrounded and unclamped; the limits apply
// only to the widgets.
void DeviceFrame::setDeviceSize(QSizeF size)
{
    size_ = size;
    place();
}

// Release the held widget before holding another, because this does not take the earlier one out
// of the box. Changing the parent hides a widget, hence the show() at the end.
void DeviceFrame::hold(QWidget* content)
{
    content_ = content;
    content->setParent(box_);
    box_->layout()->addWidget(content);
    content->show();
}

// Returns null when nothing is held or the held widget has been deleted, which the QPointer
// notices. The widget is still a child of the box afterwards, so the caller must give it a new
// parent before the frame is destroyed, or it goes with the frame.
QWidget* DeviceFrame::release()
{
    QWidget* content = content_;
    if (content != nullptr) {
        box_->layout()->removeWidget(content);
    }
    content_ = nullptr;
    return content;
}

// Sizes the box and shadow, then puts both either straight on the frame or on the scrolled canvas.
// The default 390 by 844 gives a box of 392 by 846, which in a frame of 1000 by 900 is centred at
// (304, 27).
void DeviceFrame::place()
{
    // Typed sizes are not bounded; the box itself stays within what a widget can be.
    const auto side = [](double v) {
        // Rounds 389.6 to 390, turns -5 into 0 and 20000 into 16000. NaN and infinity give 0,
        // tested first because they cannot be rounded to an integer.
        return std::isfinite(v) ? static_cast<int>(std::clamp(std::lround(v), 0L, 16000L)) : 0;
    };
    // The extra 2 on each axis is the border, so the page inside gets the full device size.
    const QSize device(side(size_.width()) + 2, side(size_.height()) + 2);
    QPalette pal = box_->palette();
    pal.setColor(QPalette::Window, qm(this).colors.line);
    box_->setPalette(pal);
    box_->setFixedSize(device);
    centred_ = deviceFrameCentred(size_, QSizeF(size()));
    shadow_->setPalette(pal);
    shadow_->setFixedSize(device);
    // Changes the parent only when it differs, so a plain resize does not detach and hide the page
    // view. stackUnder works between siblings, so it comes after both widgets have the same
    // parent.
    const auto put = [this](QWidget* parent, QPoint at) {
        if (box_->parentWidget() != parent) {
            box_->setParent(parent);
        }
        if (shadow_->parentWidget() != parent) {
            shadow_->setParent(parent);
        }
        shadow_->move(at);
        box_->move(at);
        shadow_->show();
        box_->show();
        shadow_->stackUnder(box_);
    };
    if (centred_) {
        scroll_->hide();
        put(this, QPoint((width() - device.width()) / 2, (height() - device.height()) / 2));
    } else {
        // Set before the view is measured, because maximumViewportSize depends on the scroll
        // area's current size.
        scroll_->setGeometry(rect());
        // Along an axis where the box fits it stays centred; where it does not it scrolls.
        const QSize view = scroll_->maximumViewportSize() - QSize(scroll_->verticalScrollBar()->sizeHint().width(),
                                                                 scroll_->horizontalScrollBar()->sizeHint().height());
        // Adds at least 8 on each side, which leaves room for the shadow. A box of 1026 by 846 in
        // a view of 800 by 900 gives a canvas of 1042 by 900 and puts the box at (8, 27): it
        // scrolls sideways and stays centred vertically.
        const QSize canvas = (device + QSize(16, 16)).expandedTo(view);
        canvas_->setFixedSize(canvas);
        put(canvas_, QPoint((canvas.width() - device.width()) / 2, (canvas.height() - device.height()) / 2));
        scroll_->show();
    }
}

void DeviceFrame::resizeEvent(QResizeEvent*)
{
    place();
}

// Shows around the box in both placements, since neither the viewport nor the canvas fills its own
// background.
void DeviceFrame::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), qm(this).colors.raised);
}

FindBar::FindBar(WebPagePtr page, QWidget* parent) : QWidget(parent), page_(std::move(page))
{
    setObjectName(QStringLiteral("browser-find-bar"));
    setFixedHeight(40);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 8, 1);
    layout->setSpacing(8);
    text_ = new QmTextController(QString(), this);
    field_ = new QmTextField(false, true, this);
    field_->setObjectName(QStringLiteral("browser-find-field"));
    field_->setController(text_);
    field_->setHint(kitL10n(this).browserFindHint());
    field_->setMaxLines(1);
    field_->setSmall(true);
    field_->editor()->setAccessibleName(kitL10n(this).browserFindHint());
    field_->setOnChanged([this](const QString& text) { find(text); });
    // Submitting searches for the same text again. Unlike typing, an empty submit does nothing
    // instead of clearing the matches.
    field_->setOnSubmitted([this](const QString& text) {
        if (!text.isEmpty() && page_->controller()) {
            page_->controller()->find(text);
        }
    });
    layout->addWidget(field_, 1);
    close_ = new QmIconButton(QmIcons::close(), kitL10n(this).actionClose(), this);
    close_->setObjectName(QStringLiteral("browser-find-close"));
    close_->setSize(28);
    close_->setIconSize(16);
    close_->setOnPressed([this] { Q_EMIT closePressed(); });
    layout->addWidget(close_);
}

// Covers a bar that is deleted without dismiss() having been called; after an earlier dismiss()
// this does nothing.
FindBar::~FindBar()
{
    dismiss();
}

void FindBar::dismiss()
{
    if (dismissed_) {
        return;
    }
    // Lets the matches be cleared once only. A bar dismissed now but deleted later would otherwise
    // wipe the matches of a newer bar on the same page.
    dismissed_ = true;
    if (page_->controller()) {
        page_->controller()->clearMatches();
    }
}

// Runs on each change of the text. A page without a controller is skipped, so what was typed then
// is not searched for until the next change or submit.
void FindBar::find(const QString& text)
{
    const auto& controller = page_->controller();
    if (!controller) {
        return;
    }
    if (text.isEmpty()) {
        controller->clearMatches();
    } else {
        controller->find(text);
    }
}

void FindBar::paintEvent(QPaintEvent*)
{
    paintBottomRule(this);
}

UnsupportedView::UnsupportedView(WebPagePtr page, QWidget* parent) : QWidget(parent), page_(std::move(page))
{
    setObjectName(QStringLiteral("browser-unsupported"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    urlWatch_ = page_->url.subscribe([this](const QString&) { rebuild(); });
    rebuild();
}

// Makes a new empty state for the present address. The old one is hidden at once, so the two are
// not seen together before its deletion.
void UnsupportedView::rebuild()
{
    if (state_ != nullptr) {
        state_->hide();
        state_->deleteLater();
    }
    const AppLocalizations& l10n = kitL10n(this);
    const QString address = page_->url.value();
    QmEmptyState::Params params;
    params.title = l10n.browserUnsupported();
    params.body = address;
    // Without an address there is nothing to open, so the view gets no button.
    if (!address.isEmpty()) {
        params.primaryLabel = l10n.browserOpenExternal();
        // Holds its own copy of the address, so the button opens exactly what the view shows and
        // needs neither the view nor the page.
        params.onPrimary = [address] {
            // Strict parsing rejects a malformed address instead of repairing it, and the press
            // then does nothing.
            const QUrl url(address, QUrl::StrictMode);
            if (url.isValid()) {
                openStoreLink(url);
            }
        };
    }
    state_ = new QmEmptyState(params, this);
    layout()->addWidget(state_);
}

} // namespace qm
