#pragma once

// Our terminal emulator view over a TerminalModel: draws the cells with a palette and a font,
// keeps the user's selection and scroll position, encodes keys, mouse and IME input for the
// host, and pastes through the model (bracketed paste when the host asked for it).
//
// Drawing is damage-driven: model changes only mark the view dirty; a frame timer compares the
// visible rows with what was drawn and repaints just the rows that differ, from a cache of
// rendered glyph tiles. Busy output therefore costs at most one cheap frame per 16 ms.

#include "terminal/terminal_links.h"
#include "core/contracts/terminal_model.h"
#include "ui/kit/terminal_palettes.h"

#include <QElapsedTimer>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

class TerminalAccessibility;

struct TerminalViewConfig {
    TerminalColorTheme theme;
    QString fontFamily = QStringLiteral("JetBrains Mono");
    double fontSize = 13.0;
    double lineHeight = 1.2;
    QMargins padding{12, 8, 8, 8};
};

class TerminalView : public QWidget {
    Q_OBJECT
public:
    explicit TerminalView(TerminalModel* model, QWidget* parent = nullptr);
    ~TerminalView() override;

    void setModel(TerminalModel* model);
    TerminalModel* model() const { return model_; }
    // The model while it lives (a view may outlive it).
    const TerminalModel* liveModel() const { return modelAlive_.expired() ? nullptr : model_; }
    void setConfig(const TerminalViewConfig& config);
    const TerminalViewConfig& config() const { return config_; }

    // Read-only: typing, pasting and mouse reports are not sent.
    void setReadOnly(bool readOnly);
    bool isReadOnly() const { return readOnly_; }
    void setCursorShown(bool shown);

    // Selection, in buffer coordinates.
    std::optional<TerminalCellRange> selection() const { return selection_; }
    void setSelection(std::optional<TerminalCellRange> range);
    void selectAll();
    QString selectedText() const;

    // The underlined link range, or none.
    void setLinkUnderline(std::optional<TerminalCellRange> range);
    std::optional<TerminalCellRange> linkUnderline() const { return underline_; }

    // Lines scrolled up from the live screen (0: following the output).
    int scrollOffset() const { return scrollOffset_; }
    void setScrollOffset(int lines);
    // Scrolls so that buffer line `line` stands in the middle, clamped to the scroll range.
    void scrollLineToMiddle(int line);
    // The buffer line shown in the top row.
    int topLine() const;

    // The cell at a point in this view's coordinates; none outside the view.
    std::optional<TerminalCellPos> cellAt(QPointF local) const;
    QSizeF cellSize() const { return {cellWidth_, cellHeight_}; }
    int columnsFit() const;
    int rowsFit() const;

    // Pastes through the model (bracketed when the host enabled it); nothing while read-only.
    void paste(const QString& text);

    // Draws anything pending now (tests and benchmarks); returns the rows repainted.
    int flushFrame();
    // Draws every row again, as after a theme change (benchmarks).
    int repaintAll();
    // Frames drawn, rows repainted and glyph tiles rendered since creation.
    struct Stats {
        long frames = 0;
        long rowsPainted = 0;
        long tilesRendered = 0;
    };
    Stats stats() const { return stats_; }
    // The rendered screen as the user sees it.
    QImage renderedImage();

    // Hooks the pane sets. `keyHook` sees every key first and returns true when it used it.
    std::function<bool(QKeyEvent*)> keyHook;
    // New output arrived (after the view noted it); a plain call, as it runs on the output path.
    std::function<void()> onModelChanged;

    // What assistive technology reads of the terminal.
    TerminalAccessibility* accessibility() const { return accessibility_; }

    QSize sizeHint() const override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

Q_SIGNALS:
    // A left click or tap that selected nothing.
    void tapped(qm::TerminalCellPos cell, QMouseEvent* event);
    void contextMenuRequested(qm::TerminalCellPos cell, QPoint globalPos);
    // The pointer moved over the view outside a drag.
    void hovered(QPointF local, Qt::KeyboardModifiers modifiers);
    void pointerLeft();
    void pasteRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    struct DrawnRow;
    void modelChanged();
    void scheduleFrame();
    void frame();
    void updateMetrics();
    void fitToSize();
    void invalidateAll();
    // A glyph's coverage, kept sparse: cells are mostly background, so a cell is drawn as a fill
    // of its background and a blend of the few covered pixels.
    struct Covered {
        std::uint16_t y;
        std::uint16_t x;
        std::uint8_t alpha;
    };
    struct Mask {
        int width = 0; // physical pixels
        std::vector<Covered> covered;
    };
    void drawRow(int row, const DrawnRow& content);
    const Mask& glyphMask(char32_t codePoint, int cells, std::uint8_t flags);
    Mask renderMask(const QString& text, int cells, std::uint8_t flags);
    void paintCells(const Mask& mask, int row, int column, QRgb fg, QRgb bg, std::uint8_t flags);
    QRgb colorOf(const TerminalColor& color, bool foreground, bool bold) const;
    bool sendKey(QKeyEvent* event);
    int modifiersOf(Qt::KeyboardModifiers mods) const;
    bool reportMouse(QMouseEvent* event, int button, bool pressed);
    TerminalCellRange wordAt(TerminalCellPos cell) const;
    int maxOffset() const;

    TerminalModel* model_ = nullptr;
    std::weak_ptr<const bool> modelAlive_;
    // A model tells one view of its changes: the last one shown. The token ends when this view
    // leaves the model, so a callback left behind does nothing, and never cuts another view off.
    std::shared_ptr<const bool> changeToken_;
    void claimModel();
    TerminalViewConfig config_;
    bool readOnly_ = false;
    bool cursorShown_ = true;
    bool focused_ = false;
    std::optional<TerminalCellRange> selection_;
    std::optional<TerminalCellRange> underline_;
    int scrollOffset_ = 0;
    int lastScrollback_ = 0;

    QFont font_;
    QFont shapedFont_;
    double ascent_ = 12;
    QElapsedTimer lastFrame_;
    double cellWidth_ = 8;
    double cellHeight_ = 16;
    int tileW_ = 8;  // physical pixels
    int tileH_ = 16;
    qreal dpr_ = 1;

    QImage backing_;
    std::vector<DrawnRow> drawn_;
    QHash<quint64, Mask> masks_;
    // Printable ASCII in its four styles and one or two cells, found without hashing.
    std::array<std::unique_ptr<Mask>, 128 * 4 * 2> asciiMasks_;
    std::array<QRgb, 256> palette256_{};
    QTimer frameTimer_;
    bool dirty_ = true;
    QString preedit_;

    // Pointer gestures.
    enum class Drag { none, select, report };
    Drag drag_ = Drag::none;
    TerminalCellPos anchor_;
    QPoint pressPos_;
    bool moved_ = false;
    int clickCount_ = 0;
    QElapsedTimer lastClick_;

    Stats stats_;
    TerminalAccessibility* accessibility_ = nullptr;
};

} // namespace qm
