#pragma once

// Answering the files pane's dialogs the way a user does: find the newest control of a name that
// is shown (a dialog on its way out still holds the same names), type into fields, press buttons.

#include "support/wait.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_route.h"
#include "ui/kit/qm_text_field.h"

#include <QLineEdit>
#include <QTest>
#include <QWidget>

namespace qm::test {

template <typename W = QWidget>
W* shownIn(QWidget* window, const QString& name)
{
    W* found = nullptr;
    waitUntil([&] {
        found = nullptr;
        for (W* w : window->findChildren<W*>(name)) {
            QmRoute* route = QmRoute::of(w);
            if (w->isVisible() && (route == nullptr || !route->isClosing())) {
                found = w;
            }
        }
        return found != nullptr;
    });
    return found;
}

// Replaces the field's text by typing.
inline void retype(QmTextField* field, const QString& text)
{
    auto* line = qobject_cast<QLineEdit*>(field->editor());
    line->selectAll();
    QTest::keyClick(line, Qt::Key_Backspace);
    QTest::keyClicks(line, text);
}

// Types into the named field of the open dialog, then presses its confirm button.
inline bool answerField(QWidget* window, const QString& field, const QString& text, const QString& ok)
{
    auto* f = shownIn<QmTextField>(window, field);
    if (f == nullptr) {
        return false;
    }
    retype(f, text);
    auto* button = shownIn<QmButton>(window, ok);
    if (button == nullptr) {
        return false;
    }
    button->activate();
    return true;
}

inline bool press(QWidget* window, const QString& button)
{
    auto* b = shownIn<QmInteractive>(window, button);
    if (b == nullptr) {
        return false;
    }
    b->activate();
    return true;
}

} // namespace qm::test
