#pragma once

// The editor screen's tab strip with the tools above the code, and the status bar below it.

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include "ui/screens/editor/editor_screen_parts.h"

#include <map>

class QHBoxLayout;

namespace qm {

class EditorRunPanel;
class EditorSaving;

class EditorHeader final : public QObject {
    Q_OBJECT
public:
    // The tools save through `saving` and run through `run`.
    EditorHeader(EditorScreenParts parts, EditorSaving& saving, EditorRunPanel& run, QObject* parent);

    // The strip and the tools; `treeShown` marks the explorer's toggle, `themeId` the theme menu.
    QWidget* build(QWidget* parent, bool treeShown, const QString& themeId);
    // The status bar of `tab`, under its code.
    QWidget* buildStatusBar(QWidget* parent, const EditorTabPtr& tab);
    // Forgets what the last build made: the screen builds again.
    void clear();
    // The chips, the tools' tips and presses and the status bar, after the workspace as it is now.
    void refresh();
    QCoro::Task<> pickLanguage(EditorTabPtr tab, QPoint at);

Q_SIGNALS:
    void backPressed();
    void treeTogglePressed();
    void closeTabPressed(EditorTabPtr tab);
    void themePicked(const QString& id);

private:
    void fillTabs();
    QCoro::Task<> pickTheme(QPoint at, QString current);

    EditorScreenParts parts_;
    EditorSaving& saving_;
    EditorRunPanel& run_;
    QHBoxLayout* tabStrip_ = nullptr;
    // What the tab chips were last made from.
    QString chipsKey_;
    std::map<QString, QPointer<QWidget>> controls_;
    // The tab the tools were last refreshed for: they act on it.
    std::weak_ptr<EditorTab> shownTab_;
    QPointer<QWidget> statusBar_;
};

} // namespace qm
