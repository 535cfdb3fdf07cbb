#pragma once

#include "core/contracts/terminal_model.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

struct VTerm;

namespace qm {

class TerminalInputGuard;

// The terminal model over libvterm, with the lines scrolled off its top kept in our own bounded
// scrollback.
class VtermTerminalModel final : public TerminalModel {
public:
    explicit VtermTerminalModel(QString wordSeparators = {}, int columns = 80, int rows = 24,
                                int maxScrollback = kDefaultScrollback);
    ~VtermTerminalModel() override;

    void write(QByteArrayView bytes) override;
    qsizetype writeUntil(QByteArrayView bytes, std::chrono::steady_clock::time_point deadline) override;
    void input(const QString& text) override;
    void paste(const QString& text) override;
    void key(TerminalKey key, int modifiers = 0) override;
    void typeCharacter(char32_t character, int modifiers = 0) override;
    bool mouse(int row, int column, int button, bool pressed, int modifiers = 0) override;
    void resize(int columns, int rows) override;

    int columns() const override { return columns_; }
    int rows() const override { return rows_; }
    const QString& wordSeparators() const override { return wordSeparators_; }
    const QString& title() const override { return title_; }
    int cursorRow() const override;
    int cursorColumn() const override;

    int lineCount() const override { return static_cast<int>(scrollback_.size()) + rows_; }
    int scrollbackCount() const override { return static_cast<int>(scrollback_.size()); }
    TerminalLine line(int index) const override;
    const TerminalLine& scrollbackLine(int index) const override { return scrollback_[static_cast<size_t>(index)]; }
    const QByteArray& scrollbackSearchText(int index) const override { return scrollbackSearch_[static_cast<size_t>(index)]; }
    // A screen row's text is built once after each change of the screen, so repeated searches
    // read no cells.
    const QByteArray& searchText(int index) const override;
    QString allText() const override;

    // The emulator and the guard in front of it, for the fuzzer: it tells apart states that
    // leave no trace in the cells (a character set designated, a shift pending, a glyph counted
    // otherwise than drawn).
    const VTerm* emulator() const;
    const TerminalInputGuard& inputGuard() const;

private:
    struct Impl;
    friend struct Impl;

    std::unique_ptr<Impl> impl_;
    QString wordSeparators_;
    QString title_;
    int columns_;
    int rows_;
    int maxScrollback_;
    std::deque<TerminalLine> scrollback_;
    std::deque<QByteArray> scrollbackSearch_; // one per scrollback line
    // Folded texts of the screen rows, valid while screenSearchChanges_ equals screenChanges_.
    std::uint64_t screenChanges_ = 0;
    mutable std::uint64_t screenSearchChanges_ = ~std::uint64_t(0);
    mutable std::vector<std::optional<QByteArray>> screenSearch_;
};

} // namespace qm
