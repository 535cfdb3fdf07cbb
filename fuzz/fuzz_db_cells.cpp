// Cells of a database server's answer as the clients decode them: PostgreSQL's text form by type
// oid, MySQL/MariaDB's by column type and charset, bytes and bits included. A page's cells share
// the text blocks of one result; every value must read as the plain decoders read its bytes, and
// stay so once the blocks' maker is gone and a neighbour has changed.
//
// The input is a list of cells, each: a flags byte (bit 0: MySQL/MariaDB, else PostgreSQL; bit 1:
// null; bits 2-4: how many rows repeat the cell, less one; bits 5-7: k, where the bytes are
// repeated 4^k times, up to 96 KiB, so that a value can outgrow a text block), the type (two
// bytes, big-endian), the charset (one byte, MySQL/MariaDB only: 63 is binary), the length (two
// bytes, big-endian) and the bytes.
#include "db/db_cell_decode.h"
#include "db/db_texts.h"
#include "fuzz_support.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr qsizetype kMaxCell = 96 * 1024;

struct Cell {
    bool mysql = false;
    bool null = false;
    int rows = 1;
    unsigned int type = 0;
    unsigned int charset = 0;
    QByteArray bytes;
};

std::vector<Cell> cellsOf(const std::uint8_t* data, std::size_t size)
{
    std::vector<Cell> cells;
    std::size_t at = 0;
    while (at + 6 <= size) {
        Cell cell;
        const std::uint8_t flags = data[at];
        cell.mysql = (flags & 1) != 0;
        cell.null = (flags & 2) != 0;
        cell.rows = 1 + ((flags >> 2) & 7);
        const int stretch = 1 << (2 * (flags >> 5));
        cell.type = (unsigned(data[at + 1]) << 8) | data[at + 2];
        cell.charset = data[at + 3];
        const std::size_t length = (std::size_t(data[at + 4]) << 8) | data[at + 5];
        at += 6;
        const std::size_t take = std::min(length, size - at);
        cell.bytes = QByteArray(reinterpret_cast<const char*>(data + at), qsizetype(take));
        if (take > 0) {
            cell.bytes = cell.bytes.repeated(std::min<qsizetype>(stretch, kMaxCell / qsizetype(take)));
        }
        at += take;
        cells.push_back(std::move(cell));
    }
    return cells;
}

// What a text cell must read as, made without the shared blocks.
std::optional<QString> expectedText(const Cell& cell, const qm::DbValue& value)
{
    if (value.typeId() != QMetaType::QString && !qm::isDbNumber(value)) {
        return std::nullopt;
    }
    if (qm::isDbNumber(value)) {
        return QString::fromLatin1(cell.bytes.constData(), cell.bytes.size());
    }
    return QString::fromUtf8(cell.bytes.constData(), cell.bytes.size());
}

void check(const Cell& cell, const qm::DbValue& value, const std::optional<QString>& expected)
{
    if (cell.null) {
        return;
    }
    if (expected) {
        const std::optional<QString> read = qm::dbValueText(value);
        if (!read || *read != *expected) {
            qm::fuzz::broken("a cell's text differs from what its bytes decode to");
        }
    }
    if (!cell.mysql && cell.type == 16 && value.toBool() != (cell.bytes == "t")) {
        qm::fuzz::broken("a bool cell reads as the other value");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<Cell> cells = cellsOf(data, size);
    struct Read {
        const Cell* cell;
        qm::DbValue value;
        std::optional<QString> expected;
    };
    std::vector<Read> page;
    {
        auto texts = std::make_unique<qm::DbTexts>();
        for (const Cell& cell : cells) {
            for (int row = 0; row < cell.rows; ++row) {
                if (cell.null) {
                    page.push_back({&cell, qm::DbValue(), std::nullopt});
                    continue;
                }
                // Each value in a buffer of its own size, as the libraries hand them over:
                // libpq's end in a terminator, MariaDB's need not.
                const std::size_t length = std::size_t(cell.bytes.size());
                auto buffer = std::make_unique<char[]>(length + (cell.mysql ? 0 : 1));
                std::memcpy(buffer.get(), cell.bytes.constData(), length);
                qm::DbValue value;
                if (cell.mysql) {
                    const qm::MySqlCellKind kind = qm::mysqlCellKind(int(cell.type), cell.charset);
                    value = qm::mysqlCellValue(kind, buffer.get(), static_cast<unsigned long>(length), *texts);
                } else {
                    buffer[length] = '\0';
                    value = qm::postgresCellValue(cell.type, buffer.get(), int(length), *texts);
                }
                std::optional<QString> expected = expectedText(cell, value);
                check(cell, value, expected);
                page.push_back({&cell, std::move(value), std::move(expected)});
            }
        }
    }
    // The blocks' maker is gone; one value changes in place, which must not reach its neighbours.
    if (!page.empty() && page.front().value.typeId() == QMetaType::QString) {
        Read& first = page.front();
        static_cast<QString*>(first.value.data())->append(QLatin1Char('!'));
        if (first.expected) {
            first.expected->append(QLatin1Char('!'));
        }
    }
    for (const Read& read : page) {
        check(*read.cell, read.value, read.expected);
    }
    return 0;
}
