/*
 * Edits one snippet, or a new one when there is no initial item. Text controllers hold the name,
 * the script and the tag being typed, while the tags already added live in a list that rebuildTags
 * turns into chips. Every change to that list goes through submitTag or removeTag, which mark the
 * editor as touched and redraw the row. Saving checks the required fields, collects the input with
 * current() and hands the result to the base class's store. Running ignores the input and sends
 * the stored item.
 */
#include "ui/screens/parc/snippet_editor.h"

#include "l10n/generated/app_localizations.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_icons.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_text_field.h"

#include <QPointer>
#include <QVBoxLayout>

namespace qm {

QmIcon playIcon()
{
    static const QmIcon icon = QmIcon::stroked(QStringLiteral("M7 5l12 7l-12 7z"));
    return icon;
}

SnippetEditor::SnippetEditor(std::optional<SnippetItem> initial, std::function<QString()> newId, SaveAction onSave,
                             ItemAction onDelete, QWidget* parent)
    : ParcItemEditor(QStringLiteral("snippet-editor-"), std::move(initial), std::move(onSave), std::move(onDelete), parent),
      newId_(std::move(newId))
{
    // The controllers and the tag list are filled before assemble(), because buildBody connects
    // its fields to them and draws the chips.
    labelText_ = new QmTextController(initial_ ? initial_->label : QString(), this);
    scriptText_ = new QmTextController(initial_ ? initial_->script : QString(), this);
    tagText_ = new QmTextController(QString(), this);
    tags_ = initial_ ? initial_->tags : QStringList();
    assemble();
}

SnippetEditor::~SnippetEditor() = default;

QString SnippetEditor::editorTitle() const
{
    // The stored name, so the title does not change while the user types.
    return initial_ ? initial_->label : kitL10n(this).actionNewSnippet();
}

QList<QWidget*> SnippetEditor::headerActions()
{
    // A new snippet has no stored version to run.
    if (!initial_) {
        return {};
    }
    auto* run = new QmButton(kitL10n(this).actionRun(), QmButtonVariant::primary);
    run->setObjectName(QStringLiteral("snippet-run"));
    run->setIcon(playIcon());
    run->setSmall(!qm(this).touch());
    // The button lives in this editor's header, so it cannot outlive it.
    run->setOnPressed([this] {
        // initial_ is read at the time of the press, not when the button is made, and is tested
        // because dereferencing an empty optional is undefined.
        if (initial_) {
            Q_EMIT runRequested(*initial_);
        }
    });
    return {run};
}

QWidget* SnippetEditor::buildBody()
{
    const AppLocalizations& l10n = kitL10n(this);
    const auto dirty = touchOnChange();
    QVBoxLayout* column = nullptr;
    QWidget* body = newBody(column);
    label_ = newNameField(QStringLiteral("snippet-name"), labelText_, labelError_, body);
    column->addWidget(label_);
    script_ = new QmTextField(true, false, body);
    script_->setObjectName(QStringLiteral("snippet-script"));
    script_->setController(scriptText_);
    script_->setLabel(l10n.snippetScript());
    script_->setAccessibleName(l10n.snippetScript());
    script_->setMinLines(5);
    script_->setMaxLines(10);
    // The message is kept in a member, so a body built after a failed check still shows it.
    script_->setError(scriptError_);
    script_->setOnChanged(dirty);
    column->addWidget(script_);
    column->addWidget(new QmSectionTitle(l10n.fieldTags(), false, nullptr, body));
    tagRow_ = new QWidget(body);
    new QmWrapLayout(tagRow_, 4, Qt::AlignLeft | Qt::AlignVCenter);
    column->addWidget(tagRow_);
    // The input belongs to the tag row it was made for. Forgetting it makes rebuildTags create one
    // in the new row instead of reusing that of an earlier body.
    tagInput_ = nullptr;
    rebuildTags();
    column->addStretch(1);
    return body;
}

// Empties the row and fills it again in the order of tags_, with the input last. It can run from
// inside a chip's or the input's own callback, which decides how the old widgets are treated.
void SnippetEditor::rebuildTags()
{
    const AppLocalizations& l10n = kitL10n(this);
    QPointer<SnippetEditor> self(this);
    QLayout* flow = tagRow_->layout();
    while (flow->count() > 0) {
        QLayoutItem* item = flow->takeAt(0);
        // The chip whose press led here may still be running its callback, so chips are deleted
        // later. The input is kept, and with it its focus.
        if (item->widget() && item->widget() != tagInput_) {
            item->widget()->deleteLater();
        }
        // Frees the layout's entry only, not the widget in it.
        delete item;
    }
    for (const QString& tag : tags_) {
        // The tag is captured by value because the loop variable is gone by the time the chip is
        // pressed.
        auto* chip = new QmTag(tag, [self, tag] {
            if (self) {
                self->removeTag(tag);
            }
        }, tagRow_);
        chip->setObjectName(QStringLiteral("snippet-tag-") + tag);
        flow->addWidget(chip);
    }
    if (tagInput_ == nullptr) {
        tagInput_ = new QmTextField(false, false, tagRow_);
        tagInput_->setObjectName(QStringLiteral("snippet-tag-input"));
        tagInput_->setController(tagText_);
        tagInput_->setHint(l10n.actionAddTag());
        tagInput_->setAccessibleName(l10n.actionAddTag());
        tagInput_->setSmall(true);
        tagInput_->setFixedWidth(140);
        tagInput_->setOnSubmitted([self](const QString&) {
            if (self) {
                self->submitTag();
            }
        });
    }
    flow->addWidget(tagInput_);
}

void SnippetEditor::submitTag()
{
    const QString tag = tagText_->text().trimmed().toLower();
    // A refused tag stays in the input, where it can be corrected. " Deploy " becomes "deploy"
    // before the comparison.
    if (tag.isEmpty() || tags_.contains(tag)) {
        return;
    }
    tags_.append(tag);
    tagText_->setText(QString());
    touch();
    rebuildTags();
}

void SnippetEditor::removeTag(const QString& tag)
{
    tags_.removeAll(tag);
    touch();
    rebuildTags();
}

SnippetItem SnippetEditor::current()
{
    SnippetItem snippet;
    // A stored snippet keeps its id, so saving replaces it. For a new one each call asks newId_
    // again, so newId_ must be callable and one save should call this once.
    snippet.id = initial_ ? initial_->id : newId_();
    snippet.updatedAt = nowUtc();
    snippet.label = labelText_->text().trimmed();
    // The script is kept exactly as typed, with its leading and trailing whitespace; only the name
    // is trimmed.
    snippet.script = scriptText_->text();
    snippet.tags = tags_;
    return snippet;
}

QCoro::Task<> SnippetEditor::saveNow()
{
    // A second request while a save is running does nothing.
    if (saving_) {
        co_return;
    }
    const QString required = kitL10n(this).requiredField();
    // Both fields are checked before returning, so both messages appear together. A text of only
    // spaces or line breaks counts as empty, and a corrected field has its message cleared.
    labelError_ = labelText_->text().trimmed().isEmpty() ? required : QString();
    scriptError_ = scriptText_->text().trimmed().isEmpty() ? required : QString();
    label_->setError(labelError_);
    script_->setError(scriptError_);
    if (!labelError_.isEmpty() || !scriptError_.isEmpty()) {
        co_return;
    }
    // Collected only once the check has passed, so a refused save does not use up a new id.
    SnippetItem snippet = current();
    co_await store(std::move(snippet));
}

} // namespace qm
