#pragma once

// The data screen's pieces over a real vault file, the real database session manager and a real
// PostgreSQL or MariaDB server.

#include "db/db_session_impl.h"
#include "support/db_servers.h"
#include "support/vault_sessions.h"
#include "ui/app/boot.h"
#include "ui/app/test_engine.h"
#include "ui/kit/kit_fixture.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_text_field.h"
#include "ui/kit/qm_toasts.h"
#include "ui/state/providers.h"

#include <QTemporaryDir>

namespace qm::test {

class DataFixture : public KitTest {
protected:
    void startVault()
    {
        ASSERT_TRUE(dir.isValid());
        vault = openTestVault(dir.path());
        waitForTask(vault->create(QStringLiteral("correct horse battery staple")));
        manager = std::make_shared<DbManagerImpl>(&clientFor, DbTunnelOpener{});
        EngineServices bundle = test::programBundleWith(vault);
        bundle.databases = [held = manager](std::weak_ptr<SessionManager>) -> std::shared_ptr<DbManager> { return held; };
        // Composed as the program composes it: the Query tab writes in the code editor's view.
        std::vector<providers::Override> overrides{engineProvider.overrideWithValue(bundle)};
        for (providers::Override& added : programOverrides()) {
            overrides.push_back(std::move(added));
        }
        container = std::make_unique<providers::ProviderContainer>(std::move(overrides));
    }

    void startServer(DbEngine engine)
    {
        server = std::make_unique<DbServer>(engine);
        QString error;
        ASSERT_TRUE(server->start(error)) << error.toStdString();
    }

    void TearDown() override
    {
        QmToasts::dismiss();
        closeRoutes();
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (manager) {
            for (const auto& item : vault->allOf<DbConnectionItem>()) {
                waitForTask(manager->closeSession(item->id));
            }
            manager->dispose();
        }
        container.reset();
        KitTest::TearDown();
    }

    DbConnectionItem store(DbConnectionItem item)
    {
        waitForTask(vault->upsert(VaultItem(item)));
        return item;
    }

    // The first shown widget of that type and name. A rebuild started by an answer that arrives
    // while events are processed here shows its new widgets a pass or more later (each nested
    // layout queues the show of what was added to it), so a few passes are made before nothing.
    template <typename W = QWidget>
    W* find(const QString& name = QString()) const
    {
        for (int pass = 0; pass < 10; ++pass) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            const QList<W*> found = name.isEmpty() ? window->findChildren<W*>() : window->findChildren<W*>(name);
            for (W* widget : found) {
                if (widget->isVisible()) {
                    return widget;
                }
            }
        }
        return nullptr;
    }

    // Sets a field's text as typing would leave it.
    void type(const QString& field, const QString& text)
    {
        auto* input = find<QmTextField>(field);
        ASSERT_NE(input, nullptr) << field.toStdString();
        input->controller()->setText(text);
    }

    bool press(const QString& name)
    {
        auto* control = find<QmInteractive>(name);
        if (control == nullptr) {
            return false;
        }
        control->activate();
        QCoreApplication::processEvents();
        return true;
    }

    QTemporaryDir dir;
    std::shared_ptr<LocalVault> vault;
    std::shared_ptr<DbManagerImpl> manager;
    std::unique_ptr<providers::ProviderContainer> container;
    std::unique_ptr<DbServer> server;
};

} // namespace qm::test
