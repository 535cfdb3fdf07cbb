#pragma once

// What the shell shows for an editor target: the editor screen of the targeted session, or the
// start view (the sources to open a folder from, and the drafts).

// A Qt header first: moc reads <concepts> only after one.
#include <QWidget>

#include "core/contracts/editor_sessions.h"
#include "providers/provider.h"
#include "ui/screens/editor/editor_screen.h"
#include "ui/screens/editor/editor_sidebar.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace qm {



// A sidebar in `context` with the explorer of `content`; its servers and GitHub tabs, new file and
// folder and its pinned folders act from `context`, for as long as it lives.
EditorSidebar* newEditorSidebar(providers::ProviderContainer& container, QWidget* context, EditorSidebar::Content content,
                                bool fullWidth);

class EditorSessionView : public QWidget {
    Q_OBJECT
public:
    // Without an id it follows the editor target of the navigation.
    explicit EditorSessionView(providers::ProviderContainer& container, std::optional<QString> editorSessionId = std::nullopt,
                               QWidget* parent = nullptr);

    EditorScreen* screen() const { return screen_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::optional<QString> targetId() const;
    void rebuild();
    QString shapeKey() const;

    providers::ProviderContainer& container_;
    std::optional<QString> fixedId_;
    bool followNav_;
    QVBoxLayout* layout_ = nullptr;
    QPointer<EditorScreen> screen_;
    QString shape_;
    std::vector<Subscription> subscriptions_;
    Subscription drafts_;
};

} // namespace qm
