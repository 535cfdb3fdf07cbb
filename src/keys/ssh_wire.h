#pragma once

// The SSH wire encoding (RFC 4251): big-endian integers, length-prefixed strings and
// multiple-precision integers, as key files, key blobs and agent messages use it.

#include "core/secret_bytes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <openssl/bn.h>

#include <array>
#include <optional>

namespace qm {

// Builds wire bytes; what it held is wiped when it goes, since key material passes through it.
class SshWireWriter {
public:
    ~SshWireWriter() { wipe(bytes_); }

    void u8(quint8 value) { bytes_.append(char(value)); }
    void u32(quint32 value)
    {
        const std::array<char, 4> be{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                                     static_cast<char>(value >> 8), static_cast<char>(value)};
        bytes_.append(be.data(), 4);
    }
    void string(QByteArrayView value)
    {
        u32(static_cast<quint32>(value.size()));
        bytes_.append(value.data(), value.size());
    }
    void string(const QString& text)
    {
        QByteArray utf8 = text.toUtf8();
        string(QByteArrayView(utf8));
        wipe(utf8);
    }
    // A positive multiple-precision integer: big-endian, with a leading zero byte when the top
    // bit is set; zero is the empty string.
    void mpint(const BIGNUM* value)
    {
        const int length = BN_num_bytes(value);
        QByteArray buffer(length + 1, '\0');
        BN_bn2bin(value, reinterpret_cast<unsigned char*>(buffer.data()) + 1);
        const bool pad = length > 0 && (static_cast<unsigned char>(buffer.at(1)) & 0x80) != 0;
        string(QByteArrayView(buffer).sliced(pad ? 0 : 1));
        wipe(buffer);
    }
    void raw(QByteArrayView value) { bytes_.append(value.data(), value.size()); }

    const QByteArray& bytes() const { return bytes_; }
    // The bytes built so far, leaving the writer empty.
    QByteArray take()
    {
        QByteArray out = bytes_;
        wipe(bytes_);
        bytes_.clear();
        return out;
    }

private:
    QByteArray bytes_;
};

// Reads wire bytes; every read past the end gives none and leaves the position alone.
class SshWireReader {
public:
    explicit SshWireReader(QByteArrayView data) : data_(data) {}

    std::optional<quint8> u8()
    {
        if (data_.size() - pos_ < 1) {
            return std::nullopt;
        }
        return static_cast<quint8>(data_[pos_++]);
    }
    std::optional<quint32> u32()
    {
        if (data_.size() - pos_ < 4) {
            return std::nullopt;
        }
        const auto* p = reinterpret_cast<const unsigned char*>(data_.data()) + pos_;
        pos_ += 4;
        return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
    }
    std::optional<QByteArrayView> string()
    {
        const qsizetype start = pos_;
        const auto length = u32();
        if (!length || *length > quint32(data_.size() - pos_)) {
            pos_ = start;
            return std::nullopt;
        }
        const auto value = data_.sliced(pos_, *length);
        pos_ += *length;
        return value;
    }
    bool skip(QByteArrayView prefix)
    {
        if (!data_.sliced(pos_).startsWith(prefix)) {
            return false;
        }
        pos_ += prefix.size();
        return true;
    }
    bool atEnd() const { return pos_ == data_.size(); }
    // How many bytes have been read.
    qsizetype position() const { return pos_; }

private:
    QByteArrayView data_;
    qsizetype pos_ = 0;
};

} // namespace qm
