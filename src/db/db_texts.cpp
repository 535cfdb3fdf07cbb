#include "db/db_texts.h"

#include <algorithm>

namespace qm {

DbTexts::DbTexts()
    : decoder_(QStringConverter::Utf8, QStringConverter::Flag::Stateless)
{
}

char16_t* DbTexts::room(qsizetype units)
{
    if (next_ == nullptr || end_ - next_ < units) {
        // The old block stays with the strings over it.
        block_ = QString(std::max(kBlockUnits, units), Qt::Uninitialized);
        next_ = reinterpret_cast<char16_t*>(block_.data());
        end_ = next_ + block_.size();
    }
    return next_;
}

QString DbTexts::over(char16_t* start, qsizetype length)
{
    start[length] = u'\0';
    next_ = start + length + 1;
    QString::DataPointer& block = block_.data_ptr();
    block.d_ptr()->ref();
    return QString(QString::DataPointer(block.d_ptr(), start, length));
}

QString DbTexts::utf8(const char* data, qsizetype length)
{
    if (length <= 0) {
        return QString::fromUtf8(data, 0);
    }
    // A byte never makes more than one UTF-16 unit.
    char16_t* start = room(length + 1);
    QChar* end = decoder_.appendToBuffer(reinterpret_cast<QChar*>(start), QByteArrayView(data, length));
    return over(start, reinterpret_cast<char16_t*>(end) - start);
}

QString DbTexts::latin1(const char* data, qsizetype length)
{
    if (length <= 0) {
        return QString::fromLatin1(data, 0);
    }
    char16_t* start = room(length + 1);
    std::transform(data, data + length, start, [](char c) { return char16_t(static_cast<unsigned char>(c)); });
    return over(start, length);
}

} // namespace qm
