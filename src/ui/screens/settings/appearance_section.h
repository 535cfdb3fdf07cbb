#pragma once

// The first two sections of the settings page: the app theme (a light/dark filter over a grid of
// theme cards) and the interface font, then the terminal palette, font, ligatures and size with
// a live preview.

#include <QList>
#include <QString>
#include <QWidget>

#include "providers/provider.h"
#include "ui/kit/qm_interactive.h"
#include "ui/kit/tokens.h"

#include <functional>
#include <optional>

namespace qm {

class AppLocalizations;
struct QmColors;

enum class ThemeFilter { all, light, dark };

// A view state only: it starts at `all` with each provider container and is never stored.
class ThemeFilterNotifier : public providers::Notifier<ThemeFilter> {
public:
    ThemeFilter build(providers::Ref&) override { return ThemeFilter::all; }
    void set(ThemeFilter filter) { setState(filter); }
};
extern const providers::NotifierProvider<ThemeFilterNotifier> themeFilterProvider;

struct ThemeCardSpec {
    QString id;  // "system" for the system card
    QString label;
    QString subtitle;
    bool selected = false;
    bool system = false;
    bool operator==(const ThemeCardSpec&) const = default;
};

// The cards a filter shows, in order: the system card only under `all`, then the app themes that
// pass the filter.
QList<ThemeCardSpec> themeCardsFor(const AppLocalizations& l10n, ThemeFilter filter, const QString& currentThemeId);
// 3 from 640 px, 2 from 420 px, else 1.
int themeGridColumns(int width);

// One theme: a miniature of the window in its colours (the system card shows the light and the
// dark default side by side), its label and subtitle, a check mark when selected.
class ThemeCard : public QmInteractive {
    Q_OBJECT
public:
    explicit ThemeCard(ThemeCardSpec spec, QWidget* parent = nullptr);
    const ThemeCardSpec& spec() const { return spec_; }
    QSize sizeHint() const override;

Q_SIGNALS:
    // The card tapped: its theme is asked for.
    void chosen();

protected:
    void paintContent(QPainter& painter, const QmInteractionState& state) override;

private:
    ThemeCardSpec spec_;
};

// The cards in rows of equal width, 12 px apart.
class ThemeGrid : public QWidget {
    Q_OBJECT
public:
    explicit ThemeGrid(QList<ThemeCard*> cards, QWidget* parent = nullptr);
    int columns() const { return themeGridColumns(width()); }
    const QList<ThemeCard*>& cards() const { return cards_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<ThemeCard*> cards_;
};

// A line of sample text in a family: the monospaced specimen turns "liga" and "calt" off when
// ligatures are off; the interface specimen adds its two weights.
class FontSpecimen : public QWidget {
    Q_OBJECT
public:
    FontSpecimen(QString family, bool mono, bool ligatures, QWidget* parent = nullptr);
    QmTextStyle textStyle() const;
    QString sampleText() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString family_;
    bool mono_;
    bool ligatures_;
};

// A few lines of terminal output in the chosen palette, family and size.
class TerminalPreview : public QWidget {
    Q_OBJECT
public:
    TerminalPreview(QString paletteId, QString family, double size, QWidget* parent = nullptr);
    QmTextStyle textStyle() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString paletteId_;
    QString family_;
    double size_;
};

// The sections' content, each following the settings (and the filter) itself.
QWidget* buildThemeSection(providers::ProviderContainer& container, QWidget* parent);
QWidget* buildTerminalSection(providers::ProviderContainer& container, std::function<void(QWidget* context)> customizeKeyBar,
                              QWidget* parent);

// The terminal font sizes offered, in px.
QList<double> terminalFontSizeChoices();

} // namespace qm
