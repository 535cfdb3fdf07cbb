#include "db/db_texts.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

char16_t* DbTexts::newBlock(qsizetype units)
{
    seal();
    // The old block stays with the strings over it.
    block_ = QString(std::max(kBlockUnits, units), Qt::Uninitialized);
    next_ = reinterpret_cast<char16_t*>(block_.data());
    end_ = next_ + block_.size();
    // Every string takes at least its terminator.
    spare_ = int(std::min<qsizetype>(block_.size(), kBlockUnits));
    block_.data_ptr().d_ptr()->ref_.fetchAndAddRelaxed(spare_);
    return next_;
}

namespace {

// Bytes widened one to one into UTF-16 units, sixteen or eight at a time where the processor has
// the instructions (the last group overlaps the one before rather than going byte by byte). With
// `asciiOnly` it stops at the first byte above 0x7F and returns false, what it wrote unfinished.
template <bool asciiOnly>
bool widen(const char* data, qsizetype length, char16_t* out)
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    if (length >= 16) {
        for (qsizetype i = 0;; i += 16) {
            const qsizetype at = std::min(i, length - 16);
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
            if (asciiOnly && _mm_movemask_epi8(bytes) != 0) {
                return false;
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_unpacklo_epi8(bytes, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at + 8), _mm_unpackhi_epi8(bytes, zero));
            if (at == length - 16) {
                return true;
            }
        }
    }
    if (length >= 8) {
        for (const qsizetype at : {qsizetype(0), length - 8}) {
            const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(data + at));
            if (asciiOnly && _mm_movemask_epi8(bytes) != 0) {
                return false;
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_unpacklo_epi8(bytes, zero));
        }
        return true;
    }
#endif
    unsigned char seen = 0;
    for (qsizetype i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        seen |= byte;
        out[i] = byte;
    }
    return !asciiOnly || seen < 0x80;
}

} // namespace

QString DbTexts::utf8(const char* data, qsizetype length)
{
    if (length <= 0) {
        return QString::fromUtf8(data, 0);
    }
    // A byte never makes more than one UTF-16 unit.
    char16_t* start = room(length + 1);
    // ASCII, most of what a page holds, is the same units; the decoder's set-up costs more than
    // that for a short value.
    if (widen<true>(data, length, start)) {
        return over(start, length);
    }
    QChar* end = decoder_.appendToBuffer(reinterpret_cast<QChar*>(start), QByteArrayView(data, length));
    return over(start, reinterpret_cast<char16_t*>(end) - start);
}

QString DbTexts::latin1(const char* data, qsizetype length)
{
    if (length <= 0) {
        return QString::fromLatin1(data, 0);
    }
    char16_t* start = room(length + 1);
    widen<false>(data, length, start);
    return over(start, length);
}

} // namespace qm
