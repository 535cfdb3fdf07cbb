/*
 * Turns errors into text and looks inside held ones. The program's own exceptions are named by
 * their virtual className, others by their demangled type or their own what(). heldError gives
 * whatOf a plain pointer into an exception_ptr, so callers need no try block.
 */
#include "core/coded_exception.h"
#include "core/error_type_name.h"
#include "core/held_error.h"

#include "core/contracts/sftp_browser.h"
#include "core/error_codes.h"

#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

namespace qm {

QString errorTypeName(const std::exception& error)
{
    if (const auto* coded = dynamic_cast<const CodedException*>(&error)) {
        return QString::fromLatin1(coded->className());
    }
    int status = 0;
    char* demangled = abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled : typeid(error).name());
    // The demangler allocates its result with malloc, so it is released here once copied; on
    // failure this is a harmless free of null.
    std::free(demangled);
    if (name.startsWith(QStringLiteral("qm::"))) {
        name = name.mid(4); // our own classes by their own name
    }
    return name;
}

CodedException::CodedException(QString code, QString message)
    : code_(std::move(code)), message_(std::move(message))
{
}

QString CodedException::toString() const
{
    return QString::fromLatin1(className()) + QLatin1Char('(') + code_ + QLatin1Char(')');
}

const char* CodedException::what() const noexcept
{
    // Built on first use, because className would not reach the subclass from the base
    // constructor, and kept in a member so the returned pointer stays valid.
    if (what_.empty()) {
        what_ = toString().toStdString();
    }
    return what_.c_str();
}

// The result points into the held exception, so it is good only while an exception_ptr still holds
// that error.
const std::exception* heldError(const std::exception_ptr& failure) noexcept
{
    if (!failure) {
        return nullptr;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return &e;
    } catch (...) {
    }
    return nullptr;
}

QString whatOf(const std::exception_ptr& failure, const QString& otherwise)
{
    const std::exception* error = heldError(failure);
    return error ? QString::fromUtf8(error->what()) : otherwise;
}

QString printedError(const std::exception& error)
{
    // Tested first, as the general coded form below would otherwise print it as class and code.
    if (typedCodeOf<ChannelError>(error) == ChannelError::connectionClosed) {
        return QStringLiteral("connection lost");
    }
    // A file failure's message is its only text form.
    if (const auto* file = dynamic_cast<const SftpFailure*>(&error)) {
        return file->message();
    }
    const auto* coded = dynamic_cast<const CodedException*>(&error);
    if (coded) {
        return coded->toString();
    }
    return QString::fromUtf8(error.what());
}

} // namespace qm
