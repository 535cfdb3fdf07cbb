#pragma once

#include <QString>

#include <exception>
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

} // namespace qm
