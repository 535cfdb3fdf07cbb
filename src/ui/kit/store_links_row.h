#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

namespace qm {

class QmLinkButton;

// The row of policy and support links of the welcome, sign-in, onboarding, account and settings
// screens: privacy, terms of use, support and, in the settings, account deletion. The pages are
// in the language of the row's catalogue.
class StoreLinksRow : public QWidget {
    Q_OBJECT
public:
    using Opener = std::function<QCoro::Task<bool>(QUrl)>;

    explicit StoreLinksRow(bool includeDeleteAccount, QWidget* parent = nullptr);

    // The row's opener: `openStoreLink` unless a test gives another.
    void setOpener(Opener opener) { opener_ = std::move(opener); }
    QList<QmLinkButton*> links() const { return links_; }

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Link {
        QString key;
        std::function<QString()> label;
        std::function<QUrl(const QString& languageTag)> address;
        std::function<QUrl(const QString& languageTag)> fallback;
    };

    void retranslate();
    QString languageTag() const;
    QCoro::Task<> open(Link link);

    QList<Link> entries_;
    QList<QmLinkButton*> links_;
    Opener opener_;
};

} // namespace qm
