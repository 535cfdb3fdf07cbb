/*
 * Builds the setting that tests of the host library's views run in: SetUp opens a vault on disk,
 * then hands it to a provider container, and both the widgets and the test's own checks read that
 * one vault. The store helpers fill it, openEditor and openSection put one view into the window,
 * and press and typeInto drive that view with real input events. Callbacks of the editor write
 * what they were given into saved, removed and connected, so a test can compare the request with
 * what the vault holds. TearDown goes in the opposite direction, widgets first and the container
 * after them.
 */
#pragma once

// A shown window with a provider container over a real vault file in a temporary folder.

#include "platform/fake_secure_storage.h"
#include "platform/local_authentication.h"
#include "ui/state/providers.h"
#include "ui/app/test_engine.h"
#include "ui/screens/parc/host_editor.h"
#include "ui/screens/parc/hosts_section.h"
#include "ui/screens/parc/inspector_host.h"
#include "ui/screens/parc/parc_screen.h"
#include "ui/kit/kit_fixture.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_text_field.h"
#include "vault/local_vault.h"

#include <QScrollArea>
#include <QTemporaryDir>

namespace qm::test {

// The navigation's current session (kept apart: the navigation header clashes with the shell fakes).
std::optional<QString> activeSessionIdOf(providers::ProviderContainer& container);

class ParcVaultTest : public KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        // A fatal failure here ends SetUp, and GoogleTest then skips the test body but still runs
        // TearDown, which therefore has to cope with a container and views that were not made.
        ASSERT_TRUE(dir.isValid());
        // Secure storage and local authentication are fakes, so no system prompt can appear; the
        // file store is real and writes under dir.
        vault = std::make_shared<LocalVault>(
            QStringLiteral("test-box"),
            std::make_shared<SecureQuickUnlockStore>(std::make_shared<FakeSecureStorage>(),
                                                     std::make_shared<FakeLocalAuthentication>()),
            QStringLiteral("Unlock"), std::make_shared<FileVaultStore>(dir.path()));
        waitForTask(vault->init());
        waitForTask(vault->create(QStringLiteral("correct horse battery staple")));
        makeContainer(bundleWith(vault));
    }
    void TearDown() override
    {
        QmToasts::dismiss();
        for (QmRoute* route : routes()) {
            route->pop();
        }
        // Deferred deletes are not delivered by a plain processEvents call, so they are sent by
        // hand before the container the widgets refer to goes away.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Both are QPointers, which turn null when the widget dies elsewhere, so a view already
        // gone is not deleted twice.
        delete section;
        delete editor;
        panel.clear();
        container.reset();
        KitTest::TearDown();
    }

    // Called from SetUp rather than a constructor, so a derived fixture's override is reached and
    // can add providers of its own.
    virtual void makeContainer(EngineServices services)
    {
        container = std::make_unique<providers::ProviderContainer>(
            std::vector<providers::Override>{engineProvider.overrideWithValue(services)});
    }

    HostItem storeHost(const QString& label, const QString& address, int port = 22,
                       std::function<void(HostItem&)> more = {})
    {
        HostItem host;
        host.id = vault->newId();
        host.label = label;
        host.address = address;
        host.port = port;
        // Runs after the plain fields are set and before the upsert, so it can replace any of them
        // and its changes are stored too.
        if (more) {
            more(host);
        }
        waitForTask(vault->upsert(VaultItem(host)));
        // Read back from the vault, so the test compares with the stored item and not with the
        // local draft.
        return *vault->byId<HostItem>(host.id);
    }
    GroupItem storeGroup(const QString& label, std::optional<GroupColor> color = std::nullopt)
    {
        GroupItem group;
        group.id = vault->newId();
        group.label = label;
        group.color = color;
        waitForTask(vault->upsert(VaultItem(group)));
        return group;
    }
    std::vector<HostItem> hosts() const
    {
        std::vector<HostItem> out;
        for (const auto& h : vault->allOf<HostItem>()) {
            out.push_back(*h);
        }
        return out;
    }

    // A host editor in the window, with recording callbacks that store through the vault.
    HostEditor* openEditor(std::optional<HostItem> host, bool isNew = false)
    {
        HostEditor::Callbacks callbacks;
        callbacks.save = [this](HostItem h, std::optional<HostItem> editedFrom) -> QCoro::Task<> {
            // Recorded before the vault is asked, so the request is kept even when storing fails.
            saved.push_back(h);
            std::optional<VaultItem> from;
            if (editedFrom) {
                from = VaultItem(*editedFrom);
            }
            QCoro::Task<EditSaveResult> storing = vault->saveEdit(VaultItem(h), from);
            co_await storing;
        };
        callbacks.remove = [this](HostItem h) -> QCoro::Task<> {
            removed.push_back(h.id);
            QCoro::Task<> removing = vault->remove(h.id);
            co_await removing;
        };
        callbacks.connect = [this](HostItem h) -> QCoro::Task<> {
            connected.push_back(h.id);
            co_return;
        };
        editor = new HostEditor(*container, std::move(host), isNew, std::move(callbacks), window.get());
        QObject::connect(editor, &HostEditor::closed, editor, [this] { ++closed; });
        editor->setGeometry(0, 0, 520, window->height());
        editor->show();
        QCoreApplication::processEvents();
        return editor;
    }
    // Types into a field's editor as the user would.
    void typeInto(QmTextField* field, const QString& text)
    {
        field->focusEditor();
        QTest::keyClicks(field->editor(), text);
    }
    void clearField(QmTextField* field)
    {
        field->focusEditor();
        QTest::keyClick(field->editor(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field->editor(), Qt::Key_Delete);
    }
    // Lets pending layouts run, so that a control just built has its place before a click.
    static void settle()
    {
        // Handling the first round may post further layout requests, for instance from nested
        // layouts, hence the second round after the event pass.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    void press(const QWidget* w, QPoint local = {6, 6})
    {
        settle();
        // Scrolled into view first, as the user would.
        for (QWidget* up = w->parentWidget(); up != nullptr; up = up->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(up)) {
                area->ensureWidgetVisible(const_cast<QWidget*>(w));
                settle();
                break;
            }
        }
        clickOn(w, local);
        settle();
    }
    void saveEditor() { press(editor->footer()->saveButton()); }

    // The section as the library screen lays it out: the whole width while the inline panel at the
    // right is empty, the rest beside it while it shows a view (wide windows only).
    HostsSection* openSection(WidthClass width, QSize size)
    {
        window->resize(size);
        inspector = std::make_shared<InspectorHost>(width, [this](QWidget* view) {
            if (panel) {
                // Not deleted on the spot, because the request to replace the old view may come
                // from one of its own handlers.
                panel->deleteLater();
            }
            panel = view;
            if (view != nullptr) {
                view->setParent(window.get());
                view->setGeometry(size_.width() - ParcScreen::panelWidth, 0, ParcScreen::panelWidth, size_.height());
                view->show();
            }
            placeSection();
        });
        // The lambda above reads this when it runs, not when it is created, so setting it here is
        // early enough.
        size_ = size;
        section = new HostsSection(*container, inspector, width, window.get());
        placeSection();
        section->show();
        QCoreApplication::processEvents();
        return section;
    }
    void placeSection()
    {
        // The inspector's callback can come when no section exists, as the pointer is null before
        // openSection sets it and after the widget is gone.
        if (section) {
            section->setGeometry(0, 0, size_.width() - (panel ? ParcScreen::panelWidth : 0), size_.height());
        }
    }

    QTemporaryDir dir;
    std::shared_ptr<LocalVault> vault;
    std::unique_ptr<providers::ProviderContainer> container;
    QPointer<HostEditor> editor;
    QPointer<HostsSection> section;
    std::shared_ptr<InspectorHost> inspector;
    QPointer<QWidget> panel;
    QSize size_;
    std::vector<HostItem> saved;
    QStringList removed;
    QStringList connected;
    int closed = 0;
};

} // namespace qm::test
