/*
 * Looks up how often a password occurs in known breaches and, when the count is positive and the
 * asking widget is still visible, lets a dialog decide. Paths that end before the dialog answer
 * true, while a dialog closed without a choice answers false.
 */
#include "ui/screens/vault/breached_password_dialog.h"

#include "core/contracts/pwned_passwords.h"
#include "ui/state/providers.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_kit.h"

#include <QPointer>
#include <QVBoxLayout>

namespace qm {

// Takes the password by value, so the coroutine owns it throughout the lookup.
QCoro::Task<bool> confirmPasswordNotPwned(QWidget* context, providers::ProviderContainer& container, QString password)
{
    auto checker = container.read(pwnedPasswordCheckerProvider);
    if (!checker) {
        co_return true;
    }
    QPointer<QWidget> view(context);
    const std::optional<qint64> count = co_await checker->breachCount(password);
    // No value means the lookup failed and 0 means the password was not found; a count of 3 goes
    // on to the dialog. The widget is tested again because it may have been closed or hidden
    // during the wait.
    if (!count || *count <= 0 || !view || !view->isVisible()) {
        co_return true;
    }
    const qint64 times = *count;
    // Named before the wait: GCC 12 destroys a capturing lambda written inside co_await twice.
    const QmRouteBuilder builder = [view, times](QmRoute& route) {
            const auto& l10n = kitL10n(view);
            auto* content = new QWidget();
            content->setObjectName(QStringLiteral("pwned-password"));
            auto* column = new QVBoxLayout(content);
            column->setContentsMargins(24, 24, 24, 24);
            column->setSpacing(0);
            column->addWidget(new QmWrappedLabel(l10n.pwnedTitle(), [](const Qm& t) { return t.type.title(); }));
            column->addSpacing(12);
            column->addWidget(new QmWrappedLabel(l10n.pwnedBody(times), [](const Qm& t) { return t.type.body(); }));
            column->addSpacing(24);
            auto* footer = new QWidget();
            auto* buttons = new QmWrapLayout(footer, 8, Qt::AlignRight);
            auto* useAnyway = new QmButton(l10n.pwnedUseAnyway(), QmButtonVariant::ghost);
            useAnyway->setObjectName(QStringLiteral("pwned-use-anyway"));
            // The popped value becomes the result of the wait below.
            useAnyway->setOnPressed([r = &route] { r->pop(true); });
            auto* chooseOther = new QmButton(l10n.pwnedChooseOther(), QmButtonVariant::secondary);
            chooseOther->setObjectName(QStringLiteral("pwned-choose-other"));
            chooseOther->setAutofocus(true);
            chooseOther->setOnPressed([r = &route] { r->pop(false); });
            buttons->addWidget(useAnyway);
            buttons->addWidget(chooseOther);
            column->addWidget(footer);
            return content;
        };
    const QmDialogOptions options{.dismissible = true, .maxWidth = 460};
    auto dialog = showQmDialog<bool>(view, builder, options);
    const std::optional<bool> answer = co_await dialog;
    // The dialog can be dismissed, which leaves no value. That counts as false, so a password
    // known to be breached goes through only on an explicit choice.
    co_return answer.value_or(false);
}

} // namespace qm
