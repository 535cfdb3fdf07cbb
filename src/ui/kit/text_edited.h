#pragma once

#include <QObject>

#include <functional>

namespace qm {

class QmTextController;

// Calls `edited` each time the controller's text changes, while `context` lives; a moved caret
// or selection is no edit. An error about an input goes away once the input is edited.
void onTextEdited(QmTextController* controller, QObject* context, std::function<void()> edited);

} // namespace qm
