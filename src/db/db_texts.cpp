#include "db/db_texts.h"

#include <algorithm>

namespace qm {

DbTexts::DbTexts()
    : decoder_(QStringConverter::Utf8, QStringConverter::Flag::Stateless)
{
}

DbTexts::~DbTexts()
{
    seal();
}

void DbTexts::seal()
{
    if (spare_ > 0) {
        // The block's own string still holds it, so this never drops the count to zero.
        block_.data_ptr().d_ptr()->ref_.fetchAndSubRelaxed(spare_);
        spare_ = 0;
    }
}

char16_t* DbTexts::room(qsizetype units)
{
    if (next_ == nullptr || end_ - next_ < units) {
        seal();
        // The old block stays with the strings over it.
        block_ = QString(std::max(kBlockUnits, units), Qt::Uninitialized);
        next_ = reinterpret_cast<char16_t*>(block_.data());
        end_ = next_ + block_.size();
        // Every string takes at least its terminator.
        spare_ = int(std::min<qsizetype>(block_.size(), kBlockUnits));
        block_.data_ptr().d_ptr()->ref_.fetchAndAddRelaxed(spare_);
    }
    return next_;
}

QString DbTexts::over(char16_t* start, qsizetype length)
{
    start[length] = u'\0';
    next_ = start + length + 1;
    if (spare_ > 0) {
        --spare_;
    } else {
        block_.data_ptr().d_ptr()->ref();
    }
    return QString(QString::DataPointer(block_.data_ptr().d_ptr(), start, length));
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
