#pragma once

// Two small controls of the shell placed by other screens: a badge with an icon and a count
// (sessions open on a host, or on another device), and the search-look button that opens the
// command palette.

#include <QPoint>
#include <QString>

#include "ui/kit/qm_icons.h"
#include "ui/kit/qm_interactive.h"
#include "providers/provider.h"

#include <optional>

namespace qm {

class QmKeyHint;

class SessionMarker : public QmInteractive {
    Q_OBJECT
public:
    // `compact` keeps the desktop size on touch density (host rows).
    SessionMarker(QmIcon icon, int count, const QString& tooltip, bool compact, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    bool large() const;
    // The corner the tap reports: the zero point while the badge has no size yet.
    QPoint anchor() const;

Q_SIGNALS:
    // `at` is the badge's bottom-left corner in window coordinates, to open a menu under it.
    void tapped(QPoint at);

protected:
    void paintContent(QPainter& painter, const QmInteractionState& state) override;

private:
    QmIcon icon_;
    int count_;
    bool compact_;
};

class CommandField : public QmInteractive {
    Q_OBJECT
public:
    // `commandForm`: the top bar's form; otherwise the phone session list's host filter.
    CommandField(providers::ProviderContainer& ref, bool commandForm, QWidget* parent = nullptr);

    QString placeholder() const;
    // The key hint, or none at touch density.
    std::optional<QString> keyHint() const;
    QSize sizeHint() const override;

    QmKeyHint* hintView() const { return hint_; }

protected:
    void paintContent(QPainter& painter, const QmInteractionState& state) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeHint();

    providers::ProviderContainer& ref_;
    bool commandForm_;
    QmKeyHint* hint_ = nullptr;
    QString hintText_;
};

} // namespace qm
