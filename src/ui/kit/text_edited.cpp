/*
 * Filters a controller's change signal down to real text changes by comparing with the text last
 * seen.
 */
#include "ui/kit/text_edited.h"

#include "ui/kit/qm_text_field.h"

namespace qm {

void onTextEdited(QmTextController* controller, QObject* context, std::function<void()> edited)
{
    QObject::connect(controller, &QmTextController::changed, context,
                     [controller, edited = std::move(edited), last = controller->text()]() mutable {
                         if (controller->text() == last) {
                             return;
                         }
                         // Stored before the call, so a signal raised inside `edited` compares
                         // with the new text.
                         last = controller->text();
                         edited();
                     });
}

} // namespace qm
