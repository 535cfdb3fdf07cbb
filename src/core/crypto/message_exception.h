#pragma once

#include "core/coded_exception.h"

#include <string>

namespace qm {

// A coded error whose message never holds a secret, so its text form shows the message:
// "ClassName(" + message + ")".
class MessageException : public CodedException {
public:
    using CodedException::CodedException;

    QString toString() const;
    const char* what() const noexcept override;

private:
    mutable std::string text_;
};

} // namespace qm
