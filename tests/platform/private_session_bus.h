#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>

namespace qm::test {

// A throw-away D-Bus session bus (its own dbus-daemon) for the life of the object.
class PrivateSessionBus {
public:
    PrivateSessionBus()
    {
        daemon_.setProcessChannelMode(QProcess::SeparateChannels);
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (daemon_.waitForStarted(5000) && daemon_.waitForReadyRead(5000)) {
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        }
    }
    ~PrivateSessionBus()
    {
        for (const auto& name : names_) {
            QDBusConnection::disconnectFromBus(name);
        }
        daemon_.terminate();
        daemon_.waitForFinished(5000);
    }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool running() const { return !address_.isEmpty(); }

    // A new connection to the bus, under a name unique to this bus.
    QDBusConnection connect(const QString& name)
    {
        const QString unique = name + QLatin1Char('-') + QString::number(daemon_.processId());
        names_.append(unique);
        return QDBusConnection::connectToBus(address_, unique);
    }

private:
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

} // namespace qm::test
