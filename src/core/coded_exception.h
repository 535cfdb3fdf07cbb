#pragma once

#include "core/enum_names.h"

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace qm {

// Every error that crosses to the interface carries a snake_case code and an optional message.
// The text form names only the class and the code: messages may hold details not meant for logs.
class CodedException : public std::exception {
public:
    explicit CodedException(QString code, QString message = {});

    const QString& code() const noexcept { return code_; }
    const QString& message() const noexcept { return message_; }

    // Name of the concrete class, used by the text form.
    virtual const char* className() const noexcept { return "CodedException"; }

    // "ClassName(code)".
    QString toString() const;
    const char* what() const noexcept override;

private:
    QString code_;
    QString message_;
    mutable std::string what_;
};

// A coded error of one domain: its snake_case code stays the text above, and `typedCode()` gives
// the member of `Code` that names it, for the program to compare. A code from outside that `Code`
// does not name (a server's newer code, another layer's passed on) is kept as it came and reads
// as none.
template <typename Code>
class TypedCodedException : public CodedException {
public:
    using CodeType = Code;

    explicit TypedCodedException(Code code, QString message = {})
        : CodedException(enumNameQ(code), std::move(message)), typed_(code)
    {
    }
    explicit TypedCodedException(QString code, QString message = {})
        : CodedException(std::move(code), std::move(message)), typed_(enumFromName<Code>(this->code()))
    {
    }

    const std::optional<Code>& typedCode() const noexcept { return typed_; }
    bool is(Code code) const noexcept { return typed_ == code; }

private:
    std::optional<Code> typed_;
};

// The typed code of `error` when it is a failure of `Code`'s domain with a code that `Code` names.
template <typename Code>
std::optional<Code> typedCodeOf(const std::exception& error)
{
    const auto* typed = dynamic_cast<const TypedCodedException<Code>*>(&error);
    return typed ? typed->typedCode() : std::nullopt;
}

// How a failure reads in a transfer list or a toast: "connection lost" for a lost connection,
// "Class(code)" for our other coded errors, else the error's own text.
QString printedError(const std::exception& error);

// Declares a subclass whose text form uses its own name.
#define QM_CODED_EXCEPTION(Name)                                                    \
    class Name : public ::qm::CodedException {                                      \
    public:                                                                         \
        using ::qm::CodedException::CodedException;                                 \
        const char* className() const noexcept override { return #Name; }           \
    }

// Declares a subclass of one domain whose codes are the members of `Code`.
#define QM_TYPED_CODED_EXCEPTION(Name, Code)                                        \
    class Name : public ::qm::TypedCodedException<Code> {                           \
    public:                                                                         \
        using ::qm::TypedCodedException<Code>::TypedCodedException;                \
        const char* className() const noexcept override { return #Name; }           \
    }

} // namespace qm
