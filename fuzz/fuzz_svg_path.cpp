// SVG path data: parsed or refused with a format error.
#include "fuzz_support.h"
#include "ui/kit/svg_path_data.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        const QPainterPath path = qm::SvgPathData::parse(qm::fuzz::text(data, size));
        (void)path.boundingRect();
    } catch (const qm::SvgPathFormatError&) {
    }
    return 0;
}
