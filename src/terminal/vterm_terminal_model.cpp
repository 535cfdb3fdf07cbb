#include "terminal/vterm_terminal_model.h"

#include "terminal/terminal_input_guard.h"

#include <QList>
#include <QStringList>

#include <vterm.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>

namespace qm {

namespace {

TerminalColor colorOf(const VTermColor& color, bool foreground)
{
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&color) : VTERM_COLOR_IS_DEFAULT_BG(&color)) {
        return {};
    }
    if (VTERM_COLOR_IS_INDEXED(&color)) {
        return {TerminalColor::Kind::indexed, color.indexed.idx, 0, 0};
    }
    return {TerminalColor::Kind::rgb, color.rgb.red, color.rgb.green, color.rgb.blue};
}

TerminalCell cellOf(const VTermScreenCell& cell)
{
    TerminalCell out;
    if (cell.chars[0] == static_cast<uint32_t>(-1)) {
        out.codePoint = 0; // the right half of a wide character
        out.width = 0;
    } else {
        out.codePoint = cell.chars[0];
        out.width = static_cast<std::uint8_t>(cell.width);
    }
    std::uint8_t flags = 0;
    if (cell.attrs.bold) flags |= TerminalCell::bold;
    if (cell.attrs.italic) flags |= TerminalCell::italic;
    if (cell.attrs.underline) flags |= TerminalCell::underline;
    if (cell.attrs.reverse) flags |= TerminalCell::reverse;
    if (cell.attrs.strike) flags |= TerminalCell::strike;
    if (cell.attrs.blink) flags |= TerminalCell::blink;
    out.flags = flags;
    out.foreground = colorOf(cell.fg, true);
    out.background = colorOf(cell.bg, false);
    return out;
}

// An empty cell as cellOf would make it: no character, one column, none of the kept attributes and
// the default background. Checked on libvterm's cell, as most of a pushed line is blank.
bool isBlank(const VTermScreenCell& cell)
{
    return cell.chars[0] == 0 && cell.width == 1 && !cell.attrs.bold && !cell.attrs.italic && !cell.attrs.underline
        && !cell.attrs.reverse && !cell.attrs.strike && !cell.attrs.blink && VTERM_COLOR_IS_DEFAULT_BG(&cell.bg);
}

