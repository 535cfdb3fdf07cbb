/*
 * Shows a wrapping row of store links and opens the one that is pressed. The constructor fills
 * entries_ and makes one button per entry in the same order, so retranslate can pair labels and
 * buttons by index. A press runs open(), which asks the entry for its address in the current
 * language and hands it to opener_. Labels are looked up again on every retranslate, which follows
 * a change of parent or language and each show.
 */
#include "ui/kit/store_links_row.h"

#include "core/store_links.h"
#include "ui/kit/open_url.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_kit.h"

#include <QEvent>

namespace qm {
namespace {

constexpr int kLinkSpacing = 12;

} // namespace

StoreLinksRow::StoreLinksRow(bool includeDeleteAccount, QWidget* parent)
    : QWidget(parent), opener_([](QUrl url) { return openStoreLink(std::move(url)); })
{
    setObjectName(QStringLiteral("store-links"));
    // Looks the catalogue up on each call and does not hold on to one, so a label follows
    // whichever catalogue applies to the row at that moment.
    const auto l10n = [this] { return &kitL10n(this); };
    entries_ = {
        {QStringLiteral("store-link-privacy"), [l10n] { return l10n()->storeLinkPrivacy(); }, &StoreLinks::privacy, {}},
        {QStringLiteral("store-link-terms"), [l10n] { return l10n()->storeLinkTerms(); }, &StoreLinks::terms, {}},
        // Without a mail program the contact page stands in.
        {QStringLiteral("store-link-support"), [l10n] { return l10n()->storeLinkSupport(); },
         [](const QString&) { return StoreLinks::supportMail(); }, &StoreLinks::contact},
    };
    if (includeDeleteAccount) {
        entries_.append({QStringLiteral("store-link-delete-account"), [l10n] { return l10n()->storeLinkDeleteAccount(); },
                         &StoreLinks::deleteAccount, {}});
    }

    auto* layout = new QmWrapLayout(this, kLinkSpacing, Qt::AlignLeft);
    layout->setContentsMargins(0, 0, 0, 0);
    for (const Link& entry : entries_) {
        auto* button = new QmLinkButton(entry.label(), this);
        button->setObjectName(entry.key);
        button->setMuted(true);
        // The handler holds its own copy of the entry and does not depend on entries_ or on the
        // loop variable.
        button->setOnPressed([this, entry] { open(entry); });
        layout->addWidget(button);
        links_.append(button);
    }
    retranslate();
}

QString StoreLinksRow::languageTag() const
{
    // Turns a locale name such as "de_AT" into the tag form "de-AT".
    return QString(kitL10n(this).localeName()).replace(QLatin1Char('_'), QLatin1Char('-'));
}

void StoreLinksRow::retranslate()
{
    for (int i = 0; i < links_.size(); ++i) {
        const QString label = entries_[i].label();
        links_[i]->setLabel(label);
        links_[i]->setAccessibleName(label);
    }
}

void StoreLinksRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}

void StoreLinksRow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The catalogue scope may have been installed above the row after it was made.
    retranslate();
}

QCoro::Task<> StoreLinksRow::open(Link link)
{
    // The tag and the opener are copied to locals before the first co_await, and the link arrives
    // by value. Nothing after the wait reads a member, so the row may be gone by then.
    const QString tag = languageTag();
    auto opener = opener_;
    const bool opened = co_await opener(link.address(tag));
    // The fallback is tried once, only when the first address did not open and the entry has one;
    // its own result is not looked at.
    if (!opened && link.fallback) {
        co_await opener(link.fallback(tag));
    }
}

} // namespace qm
