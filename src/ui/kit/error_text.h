#pragma once

// The words the interface shows for a failure: one table from each typed error code to its
// catalogue text, so that every screen says the same thing for the same failure. A screen whose
// context gives a code another meaning (a wrong password that is a wrong recovery key) passes its
// own words for those codes; everything else comes from the table.

#include "core/coded_exception.h"
#include "core/error_codes.h"

#include <QString>

#include <exception>
#include <optional>
#include <utility>

namespace qm {

class AppLocalizations;
enum class GithubFailure;
namespace selfupdate {
enum class UpdateFailure;
}

// A caught failure as the interface reads it.
class Failure {
public:
    explicit Failure(std::exception_ptr error);

    const std::exception_ptr& error() const noexcept { return error_; }

    // The failure as `E`, or null when it is not one.
    template <typename E>
    const E* as() const
    {
        return dynamic_cast<const E*>(caught_);
    }

    // Its typed code, when it is a failure of `Code`'s domain with a code that `Code` names.
    template <typename Code>
    std::optional<Code> code() const
    {
        const auto* typed = as<TypedCodedException<Code>>();
        return typed ? typed->typedCode() : std::nullopt;
    }

    template <typename Code>
    bool is(Code code) const
    {
        return this->code<Code>() == code;
    }

private:
    std::exception_ptr error_;
    // The object `error_` holds, when it is a std::exception.
    const std::exception* caught_ = nullptr;
};

// One entry of the table: the catalogue key's name and how its text is made for a failure.
struct ErrorWords {
    const char* key;
    QString (*text)(const AppLocalizations&, const CodedException&);
};

ErrorWords errorWords(VaultError code);
ErrorWords errorWords(AccountError code);
ErrorWords errorWords(SealError code);
ErrorWords errorWords(KeyImportError code);
ErrorWords errorWords(KeyGenerationError code);
ErrorWords errorWords(ChannelError code);
ErrorWords errorWords(FileReadError code);
ErrorWords errorWords(CommandRunError code);
ErrorWords errorWords(SocialIdentityError code);
ErrorWords errorWords(PasskeyPlatformError code);
ErrorWords errorWords(GithubFailure code);
ErrorWords errorWords(selfupdate::UpdateFailure code);

// What a failure says: the words of its typed code; for a code its domain does not name, the
// generic sentence with the code; for another coded error the generic sentence with its class and
// code; else the generic sentence with the error's own text.
QString failureText(const AppLocalizations& l10n, const Failure& failure);
// What an update that failed says: the update reports its failure rather than throwing it.
QString failureText(const AppLocalizations& l10n, selfupdate::UpdateFailure failure);

// A screen's own words for one code.
template <typename Code>
struct Worded {
    Code code;
    QString text;
};

template <typename Code>
Worded<Code> worded(Code code, QString text)
{
    return Worded<Code>{code, std::move(text)};
}

// A screen that words a whole domain itself: every code of `Code`'s domain that no earlier entry
// names reads as the generic sentence, with the code (or the failure's text form, "Class(code)"),
// not the table's words, which were written for other contexts.
template <typename Code>
struct Generic {
    const AppLocalizations* l10n;
    bool textForm = false;
};

template <typename Code>
Generic<Code> genericWithCode(const AppLocalizations& l10n)
{
    return Generic<Code>{&l10n, false};
}

template <typename Code>
Generic<Code> genericWithTextForm(const AppLocalizations& l10n)
{
    return Generic<Code>{&l10n, true};
}

// The generic sentence with that detail.
QString genericText(const AppLocalizations& l10n, const CodedException& error, bool textForm);

namespace detail {

template <typename Code>
std::optional<QString> wordsOf(const Failure& failure, const Worded<Code>& own)
{
    return failure.is(own.code) ? std::optional<QString>(own.text) : std::nullopt;
}

template <typename Code>
std::optional<QString> wordsOf(const Failure& failure, const Generic<Code>& own)
{
    const auto* typed = failure.as<TypedCodedException<Code>>();
    return typed ? std::optional<QString>(genericText(*own.l10n, *typed, own.textForm)) : std::nullopt;
}

} // namespace detail

// The screen's own words for the failure's code, the first entry that matches; none when none does.
template <typename... Own>
std::optional<QString> ownWords(const Failure& failure, const Own&... own)
{
    std::optional<QString> said;
    ((said ? void() : void(said = detail::wordsOf(failure, own))), ...);
    return said;
}

// The same, with the screen's own words for some codes; the first that matches is said.
template <typename... Own>
QString failureText(const AppLocalizations& l10n, const Failure& failure, const Own&... own)
{
    std::optional<QString> said = ownWords(failure, own...);
    return said ? *said : failureText(l10n, failure);
}

} // namespace qm
