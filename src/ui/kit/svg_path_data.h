#pragma once

#include <QPainterPath>
#include <QString>
#include <QTransform>

#include <optional>
#include <stdexcept>

namespace qm {

// A malformed path: the message, the whole path data, and where the fault was found when known.
class SvgPathFormatError : public std::runtime_error {
public:
    SvgPathFormatError(const QString& message, QString source, std::optional<qsizetype> offset)
        : std::runtime_error(message.toStdString()), message_(message), source_(std::move(source)),
          offset_(offset)
    {
    }
    const QString& message() const { return message_; }
    const QString& source() const { return source_; }
    std::optional<qsizetype> offset() const { return offset_; }

private:
    QString message_;
    QString source_;
    std::optional<qsizetype> offset_;
};

// A small reader of SVG path data (M L H V C S Q T A Z, absolute and relative).
class SvgPathData {
public:
    // Throws SvgPathFormatError on malformed data.
    static QPainterPath parse(const QString& data);
};

// Maps a 24 x 24 view box onto `rect`: scaled to the rect's smaller side and centred.
QTransform viewBox24Transform(const QRectF& rect);

} // namespace qm
