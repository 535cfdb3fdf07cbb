// Cells of a database server's answer as the clients keep them: PostgreSQL's text form by type
// oid, MySQL/MariaDB's by column type and charset, bytes and bits included. A page keeps its
// cells' bytes in one buffer; every value must read as the plain decoders read its bytes, and stay
// so once the page is gone (the values read out) and once a neighbour has been written over.
//
// The input is a list of cells, each: a flags byte (bit 0: MySQL/MariaDB, else PostgreSQL; bit 1:
// null; bits 2-4: how many rows repeat the cell, less one; bits 5-7: k, where the bytes are
// repeated 4^k times, up to 96 KiB, so that a value can be large), the type (two bytes,
// big-endian), the charset (one byte, MySQL/MariaDB only: 63 is binary), the length (two bytes,
// big-endian) and the bytes. Each cell is a row of its own.
#include "db/db_cell_decode.h"
#include <libpq-fe.h>

#include <charconv>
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

// What a cell must read as, made by the plain decoders from its bytes alone.
qm::DbValue expectedValue(const Cell& cell)
{
    if (cell.null) {
        return qm::DbValue();
    }
    const QByteArray& bytes = cell.bytes;
    const qm::DbCellForm form = cell.mysql ? qm::mysqlCellForm(int(cell.type), cell.charset) : qm::postgresCellForm(cell.type);
    switch (form) {
    case qm::DbCellForm::number:
        return qm::dbNumber(QString::fromLatin1(bytes.constData(), bytes.size()));
    case qm::DbCellForm::integer: {
        qlonglong number = 0;
        const auto [end, error] = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), number);
        if (error == std::errc() && end == bytes.constData() + bytes.size()) {
            return qm::DbValue(number);
        }
        break;
    }
    case qm::DbCellForm::boolean:
        return qm::DbValue(bytes == "t");
    case qm::DbCellForm::bytes: {
        if (cell.mysql) {
            return qm::DbValue(bytes);
        }
        size_t size = 0;
        const QByteArray terminated = bytes + '\0';
        unsigned char* unescaped = PQunescapeBytea(reinterpret_cast<const unsigned char*>(terminated.constData()), &size);
        if (!unescaped) {
            break;
        }
        const QByteArray value(reinterpret_cast<const char*>(unescaped), qsizetype(size));
        PQfreemem(unescaped);
        return qm::DbValue(value);
    }
    case qm::DbCellForm::bits: {
        quint64 bits = 0;
        for (const char byte : bytes) {
            bits = (bits << 8) | quint64(static_cast<unsigned char>(byte));
        }
        return qm::DbValue(qulonglong(bits));
    }
    case qm::DbCellForm::text:
    case qm::DbCellForm::null:
    case qm::DbCellForm::held:
        break;
    }
    return qm::DbValue(QString::fromUtf8(bytes.constData(), bytes.size()));
}

void check(const qm::DbValue& read, const qm::DbValue& expected)
{
    if (read.isValid() != expected.isValid() || read.typeId() != expected.typeId()) {
        qm::fuzz::broken("a cell reads as another kind of value than its bytes decode to");
    }
    if (qm::dbValueText(read) != qm::dbValueText(expected)) {
        qm::fuzz::broken("a cell's value differs from what its bytes decode to");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<Cell> cells = cellsOf(data, size);
    std::vector<qm::DbValue> expected;
    std::vector<qm::DbValue> read;
    {
        qm::DbRows rows;
        for (const Cell& cell : cells) {
            for (int row = 0; row < cell.rows; ++row) {
                expected.push_back(expectedValue(cell));
                if (cell.null) {
                    rows.appendNull();
                    rows.endRow();
                    continue;
                }
                // Each value in a buffer of its own size, as the libraries hand them over:
                // libpq's end in a terminator, MariaDB's need not.
                const std::size_t length = std::size_t(cell.bytes.size());
                auto buffer = std::make_unique<char[]>(length + (cell.mysql ? 0 : 1));
                std::memcpy(buffer.get(), cell.bytes.constData(), length);
                if (cell.mysql) {
                    // As a page's rows come: the row whole.
                    const std::vector<qm::DbCellForm> forms{qm::mysqlCellForm(int(cell.type), cell.charset)};
                    const char* const values[] = {buffer.get()};
                    const unsigned long lengths[] = {static_cast<unsigned long>(length)};
                    qm::appendMysqlRow(rows, forms, values, lengths);
                } else {
                    buffer[length] = '\0';
                    qm::appendPostgresCell(rows, qm::postgresCellForm(cell.type), buffer.get(), int(length));
                    rows.endRow();
                }
            }
        }
        for (std::size_t r = 0; r < rows.size(); ++r) {
            read.push_back(rows.value(r, 0));
            check(read.back(), expected[r]);
        }
        // An edit of the first cell, and of the cell past the first row's end, must not reach
        // any other cell.
        if (!rows.empty()) {
            const qm::DbValue written(QStringLiteral("written"));
            rows.set(0, 0, written);
            rows.set(0, 2, qm::DbValue(qlonglong(-1)));
            check(rows.value(0, 0), written);
            check(rows.value(0, 1), qm::DbValue());
            check(rows.value(0, 2), qm::DbValue(qlonglong(-1)));
            for (std::size_t r = 1; r < rows.size(); ++r) {
                check(rows.value(r, 0), expected[r]);
            }
        }
    }
    // PostgreSQL's cells as the library lays out a whole result, one column each, read in place
    // and then, after an edit, from a copy of their own.
    std::vector<const Cell*> pg;
    for (const Cell& cell : cells) {
        if (!cell.mysql) {
            pg.push_back(&cell);
        }
    }
    if (!pg.empty()) {
        PGresult* result = PQmakeEmptyPGresult(nullptr, PGRES_TUPLES_OK);
        std::vector<PGresAttDesc> attributes(pg.size());
        std::vector<QByteArray> names(pg.size());
        std::vector<qm::DbCellForm> forms;
        for (std::size_t c = 0; c < pg.size(); ++c) {
            names[c] = "c" + QByteArray::number(qulonglong(c));
            attributes[c] = PGresAttDesc{names[c].data(), 0, 0, 0, pg[c]->type, -1, -1};
            forms.push_back(qm::postgresCellForm(pg[c]->type));
        }
        bool made = result && PQsetResultAttrs(result, int(pg.size()), attributes.data()) != 0;
        for (std::size_t c = 0; made && c < pg.size(); ++c) {
            const Cell& cell = *pg[c];
            QByteArray bytes = cell.bytes;
            made = PQsetvalue(result, 0, int(c), cell.null ? nullptr : bytes.data(), cell.null ? -1 : int(bytes.size())) != 0;
        }
        if (!made) {
            PQclear(result);
            return 0;
        }
        qm::DbRows rows(qm::postgresCells(result, forms));
        const qm::DbRows before = rows;
        for (std::size_t c = 0; c < pg.size(); ++c) {
            check(rows.value(0, c), expectedValue(*pg[c]));
        }
        rows.set(0, 0, qm::DbValue(QStringLiteral("written")));
        check(rows.value(0, 0), qm::DbValue(QStringLiteral("written")));
        for (std::size_t c = 1; c < pg.size(); ++c) {
            check(rows.value(0, c), expectedValue(*pg[c]));
        }
        check(before.value(0, 0), expectedValue(*pg[0]));
    }
    // The page is gone; what was read from it stays.
    for (std::size_t r = 0; r < read.size(); ++r) {
        check(read[r], expected[r]);
    }
    return 0;
}
