#pragma once

// The editor of one snippet: name, script and tags; "Run" sends the stored version.

#include "core/contracts/vault_items.h"
#include "ui/screens/parc/parc_item_editor.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace qm {

class QmIcon;
class QmTextController;
class QmTextField;

// The run glyph of snippets.
QmIcon playIcon();

class SnippetEditor : public ParcItemEditor<SnippetItem> {
    Q_OBJECT
public:
    SnippetEditor(std::optional<SnippetItem> initial, std::function<QString()> newId, SaveAction onSave,
                  ItemAction onDelete, QWidget* parent = nullptr);
    ~SnippetEditor() override;

    QmTextField* labelField() const { return label_; }
    QmTextField* scriptField() const { return script_; }
    QmTextField* tagField() const { return tagInput_; }
    QStringList tags() const { return tags_; }
    // Adds the typed tag (trimmed, lower-cased) unless it is empty or already there.
    void submitTag();
    void removeTag(const QString& tag);
    // The snippet the editor's input describes.
    SnippetItem current();
    QCoro::Task<> saveNow() override;

Q_SIGNALS:
    // "Run" on the stored snippet (not the unsaved edits).
    void runRequested(const SnippetItem& snippet);

protected:
    QString editorTitle() const override;
    QWidget* buildBody() override;
    QList<QWidget*> headerActions() override;

private:
    void rebuildTags();

    std::function<QString()> newId_;
    QmTextController* labelText_ = nullptr;
    QmTextController* scriptText_ = nullptr;
    QmTextController* tagText_ = nullptr;
    QStringList tags_;
    QString labelError_;
    QString scriptError_;
    QmTextField* label_ = nullptr;
    QmTextField* script_ = nullptr;
    QmTextField* tagInput_ = nullptr;
    QWidget* tagRow_ = nullptr;
};

} // namespace qm
