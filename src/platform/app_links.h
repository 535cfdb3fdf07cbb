#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QUrl>

#include <optional>

namespace qm {

// Deep links handed to the program by the operating system: the one it was started with, and
// every later one (a second start of the program passes its link to the running one).
class AppLinks : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The link that started the program, or none.
    virtual QCoro::Task<std::optional<QUrl>> initialLink() = 0;

Q_SIGNALS:
    void linkReceived(const QUrl& link);
};

// Links of tests: `initial` answers `initialLink`; `receive` sends a later link.
class FakeAppLinks : public AppLinks {
    Q_OBJECT
public:
    using AppLinks::AppLinks;

    QCoro::Task<std::optional<QUrl>> initialLink() override;
    void receive(const QUrl& link) { Q_EMIT linkReceived(link); }

    std::optional<QUrl> initial;
};

} // namespace qm
