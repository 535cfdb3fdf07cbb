#pragma once

// The about block: the version line, a button to check for updates, and the result of a check
// started here.

#include <QWidget>

#include "providers/provider.h"

namespace qm {

class QmButton;
class QmWrappedLabel;

class AboutVersion : public QWidget {
    Q_OBJECT
public:
    explicit AboutVersion(providers::ProviderContainer& container, QWidget* parent = nullptr);

private:
    void refresh();

    providers::ProviderContainer& container_;
    QmButton* check_ = nullptr;
    QWidget* resultRow_ = nullptr;
    QmWrappedLabel* result_ = nullptr;
    QmWrappedLabel* strong_ = nullptr;
    QmButton* download_ = nullptr;
    bool checkedHere_ = false;
    bool runningHere_ = false;
    Subscription watch_;
};

} // namespace qm
