#include "ui/screens/editor/editor_screen_parts.h"

#include "core/contracts/editor_languages.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_route.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_text_field.h"
#include "ui/kit/qm_toasts.h"
#include "ui/screens/editor/editor_code_view.h"

#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace qm {

namespace {

// Go to line: one digits-only field; Enter closes with its text.
class GoToLineForm final : public QWidget {
public:
    explicit GoToLineForm(QWidget* parent) : QWidget(parent)
    {
        const AppLocalizations& l = kitL10n(parent);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(20, 20, 20, 20);
        layout->setSpacing(12);
        layout->addWidget(new QmWrappedLabel(l.editorGoToLine(), [](const Qm& t) { return t.type.title(); }, this));
        auto* field = new QmTextField(false, true, this);
        field->setObjectName(QStringLiteral("goto-line"));
        field->setHint(l.editorGoToLinePrompt());
        field->setFieldEnabled(true);
        field->setMaxLines(1);
        field->setKeyboardType(QmKeyboardType::number);
        field->setInputFormatters(digitsOnly());
        field->setOnSubmitted([this](const QString& text) { QmRoute::popFrom(this, std::any(text)); });
        field->editor()->setAccessibleName(l.editorGoToLinePrompt());
        layout->addWidget(field);
    }
};

} // namespace

bool editorLinkDown(const EditorSessionPtr& session)
{
    return session && session->link().value().state != LinkState::connected;
}

bool editorCanEdit(const EditorWorkspacePtr& workspace, const EditorSessionPtr& session)
{
    const EditorTabPtr tab = workspace->active();
    return tab && tab->document().readOnlyReason == ReadOnlyReason::none && !editorLinkDown(session);
}

QString editorReadOnlyText(const QWidget* context, ReadOnlyReason reason)
{
    const AppLocalizations& l = kitL10n(context);
    switch (reason) {
    case ReadOnlyReason::noPermission: return l.editorReadOnlyNoPermission();
    case ReadOnlyReason::latin1: return l.editorReadOnlyLatin1();
    case ReadOnlyReason::binary: return l.editorReadOnlyBinary();
    case ReadOnlyReason::tooLarge: return l.editorTooLarge();
    case ReadOnlyReason::none: break;
    }
    return QString();
}

ScintillaTextController* editorCodeOf(const EditorTabPtr& tab)
{
    return tab ? dynamic_cast<ScintillaTextController*>(tab->controller()) : nullptr;
}

EditorFind* editorFindOf(const EditorTabPtr& tab)
{
    return tab ? dynamic_cast<EditorFind*>(tab->findController()) : nullptr;
}

QCoro::Task<> editorGoToLine(QWidget* view, EditorTabPtr tab)
{
    QPointer<QWidget> self = view;
    QmRouteBuilder builder = [](QmRoute& route) -> QWidget* { return new GoToLineForm(&route); };
    QmDialogOptions options;
    options.maxWidth = 300;
    const std::optional<QString> typed = co_await showQmDialog<QString>(view, builder, options);
    bool ok = false;
    const qlonglong n = typed.value_or(QString()).trimmed().toLongLong(&ok);
    if (!ok || !self) {
        co_return;
    }
    if (ScintillaTextController* code = editorCodeOf(tab)) {
        const int line = int(std::clamp<qlonglong>(n - 1, 0, code->lineCount() - 1));
        code->putCursor(line, false);
    }
}

void editorReindent(QWidget* view, const EditorLanguages& languages, const EditorTabPtr& tab)
{
    const AppLocalizations& l = kitL10n(view);
    EditorTextController* controller = tab->controller();
    if (controller == nullptr) {
        return;
    }
    const QString old = controller->text();
    const QString next = languages.reindent(old, tab->languageId(), tab->document().indent);
    if (next == old) {
        QmToasts::show(view, l.editorReindentNoChange());
        return;
    }
    ScintillaTextController* code = editorCodeOf(tab);
    const int line = code != nullptr ? code->cursor().first : 0;
    controller->replaceAll(next);
    if (code != nullptr) {
        code->putCursor(line, true);
    }
    QmToasts::show(view, l.editorReindented());
}

} // namespace qm
