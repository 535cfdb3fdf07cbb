#pragma once

// The texts of one result, decoded into shared blocks: each value is a string over its own part of
// a block, so a page of tens of thousands of values makes a few allocations instead of one per
// value (and as few frees when the page goes). Each part ends in a terminator, as every
// allocated string does; a string changed later detaches from the block like any shared string.
// A block lives while any of its strings does: a kept value holds at most one block. The block's
// count is raised once for as many strings as it can hold and lowered by those not handed out when
// the next block starts (or the texts go), so a value costs no atomic operation of its own.

#include <QString>
#include <QStringDecoder>

namespace qm {

class DbTexts {
public:
    // Units of a block; a longer value gets a block of its own size.
    static constexpr qsizetype kBlockUnits = 32 * 1024;

    DbTexts();
    ~DbTexts();
    DbTexts(const DbTexts&) = delete;
    DbTexts& operator=(const DbTexts&) = delete;

    // The text of UTF-8 bytes, as QString::fromUtf8 reads them (a leading byte order mark
    // dropped, a bad sequence replaced).
    QString utf8(const char* data, qsizetype length);
    // The text of Latin-1 bytes (numbers as the server writes them).
    QString latin1(const char* data, qsizetype length);

private:
    // Room for `units` more, in the current block or a new one.
    char16_t* room(qsizetype units)
    {
        return end_ - next_ >= units ? next_ : newBlock(units);
    }
    char16_t* newBlock(qsizetype units);
    QString over(char16_t* start, qsizetype length)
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
    // Gives back the counts raised for strings the current block did not hand out.
    void seal();

    QStringDecoder decoder_;
    QString block_;
    char16_t* next_ = nullptr;
    char16_t* end_ = nullptr;
    // Counts raised on the current block and not yet taken by a string.
    int spare_ = 0;
};

} // namespace qm
