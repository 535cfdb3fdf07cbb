#pragma once

// What pushes the user to turn on two-factor sign-in from outside the account section: the shared
// flag, the banner of the application shell, the note that features needing it show, and the
// routine both run.

#include <QWidget>

#include "providers/provider.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace qm {

class QmButton;
class QmClampedLabel;

// Whether the account's two-factor sign-in is on; none without the two-factor actions, when not
// signed in, or when the check failed.
extern const providers::FutureProvider<std::optional<bool>> totpEnabledProvider;

// Opens the enrolment and refreshes the flag whatever its result; true once it was turned on.
QCoro::Task<bool> enableSecondFactor(QWidget* context, providers::ProviderContainer& container);

// Shown only while the flag is exactly false and Later was not chosen during this run.
class SecondFactorBanner : public QWidget {
public:
    explicit SecondFactorBanner(providers::ProviderContainer& container, QWidget* parent = nullptr);
    ~SecondFactorBanner() override;

    static constexpr int kOneRowWidth = 560;
    // Later lasts until the program ends.
    static bool laterChosen();
    static void resetLaterForTests();

    bool isTwoRows() const { return twoRows_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void place(int width);

    providers::ProviderContainer& container_;
    Subscription subscription_;
    bool twoRows_ = false;
    QWidget* icon_ = nullptr;
    QmClampedLabel* text_ = nullptr;
    QmButton* later_ = nullptr;
    QmButton* enable_ = nullptr;
};

// The reason a feature needs two-factor sign-in and a button that turns it on.
class SecondFactorRequiredNote : public QWidget {
public:
    SecondFactorRequiredNote(providers::ProviderContainer& container, const QString& reason, QWidget* parent = nullptr);
};

} // namespace qm
