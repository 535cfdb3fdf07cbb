#pragma once

// A notification service of our own on a test bus, as a desktop would run one: it owns
// org.freedesktop.Notifications, records what it is asked to show and close, and sends the
// service's signals when the test says so.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <functional>

namespace qm::test {

class BusNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString app;
        uint replaces = 0;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };

    static inline const QString path = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString interface = QStringLiteral("org.freedesktop.Notifications");

    explicit BusNotificationService(QDBusConnection bus) : bus_(std::move(bus))
    {
        bus_.registerObject(path, this, QDBusConnection::ExportAllSlots);
        bus_.registerService(interface);
    }

    // Sends one of the service's signals from the service's own connection.
    void emitSignal(const QString& name, const QVariantList& arguments) { emitFrom(bus_, name, arguments); }

    // Sends a signal that looks like the service's from any connection.
    static void emitFrom(QDBusConnection& bus, const QString& name, const QVariantList& arguments)
    {
        auto message = QDBusMessage::createSignal(path, interface, name);
        message.setArguments(arguments);
        bus.send(message);
    }

    QStringList capabilities{QStringLiteral("body"), QStringLiteral("body-markup"), QStringLiteral("actions")};
    QList<Call> notified;
    QList<uint> closed;
    // Runs with the id Notify is about to return, before the reply goes out (a desktop whose
    // answer signal overtakes the reply).
    std::function<void(uint)> beforeReply;

public Q_SLOTS:
    QStringList GetCapabilities() { return capabilities; }
    uint Notify(const QString& app, uint replaces, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int)
    {
        notified.append(Call{app, replaces, summary, body, actions, hints});
        const uint id = replaces != 0 ? replaces : next_++;
        if (beforeReply) {
            beforeReply(id);
        }
        return id;
    }
    void CloseNotification(uint id) { closed.append(id); }

private:
    QDBusConnection bus_;
    uint next_ = 41;
};

} // namespace qm::test
