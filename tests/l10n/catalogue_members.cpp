/*
 * Builds a table from member name to callable, so that tests can loop over the catalogue or call a
 * member by its name. The generated list is included once with three macros defined, and each
 * macro call becomes one of the add functions, which wraps a member pointer in a lambda. Members
 * with arguments are called either with fixed samples or with values taken by position from a
 * QVariantList. The table is filled at the first call of members() and is read-only afterwards.
 */
#include "catalogue_members.h"

#include <utility>

namespace qm::l10n_test {
namespace {

// Declared without a general body, so a member with an argument of some other type does not build
// until a sample is added for it.
template <typename T>
T sample();
template <>
qint64 sample<qint64>() { return 3; }
template <>
QString sample<QString>() { return QStringLiteral("ARG"); }
template <>
QVariant sample<QVariant>() { return QVariant(QStringLiteral("ARG")); }

template <typename T>
T fromVariant(const QVariant& v);
template <>
qint64 fromVariant<qint64>(const QVariant& v) { return v.toLongLong(); }
template <>
QString fromVariant<QString>(const QVariant& v) { return v.toString(); }
template <>
QVariant fromVariant<QVariant>(const QVariant& v) { return v; }

template <typename... Args, std::size_t... I>
QString callWith(const AppLocalizations& l, QString (AppLocalizations::*member)(Args...) const,
                 const QVariantList& values, std::index_sequence<I...>)
{
    // A position past the end of values gets an invalid QVariant, which converts to 0 or to an
    // empty string, and surplus values are ignored. For a member that takes a count and a text,
    // {2} calls it with 2 and "".
    return (l.*member)(fromVariant<std::decay_t<Args>>(qsizetype(I) < values.size() ? values[qsizetype(I)] : QVariant())...);
}

// Out of line, so that the list of some 1,800 members compiles into plain calls.
[[gnu::noinline]] void addKey(Members& m, const char* name)
{
    m.catalogueKeys.insert(name);
}

[[gnu::noinline]] void addPlain(Members& m, const char* name, QString (AppLocalizations::*member)() const)
{
    m.plain[name] = [member](const AppLocalizations& l) { return (l.*member)(); };
    m.invoke[name] = [member](const AppLocalizations& l, const QVariantList&) { return (l.*member)(); };
}

template <typename... Args>
[[gnu::noinline]] void addMethod(Members& m, const char* name,
                                 QString (AppLocalizations::*member)(Args...) const)
{
    m.methods[name] = [member](const AppLocalizations& l) {
        return (l.*member)(sample<std::decay_t<Args>>()...);
    };
    m.invoke[name] = [member](const AppLocalizations& l, const QVariantList& values) {
        return callWith(l, member, values, std::index_sequence_for<Args...>{});
    };
}

} // namespace

const Members& members()
{
    static const Members m = [] {
        Members out;
#define QM_L10N_KEY(name) addKey(out, #name);
#define QM_L10N_PLAIN(name) addPlain(out, #name, &AppLocalizations::name);
#define QM_L10N_METHOD(name, types) addMethod(out, #name, &AppLocalizations::name);
#include "l10n/generated/app_localizations_members.inc"
#undef QM_L10N_KEY
#undef QM_L10N_PLAIN
#undef QM_L10N_METHOD
        return out;
    }();
    return m;
}

} // namespace qm::l10n_test