// One code point in UTF-8 at `out`; a cell never holds a surrogate. Returns the end.
char* putUtf8(char* out, char32_t cp)
{
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// What VtermTerminalModel::searchText holds for a line of these cells, written in place.
void appendSearchText(QByteArray& out, const std::vector<TerminalCell>& cells)
{
    // Folded once, then sized exactly: scrollback lines keep their search text for long.
    thread_local std::vector<char32_t> folded;
    folded.clear();
    qsizetype length = 0;
    for (size_t c = 0; c < cells.size(); ++c) {
        if (TerminalModel::holdsText(cells, c)) {
            const char32_t cp = TerminalModel::foldForSearch(cells[c].codePoint);
            folded.push_back(cp);
            length += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        }
    }
    const qsizetype used = out.size();
    out.resize(used + length);
    char* end = out.data() + used;
    for (const char32_t cp : folded) {
        end = putUtf8(end, cp);
    }
}

// The attributes and both colours of one of libvterm's cells as stored: one block of 12 bytes, so
// that two cells' looks compare in two loads. Cells that differ only in what is not kept count as
// different, which costs a conversion and nothing else.
static_assert(offsetof(VTermScreenCell, fg) == offsetof(VTermScreenCell, attrs) + 4
                  && offsetof(VTermScreenCell, bg) == offsetof(VTermScreenCell, fg) + 4 && sizeof(VTermColor) == 4,
              "libvterm's cell layout changed");
struct StoredLook {
    std::uint64_t attrsAndForeground;
    std::uint32_t background;

    bool operator==(const StoredLook&) const = default;
};

StoredLook storedLook(const VTermScreenCell& cell)
{
    StoredLook look;
    const char* at = reinterpret_cast<const char*>(&cell) + offsetof(VTermScreenCell, attrs);
    std::memcpy(&look.attrsAndForeground, at, 8);
    std::memcpy(&look.background, at + 8, 4);
    return look;
}

// foldForSearch for ASCII, as a table.
constexpr std::array<char, 128> kAsciiFolded = [] {
    std::array<char, 128> table{};
    for (int c = 0; c < 128; ++c) {
        table[static_cast<size_t>(c)] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    return table;
}();

// A line pushed off the screen as our cells (`out` is made `count` long; what it held is written
// over) and its search text: every line of a burst of output passes here, so it is one pass over
// the cells, with the attributes converted once per run of cells that share them (most of a line)
// and ASCII folded by a table.
void convertLine(const VTermScreenCell* cells, int count, std::vector<TerminalCell>& out, QByteArray& search)
{
    // The search text of a line takes at most four bytes a cell.
    thread_local std::vector<char> text;
    if (text.size() < static_cast<size_t>(count) * 4) {
        text.resize(static_cast<size_t>(count) * 4);
    }
    char* end = text.data();
    // Storage reused from an older line keeps its cells: only what it lacks is made new.
    out.resize(static_cast<size_t>(count));
    TerminalCell* made = out.data();
    int i = 0;
    while (i < count) {
        const TerminalCell look = cellOf(cells[i]);
        const StoredLook stored = storedLook(cells[i]);
        do {
            const VTermScreenCell& cell = cells[i];
            TerminalCell& cellMade = made[i];
            const std::uint32_t cp = cell.chars[0];
            const auto width = static_cast<std::uint8_t>(cell.width);
            cellMade.codePoint = cp;
            cellMade.width = width;
            cellMade.flags = look.flags;
            cellMade.foreground = look.foreground;
            cellMade.background = look.background;
            if (cp < 0x80 && width == 1) {
                // ASCII or a blank (no text): the common case.
                *end = kAsciiFolded[cp];
                end += cp != 0 ? 1 : 0;
            } else if (cp == static_cast<uint32_t>(-1)) {
                cellMade.codePoint = 0; // the right half of a wide character
                cellMade.width = 0;
            } else if (cp != 0 && (width < 2 || i + 1 < count)) {
                // As TerminalModel::holdsText: a wide character cut off at the line's end holds none.
                end = putUtf8(end, TerminalModel::foldForSearch(cp));
            }
            ++i;
        } while (i < count && storedLook(cells[i]) == stored);
    }
    // Sized exactly: scrollback lines keep their search text for long. An empty line has no
    // buffer to copy from.
    const qsizetype length = end - text.data();
    if (length > 0) {
        const qsizetype used = search.size();
        search.resize(used + length);
        std::memcpy(search.data() + used, text.data(), static_cast<size_t>(length));
    }
}

} // namespace

struct VtermTerminalModel::Impl final : TerminalInputGuard::Target {
    VtermTerminalModel& owner;
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    VTermState* state = nullptr;
    VTermScreenCallbacks callbacks{};
    TerminalInputGuard guard{*this};
    bool changed = false;
    unsigned long outputs = 0;
    // While a paste is put together, what the emulator sends is gathered here instead.
    bool gathering = false;
    QByteArray gathered;
    int mouseMode = VTERM_PROP_MOUSE_NONE;

    explicit Impl(VtermTerminalModel& model) : owner(model)
    {
        vt = vterm_new(model.rows_, model.columns_);
        vterm_set_utf8(vt, 1);
        vterm_output_set_callback(vt, &Impl::output, this);
        screen = vterm_obtain_screen(vt);
        state = vterm_obtain_state(vt);
        callbacks.damage = &Impl::damage;
        callbacks.moverect = &Impl::moverect;
        callbacks.settermprop = &Impl::settermprop;
        callbacks.sb_pushline = &Impl::pushline;
        callbacks.sb_popline = &Impl::popline;
        vterm_screen_set_callbacks(screen, &callbacks, this);
        // One damage report per scroll instead of one per cell keeps busy output cheap.
        vterm_screen_set_damage_merge(screen, VTERM_DAMAGE_SCROLL);
        vterm_screen_enable_altscreen(screen, 1);
        vterm_screen_reset(screen, 1);
    }

    ~Impl() override { vterm_free(vt); }

    // libvterm decodes each write's text into an array on the stack as long as the write: it is
    // given slices, cut between characters.
    static constexpr size_t kSlice = 16 * 1024;

    void feed(const char* bytes, size_t length) override
    {
        while (length > kSlice) {
            size_t cut = kSlice;
            while (cut > kSlice - 4 && (static_cast<unsigned char>(bytes[cut]) & 0xc0) == 0x80) {
                --cut;
            }
            vterm_input_write(vt, bytes, cut);
            bytes += cut;
            length -= cut;
        }
        vterm_input_write(vt, bytes, length);
    }

    int screenColumns() override { return owner.columns_; }
    int screenRows() override { return owner.rows_; }
    void reply(const char* bytes, size_t length) override { output(bytes, length, this); }

    // A resize while the host was inside a string: its own sequences would have landed in the
    // string, so the cursor and the scrolling region are mended now that it has ended.
    bool resizedInString = false;

    void stringEnded() override
    {
        if (resizedInString) {
            resizedInString = false;
            keepCursorOnScreen();
            if (guard.regionSet()) {
                resetScrollRegion();
            }
        }
    }

    int columnsLeft() override { return std::max(0, owner.columns_ - shownCursor().col); }

    // Where the cursor is for everyone outside the emulator. A resize inside a string can leave
    // the emulator's cursor above the screen until the string ends and it is put back; until then
    // it is shown where it will be put.
    VTermPos shownCursor() const
    {
        VTermPos pos;
        vterm_state_get_cursorpos(state, &pos);
        return {std::clamp(pos.row, 0, owner.rows_ - 1), std::clamp(pos.col, 0, owner.columns_ - 1)};
    }

    void sequenceDone() override { keepCursorOnScreen(); }

    // The emulator restores saved cursor positions and moves the cursor on a resize without
    // checking them against the screen; a cursor off the screen makes the next character a write
    // outside its buffers.
    void keepCursorOnScreen()
    {
        VTermPos pos;
        vterm_state_get_cursorpos(state, &pos);
        if (pos.row >= 0 && pos.row < owner.rows_ && pos.col >= 0 && pos.col < owner.columns_) {
            return;
        }
        moveCursor(std::clamp(pos.row, 0, owner.rows_ - 1), std::clamp(pos.col, 0, owner.columns_ - 1));
    }

    void moveCursor(int row, int col)
    {
        const std::string cup = "\x1b[" + std::to_string(row + 1) + ';' + std::to_string(col + 1) + 'H';
        vterm_input_write(vt, cup.data(), cup.size());
    }

    // A scrolling region set for the old size would reach outside the new one: reset it (as
    // other terminals do on a resize) and put the cursor back where it was.
    void resetScrollRegion()
    {
        VTermPos pos;
        vterm_state_get_cursorpos(state, &pos);
        vterm_input_write(vt, "\x1b[r", 3);
        moveCursor(pos.row, pos.col);
        guard.regionReset();
    }

    static void output(const char* bytes, size_t length, void* user)
    {
        auto* self = static_cast<Impl*>(user);
        ++self->outputs;
        if (self->gathering) {
            self->gathered.append(bytes, static_cast<qsizetype>(length));
        } else if (self->owner.onOutput) {
            self->owner.onOutput(QByteArrayView(bytes, static_cast<qsizetype>(length)));
        }
    }

    static int damage(VTermRect, void* user)
    {
        auto* self = static_cast<Impl*>(user);
        self->changed = true;
        ++self->owner.screenChanges_;
        return 1;
    }

    static int moverect(VTermRect, VTermRect, void* user)
    {
        auto* self = static_cast<Impl*>(user);
        self->changed = true;
        ++self->owner.screenChanges_;
        return 1;
    }

    static int settermprop(VTermProp prop, VTermValue* value, void* user)
    {
        auto* self = static_cast<Impl*>(user);
        if (prop == VTERM_PROP_MOUSE) {
            self->mouseMode = value->number;
        }
        if (prop == VTERM_PROP_TITLE && value->string != nullptr) {
            self->owner.title_ = QString::fromUtf8(value->string);
            self->changed = true;
        }
        return 1;
    }

    static int pushline(int columns, const VTermScreenCell* cells, void* user)
    {
        auto* self = static_cast<Impl*>(user);
        VtermTerminalModel& model = self->owner;
        if (model.maxScrollback_ <= 0) {
            return 1;
        }
        int used = columns;
        while (used > 0 && isBlank(cells[used - 1])) {
            --used;
        }
        TerminalLine line;
        QByteArray search;
        if (static_cast<int>(model.scrollback_.size()) >= model.maxScrollback_) {
            // Reuse the oldest line's storage.
            line = std::move(model.scrollback_.front());
            model.scrollback_.pop_front();
            search = std::move(model.scrollbackSearch_.front());
            model.scrollbackSearch_.pop_front();
            search.resize(0); // keeps its capacity
        }
        // Storage of a wide line reused for a short one would keep its largest size for ever:
        // every line of a scrollback once filled by a wide screen.
        if (line.cells.capacity() > 2 * static_cast<size_t>(used) + 64) {
            line.cells = std::vector<TerminalCell>();
        }
        line.cells.reserve(static_cast<size_t>(used));
        convertLine(cells, used, line.cells, search);
        if (search.capacity() > 2 * search.size() + 256) {
            search.squeeze();
        }
        model.scrollback_.push_back(std::move(line));
        model.scrollbackSearch_.push_back(std::move(search));
        if (static_cast<int>(model.scrollback_.size()) >= model.maxScrollback_) {
            // The next line pushed reuses the oldest one's storage, long out of the caches:
            // fetched now, while the emulator works on, it is not waited for then.
            const std::vector<TerminalCell>& next = model.scrollback_.front().cells;
            const char* cellsAt = reinterpret_cast<const char*>(next.data());
            for (size_t at = 0; at < next.size() * sizeof(TerminalCell); at += 64) {
                __builtin_prefetch(cellsAt + at, 1, 2);
            }
            __builtin_prefetch(model.scrollbackSearch_.front().constData(), 1, 2);
            // And where the one after it keeps its storage, so that finding it waits no more.
            if (model.scrollback_.size() > 1) {
                __builtin_prefetch(&model.scrollback_[1], 0, 2);
                __builtin_prefetch(&model.scrollbackSearch_[1], 0, 2);
            }
        }
        self->changed = true;
        return 1;
    }

    static int popline(int columns, VTermScreenCell* cells, void* user)
    {
        auto* self = static_cast<Impl*>(user);
        VtermTerminalModel& model = self->owner;
        if (model.scrollback_.empty()) {
            return 0;
        }
        TerminalLine line = std::move(model.scrollback_.back());
        model.scrollback_.pop_back();
        model.scrollbackSearch_.pop_back();
        // A wide character kept from a wider screen that no longer fits at the end of the line.
        if (line.cells.size() >= static_cast<size_t>(columns) && columns > 0
            && line.cells[static_cast<size_t>(columns) - 1].width > 1) {
            line.cells[static_cast<size_t>(columns) - 1] = TerminalCell{};
        }
        for (int i = 0; i < columns; ++i) {
            VTermScreenCell& cell = cells[i];
            cell = VTermScreenCell{};
            cell.width = 1;
            cell.fg.type = VTERM_COLOR_DEFAULT_FG;
            cell.bg.type = VTERM_COLOR_DEFAULT_BG;
            if (i < static_cast<int>(line.cells.size())) {
                const TerminalCell& kept = line.cells[static_cast<size_t>(i)];
                cell.chars[0] = kept.codePoint;
                // A right half is skipped behind its wide character; a width of 0 would stall libvterm.
                cell.width = static_cast<char>(std::max<std::uint8_t>(kept.width, 1));
                cell.attrs.bold = (kept.flags & TerminalCell::bold) != 0;
                cell.attrs.italic = (kept.flags & TerminalCell::italic) != 0;
                cell.attrs.underline = (kept.flags & TerminalCell::underline) != 0;
                cell.attrs.reverse = (kept.flags & TerminalCell::reverse) != 0;
                cell.attrs.strike = (kept.flags & TerminalCell::strike) != 0;
                cell.attrs.blink = (kept.flags & TerminalCell::blink) != 0;
                restore(kept.foreground, cell.fg, VTERM_COLOR_DEFAULT_FG);
                restore(kept.background, cell.bg, VTERM_COLOR_DEFAULT_BG);
            }
        }
        self->changed = true;
        return 1;
    }

    static void restore(const TerminalColor& kept, VTermColor& color, uint8_t defaultFlag)
    {
        switch (kept.kind) {
        case TerminalColor::Kind::defaultColor:
            color.type = defaultFlag;
            break;
        case TerminalColor::Kind::indexed:
            vterm_color_indexed(&color, kept.red);
            break;
        case TerminalColor::Kind::rgb:
            vterm_color_rgb(&color, kept.red, kept.green, kept.blue);
            break;
        }
    }
};

VtermTerminalModel::VtermTerminalModel(QString wordSeparators, int columns, int rows, int maxScrollback)
    : wordSeparators_(std::move(wordSeparators)),
      columns_(std::max(kMinColumns, columns)),
      rows_(std::max(1, rows)),
      maxScrollback_(std::max(0, maxScrollback))
{
    impl_ = std::make_unique<Impl>(*this);
}

VtermTerminalModel::~VtermTerminalModel() = default;

void VtermTerminalModel::write(QByteArrayView bytes)
{
    writeUntil(bytes, std::chrono::steady_clock::time_point::max());
}

qsizetype VtermTerminalModel::writeUntil(QByteArrayView bytes, std::chrono::steady_clock::time_point deadline)
{
    if (bytes.isEmpty()) {
        return 0;
    }
    impl_->changed = false;
    const size_t taken = impl_->guard.write(bytes.data(), static_cast<size_t>(bytes.size()), deadline);
    vterm_screen_flush_damage(impl_->screen);
    if (impl_->changed && onChanged) {
        onChanged();
    }
    return static_cast<qsizetype>(taken);
}

void VtermTerminalModel::input(const QString& text)
{
    if (!text.isEmpty() && onOutput) {
        onOutput(text.toUtf8());
    }
}

void VtermTerminalModel::paste(const QString& text)
{
    // The emulator writes the start marker only when the host turned bracketed paste on. Inside
    // the markers the shell takes the text as it is; a control character would still act (a ^C
    // ends the paste and runs the rest as typed, an escape could end the markers): those go.
    // What it sends is gathered, so that the paste reaches the host in one piece.
    impl_->gathering = true;
    impl_->gathered.clear();
    vterm_keyboard_start_paste(impl_->vt);
    const bool bracketed = !impl_->gathered.isEmpty();
    impl_->gathered += (bracketed ? withoutPasteControls(text) : text).toUtf8();
    vterm_keyboard_end_paste(impl_->vt);
    impl_->gathering = false;
    const QByteArray bytes = std::exchange(impl_->gathered, QByteArray());
    if (!bytes.isEmpty() && onOutput) {
        onOutput(bytes);
    }
}

void VtermTerminalModel::resize(int columns, int rows)
{
    if (columns <= 0 || rows <= 0) {
        return;
    }
    columns = std::max(kMinColumns, columns);
    if (columns == columns_ && rows == rows_) {
        return;
    }
    // Inside a string the model's own sequences wait for its end.
    const bool inString = impl_->guard.inString();
    if (inString) {
        impl_->resizedInString = true;
    } else if (impl_->guard.regionSet()) {
        impl_->resetScrollRegion();
    }
    columns_ = columns;
    rows_ = rows;
    ++screenChanges_;
    vterm_set_size(impl_->vt, rows, columns);
    if (!inString) {
        impl_->keepCursorOnScreen();
    }
    vterm_screen_flush_damage(impl_->screen);
    if (onResize) {
        onResize(columns, rows);
    }
}

int VtermTerminalModel::cursorRow() const
{
    return impl_->shownCursor().row;
}

int VtermTerminalModel::cursorColumn() const
{
    return impl_->shownCursor().col;
}

const VTerm* VtermTerminalModel::emulator() const
{
    return impl_->vt;
}

const TerminalInputGuard& VtermTerminalModel::inputGuard() const
{
    return impl_->guard;
}

TerminalLine VtermTerminalModel::line(int index) const
{
    if (index < 0 || index >= lineCount()) {
        return {};
    }
    if (index < scrollbackCount()) {
        return scrollback_[static_cast<size_t>(index)];
    }
    const int row = index - scrollbackCount();
    TerminalLine out;
    out.cells.reserve(static_cast<size_t>(columns_));
    for (int col = 0; col < columns_; ++col) {
        VTermScreenCell cell;
        vterm_screen_get_cell(impl_->screen, VTermPos{row, col}, &cell);
        out.cells.push_back(cellOf(cell));
    }
    return out;
}

const QByteArray& VtermTerminalModel::searchText(int index) const
{
    if (index < scrollbackCount()) {
        return scrollbackSearchText(index);
    }
    if (screenSearchChanges_ != screenChanges_ || screenSearch_.size() != static_cast<size_t>(rows_)) {
        screenSearch_.assign(static_cast<size_t>(rows_), std::nullopt);
        screenSearchChanges_ = screenChanges_;
    }
    std::optional<QByteArray>& row = screenSearch_[static_cast<size_t>(index - scrollbackCount())];
    if (!row) {
        row.emplace();
        appendSearchText(*row, line(index).cells);
    }
    return *row;
}

QString VtermTerminalModel::allText() const
{
    QStringList lines;
    const int count = lineCount();
    lines.reserve(count);
    for (int i = 0; i < count; ++i) {
        lines.append(lineText(i));
    }
    while (!lines.isEmpty() && lines.constLast().isEmpty()) {
        lines.removeLast();
    }
    return lines.join(QLatin1Char('\n'));
}

namespace {

VTermModifier vtermModifiers(int modifiers)
{
    int out = VTERM_MOD_NONE;
    if ((modifiers & modShift) != 0) out |= VTERM_MOD_SHIFT;
    if ((modifiers & modAlt) != 0) out |= VTERM_MOD_ALT;
    if ((modifiers & modControl) != 0) out |= VTERM_MOD_CTRL;
    return static_cast<VTermModifier>(out);
}

} // namespace

void VtermTerminalModel::key(TerminalKey key, int modifiers)
{
    VTermKey code = VTERM_KEY_NONE;
    switch (key) {
    case TerminalKey::enter: code = VTERM_KEY_ENTER; break;
    case TerminalKey::tab: code = VTERM_KEY_TAB; break;
    case TerminalKey::backspace: code = VTERM_KEY_BACKSPACE; break;
    case TerminalKey::escape: code = VTERM_KEY_ESCAPE; break;
    case TerminalKey::up: code = VTERM_KEY_UP; break;
    case TerminalKey::down: code = VTERM_KEY_DOWN; break;
    case TerminalKey::left: code = VTERM_KEY_LEFT; break;
    case TerminalKey::right: code = VTERM_KEY_RIGHT; break;
    case TerminalKey::insert: code = VTERM_KEY_INS; break;
    case TerminalKey::del: code = VTERM_KEY_DEL; break;
    case TerminalKey::home: code = VTERM_KEY_HOME; break;
    case TerminalKey::end: code = VTERM_KEY_END; break;
    case TerminalKey::pageUp: code = VTERM_KEY_PAGEUP; break;
    case TerminalKey::pageDown: code = VTERM_KEY_PAGEDOWN; break;
    default:
        code = static_cast<VTermKey>(VTERM_KEY_FUNCTION(1 + static_cast<int>(key) - static_cast<int>(TerminalKey::f1)));
        break;
    }
    vterm_keyboard_key(impl_->vt, code, vtermModifiers(modifiers));
}

void VtermTerminalModel::typeCharacter(char32_t character, int modifiers)
{
    vterm_keyboard_unichar(impl_->vt, character, vtermModifiers(modifiers));
}

bool VtermTerminalModel::mouse(int row, int column, int button, bool pressed, int modifiers)
{
    // libvterm 0.1.4 reports buttons even when the host asked for no mouse reports.
    if (impl_->mouseMode == VTERM_PROP_MOUSE_NONE) {
        return false;
    }
    const unsigned long before = impl_->outputs;
    const VTermModifier mod = vtermModifiers(modifiers);
    vterm_mouse_move(impl_->vt, std::clamp(row, 0, rows_ - 1), std::clamp(column, 0, columns_ - 1), mod);
    if (button > 0) {
        vterm_mouse_button(impl_->vt, button, pressed, mod);
    }
    return impl_->outputs != before;
}

} // namespace qm
