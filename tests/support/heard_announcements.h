#pragma once

// What the kit reads out to assistive technology while a test runs (offscreen no bridge runs, so
// the kit's own events are watched where it sends them), with where the keyboard was at that
// moment: a message is heard only when it comes after the focus has settled.

#include "ui/kit/qm_accessible.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace qm::test {

struct HeardAnnouncement {
    QString name;
    QAccessible::Role role = QAccessible::NoRole;
    QPointer<QWidget> focus;  // the focused widget as it was announced
    qint64 atMs = 0;
};

// Records the announcements (an alert shown: its showing event) from construction to destruction;
// one at a time.
class HeardAnnouncements {
public:
    HeardAnnouncements()
    {
        current() = this;
        clock_.start();
        lastFocusMs_ = 0;
        focusWatch_ = QObject::connect(qApp, &QApplication::focusChanged, qApp, [] {
            if (current() != nullptr) {
                current()->lastFocusMs_ = current()->clock_.elapsed();
            }
        });
        setAccessibleEventWatcher(&HeardAnnouncements::record);
    }
    ~HeardAnnouncements()
    {
        setAccessibleEventWatcher(nullptr);
        QObject::disconnect(focusWatch_);
        current() = nullptr;
    }
    HeardAnnouncements(const HeardAnnouncements&) = delete;
    HeardAnnouncements& operator=(const HeardAnnouncements&) = delete;

    const std::vector<HeardAnnouncement>& all() const { return heard_; }
    std::vector<HeardAnnouncement> named(const QString& name) const
    {
        std::vector<HeardAnnouncement> out;
        std::copy_if(heard_.begin(), heard_.end(), std::back_inserter(out),
                     [&](const HeardAnnouncement& h) { return h.name == name; });
        return out;
    }
    // When the focus last moved, on the same clock as `atMs`.
    qint64 lastFocusMs() const { return lastFocusMs_; }
    void clear() { heard_.clear(); }

private:
    static HeardAnnouncements*& current()
    {
        static HeardAnnouncements* c = nullptr;
        return c;
    }
    static void record(QAccessibleEvent* event)
    {
        HeardAnnouncements* self = current();
        if (self == nullptr || event->type() != QAccessible::ObjectShow) {
            return;
        }
        QAccessibleInterface* iface = event->accessibleInterface();
        self->heard_.push_back({iface != nullptr ? iface->text(QAccessible::Name) : QString(),
                                iface != nullptr ? iface->role() : QAccessible::NoRole, QApplication::focusWidget(),
                                self->clock_.elapsed()});
    }

    std::vector<HeardAnnouncement> heard_;
    QElapsedTimer clock_;
    qint64 lastFocusMs_ = 0;
    QMetaObject::Connection focusWatch_;
};

} // namespace qm::test
