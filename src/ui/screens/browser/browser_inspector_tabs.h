#pragma once

// The element details' tabs besides the rules: computed styles, CSS variables, the box model,
// flex and grid layout, fonts, animations, accessibility facts and event listeners. Every view
// follows the page inspector's `details` itself, so what it holds (a filter text, the page's
// variables or fonts) survives a new selection while its tab stays open.

#include <QWidget>

#include "core/observable.h"
#include "ui/screens/browser/browser_devtools_logic.h"
#include "web/inspector_records.h"
#include "web/web_page.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace qm {

class QmElidedLabel;
class QmIconButton;
class QmTextController;
class QmTextField;
namespace devview {
class RowList;
}
template <typename T>
class QmSegmented;

// A details tab: keeps the latest details of its page's inspector and redraws on each change.
class DetailsTabView : public QWidget {
    Q_OBJECT
public:
    DetailsTabView(std::optional<ElementDetails> details, WebPagePtr page, QWidget* parent = nullptr);
    ~DetailsTabView() override;

    const std::optional<ElementDetails>& details() const { return details_; }
    WebInspector& inspector() const { return page_->inspector(); }
    const WebPagePtr& page() const { return page_; }

protected:
    // Starts following the inspector; call once the view is built.
    void follow();
    // Follows and draws the current details.
    void start();
    virtual void detailsChanged() = 0;

    WebPagePtr page_;
    QVBoxLayout* root_ = nullptr;
    std::optional<ElementDetails> details_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

private:
    Subscription watch_;
};

class ComputedView : public DetailsTabView {
    Q_OBJECT
public:
    ComputedView(std::optional<ElementDetails> details, WebPagePtr page, QWidget* parent = nullptr);

    const QList<std::pair<QString, QString>>& shown() const { return shown_; }
    QmTextController* filterText() const { return filter_; }
    devview::RowList* list() const { return list_; }
    QmElidedLabel* countLabel() const { return count_; }
    // Copies a shown line as a tap on it does.
    void copyRow(int row);

protected:
    void detailsChanged() override;

private:
    QmTextController* filter_ = nullptr;
    QmElidedLabel* count_ = nullptr;
    devview::RowList* list_ = nullptr;
    QWidget* empty_ = nullptr;
    QList<std::pair<QString, QString>> shown_;
};

class VariablesView : public DetailsTabView {
    Q_OBJECT
public:
    VariablesView(std::optional<ElementDetails> details, WebPagePtr page, QWidget* parent = nullptr);

    bool pageMode() const { return pageMode_; }
    void setPageMode(bool on);
    const std::optional<std::vector<CssVariable>>& allVariables() const { return all_; }
    std::vector<CssVariable> shown() const;
    QmTextController* filterText() const { return filter_; }
    QmSegmented<bool>* modes() const { return modes_; }

    QCoro::Task<> loadAll();
    QCoro::Task<> edit(CssVariable variable);
    QCoro::Task<> add();

protected:
    void detailsChanged() override;

private:
    void rebuildList();
    // None: the document element.
    std::optional<QString> target() const;

    bool pageMode_ = false;
    std::optional<std::vector<CssVariable>> all_;
    QmTextController* filter_ = nullptr;
    QmSegmented<bool>* modes_ = nullptr;
    QVBoxLayout* listHolder_ = nullptr;
};

class BoxView : public DetailsTabView {
    Q_OBJECT
public:
    BoxView(std::optional<ElementDetails> details, WebPagePtr page, QWidget* parent = nullptr);

    // Opens the value dialog for `property` starting from `number`, then writes the answer.
    QCoro::Task<> edit(QString property, double number);

protected:
    void detailsChanged() override;

};

class LayoutView : public DetailsTabView {
    Q_OBJECT
public:
    LayoutView(std::optional<ElementDetails> details, WebPagePtr page, QWidget* parent = nullptr);
    ~LayoutView() override;

protected:
    void detailsChanged() override;

private:
    Subscription overlayWatch_;
};

// One editable layout property: its name, a select of the offered values and an edit button.
class PropSelect : public QWidget {
    Q_OBJECT
public:
    PropSelect(const QString& name, const QString& current, const QStringList& values, QWidget* parent = nullptr);

    const QStringList& entries() const { return entries_; }
    const QString& current() const { return current_; }
    // The edit button's dialog; the entered value is chosen.
    QCoro::Task<> editValue();
    void choose(const QString& value);

Q_SIGNALS:
    void valueChosen(const QString& value);

private:
    QString name_;
    QString current_;
    QStringList entries_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

public:
    ~PropSelect() override { *alive_ = false; }
};

class FontsView : public DetailsTabView {
    Q_OBJECT
public:
    FontsView(std::optional<ElementDetails> details, WebPagePtr page, QWidget* parent = nullptr);

    QCoro::Task<> load();
    const std::optional<std::vector<FontInfo>>& fonts() const { return fonts_; }

protected:
    void detailsChanged() override;

private:
    std::optional<std::vector<FontInfo>> fonts_;
};

class AnimationsView : public DetailsTabView {
    Q_OBJECT
public:
    AnimationsView(std::optional<ElementDetails> details, WebPagePtr page, QWidget* parent = nullptr);

    QCoro::Task<> load();
    // Sends `action` to the animation at `index` (all of them without one), then fetches again.
    QCoro::Task<> control(QString action, std::optional<int> index = std::nullopt, std::optional<double> value = std::nullopt,
                          std::optional<QString> name = std::nullopt);
    void chooseSpeed(double speed);
    double speed() const { return speed_; }
    const std::optional<std::vector<PageAnimation>>& animations() const { return animations_; }

protected:
    void detailsChanged() override {}

private:
    void rebuildList();

    std::optional<std::vector<PageAnimation>> animations_;
    double speed_ = 1.0;
    QmSegmented<double>* speeds_ = nullptr;
    QVBoxLayout* listHolder_ = nullptr;
};

class A11yView : public DetailsTabView {
    Q_OBJECT
public:
    A11yView(std::optional<ElementDetails> details, WebPagePtr page, QWidget* parent = nullptr);

protected:
    void detailsChanged() override;

};

class ListenersView : public DetailsTabView {
    Q_OBJECT
public:
    ListenersView(std::optional<ElementDetails> details, WebPagePtr page, QWidget* parent = nullptr);

protected:
    void detailsChanged() override;

};

} // namespace qm
