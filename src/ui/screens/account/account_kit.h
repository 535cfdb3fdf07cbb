#pragma once

// Small pieces the account screens share: their glyphs, a bordered box, and a call whose failure
// nobody shows.

#include "ui/kit/qm_icons.h"
#include "ui/kit/qm_interactive.h"
#include "ui/kit/ui_log.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <type_traits>

class QVBoxLayout;

namespace qm {

struct Qm;
struct QmTextStyle;
class QmTextController;
class QmTextField;

namespace AccountIcons {
QmIcon lockReset();
QmIcon cloudTick();
QmIcon cloudOff();
QmIcon sync();
QmIcon shield();
QmIcon shieldTick();
QmIcon tablet();
QmIcon phone();
QmIcon laptop();
QmIcon terminal();
// Assistants acting through the connector.
QmIcon robot();
QmIcon key();
QmIcon send();
QmIcon apple();
QmIcon person();
} // namespace AccountIcons

// A box with a rounded border in the line colour.
class AccountBox : public QWidget {
public:
    explicit AccountBox(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The masked master-password field of the account screens (reveal and paste buttons, password
// autofill); Enter runs `onSubmit`. Without a controller the field keeps its own text.
QmTextField* makePasswordField(QWidget* parent, const QString& key, QmTextController* controller, bool autofocus,
                               std::function<void()> onSubmit);
// A code field: monospaced, digits only, numeric keyboard, one-time-code autofill, paste button.
QmTextField* makeCodeField(QWidget* parent, const QString& key, const QString& label, QmTextController* controller,
                           bool autofocus, std::function<void()> onSubmit);
// Empties `holder`'s box layout (its widgets go once the running event is over) and gives it.
QVBoxLayout* clearedHolder(QWidget* holder);

// The small text style in the danger colour, for error lines.
QmTextStyle accountErrorStyle(const Qm& tokens);

// A row with a rule in the line colour along its bottom.
class AccountRuledRow : public QWidget {
public:
    explicit AccountRuledRow(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A ruled row that opens something: the whole row takes the tap, and lights up under the pointer
// and while pressed.
class AccountTappableRow : public QmInteractive {
public:
    explicit AccountTappableRow(QWidget* parent);

protected:
    void paintContent(QPainter& painter, const QmInteractionState& state) override;
};

// Runs `task` and drops its outcome and its failure: for calls whose outcome the screen does
// not show.
template <typename T>
QCoro::Task<> ignoreFailure(QCoro::Task<T> task)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
        } else {
            [[maybe_unused]] T value = co_await task;
        }
    } catch (...) {
        traceDropped("account_kit ignoreFailure");
    }
}

} // namespace qm
