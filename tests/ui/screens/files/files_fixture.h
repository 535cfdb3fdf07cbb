/*
 * Seeds a small in-memory host and a provider container before each test, then leaves the test to
 * open a pane on them with makePane. The host is shared with the pane's adapter, so a test can
 * change files behind the pane's back and watch how it reacts. The helpers that read the listing
 * use the current pane, so makePane has to come first.
 */
#pragma once

// A files pane over the real pane adapter and the in-memory host, with the real navigation
// state, in a kit window.

#include "files/engine_sftp_browser.h"
#include "files/memory_sftp_browser.h"
#include "support/fake_terminal_session.h"
#include "support/wait.h"
#include "support/wait_task.h"
#include "ui/kit/kit_fixture.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dense_list.h"
#include "ui/screens/files/files_pane.h"
#include "ui/state/nav_state.h"

#include <chrono>

namespace qm::test {

class FilesTest : public KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        // Called from SetUp and not from a constructor, so a subclass's own seed() is the one that
        // runs.
        seed();
        container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
            openInEditorProvider.overrideWithValue(OpenInEditor([this](TerminalSessionPtr, QString path, bool fileOnly) {
                // Records the path instead of opening an editor, so tests can compare the opened
                // list.
                opened.append(path);
                EXPECT_TRUE(fileOnly);
            }))});
    }
    // A fresh host: a pane that goes away closes the browser it was given.
    virtual void seed()
    {
        using namespace std::chrono_literals;
        host = std::make_shared<MemorySftpBrowser>(QStringLiteral("/home/me"), 1ms);
        const UtcTime t = MemorySftpBrowser::referenceTime();
        host->addDir(QStringLiteral("/home/me/Logs"), t);
        host->addFile(QStringLiteral("/home/me/syslog"), QStringLiteral("0123456789"), t);
        // Sizes and times differ on purpose: by size notes.txt (5) comes before syslog (10) and
        // big.bin (5000), while by name big.bin comes first.
        host->addFile(QStringLiteral("/home/me/notes.txt"), QStringLiteral("hello"), t - std::chrono::hours(5));
        host->addFile(QStringLiteral("/home/me/.bashrc"), QStringLiteral("export A=1"), t);
        host->addFile(QStringLiteral("/home/me/big.bin"), QByteArray(5000, 'x'), t - std::chrono::hours(24));
        host->addDir(QStringLiteral("/var/log"), t);
        host->addDir(QStringLiteral("/etc/nginx"), t);
        host->addFile(QStringLiteral("/etc/nginx/nginx.conf"), QStringLiteral("events {}"), t);
    }
    void TearDown() override
    {
        // The pane was built on *container, so it goes before the container does. The QPointer is
        // null if no pane was made or it is already gone, and deleting null does nothing.
        delete pane;
        KitTest::TearDown();
        container.reset();
    }

    FilesPane* makePane(QSize size = {560, 480}, bool waitLoaded = true)
    {
        auto adapter = std::make_unique<EngineSftpBrowser>(std::static_pointer_cast<SftpBrowser>(host));
        // Taken before the move, which empties the unique_ptr. The pane owns the adapter from then
        // on, so this pointer must not outlive it.
        adapter_ = adapter.get();
        pane = new FilesPane(*container, session, std::move(adapter), window.get());
        QObject::connect(pane, &FilesPane::closeRequested, pane, [this] { ++closed; });
        pane->setGeometry(QRect(QPoint(0, 0), size));
        pane->show();
        if (waitLoaded) {
            // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a
            // value.
            EXPECT_TRUE(waitUntil([&] { return pane->listing() != FilesPane::Listing::loading; }));
        }
        return pane;
    }
    bool settled()
    {
        // Only loading is waited out, so an empty or failed listing counts as settled too.
        return waitUntil([&] { return pane->listing() != FilesPane::Listing::loading; });
    }
    // Names of the list's rows, top to bottom.
    QStringList rowNames() const
    {
        QStringList names;
        for (const auto& e : pane->list()->entries()) {
            if (!e.isGroup) {
                names.append(pane->list()->itemOf(e).name);
            }
        }
        return names;
    }
    template <typename W = QWidget>
    W* child(const QString& name) const
    {
        return window->findChild<W*>(name);
    }
    NavController& nav() { return container->notifier(navProvider); }

    std::shared_ptr<MemorySftpBrowser> host;
    EngineSftpBrowser* adapter_ = nullptr;
    std::shared_ptr<FakeTerminalSession> session = std::make_shared<FakeTerminalSession>(QStringLiteral("s-1"));
    std::unique_ptr<providers::ProviderContainer> container;
    QPointer<FilesPane> pane;
    QStringList opened;
    int closed = 0;
};

} // namespace qm::test
