/*
 * Bundles shared pointers to the facility interfaces, so code that is given a `PlatformServices`
 * depends on no particular desktop. Copying the bundle copies pointers only: each copy reaches the
 * same objects, which live until the last holder lets go. `FakePlatform` makes its own set under
 * the concrete types and shares it through `services`, so a test can still steer a fake after the
 * bundle was handed on.
 */
#pragma once

#include "platform/app_links.h"
#include "platform/clipboard.h"
#include "platform/connectivity.h"
#include "platform/fake_secure_storage.h"
#include "platform/file_drop.h"
#include "platform/file_pickers.h"
#include "platform/key_value_preferences.h"
#include "platform/local_authentication.h"
#include "platform/local_notifications.h"
#include "platform/memory_preferences.h"
#include "platform/passkey_authenticator.h"
#include "platform/secure_storage.h"
#include "platform/system_tray.h"
#include "platform/url_opener.h"
#include "platform/window_manager.h"

#include <memory>

namespace qm {

// Every operating-system facility the program uses, made once at start-up and handed to the
// engine and the interface. The program's runner fills it: the early facilities first, then its
// platform plug-ins once the main window exists.
struct PlatformServices {
    QString dataFolder;
    // Null until filled. `FakePlatform::services` fills the members by position, so a new one
    // needs its entry there at the same place; one added at the end and left out there would stay
    // null.
    std::shared_ptr<AppLinks> appLinks;
    std::shared_ptr<Connectivity> connectivity;
    std::shared_ptr<SecureStorage> secureStorage;
    std::shared_ptr<LocalAuthentication> localAuthentication;
    std::shared_ptr<PasskeyAuthenticator> passkeys;
    std::shared_ptr<KeyValuePreferences> preferences;
    std::shared_ptr<Clipboard> clipboard;
    std::shared_ptr<UrlOpener> urlOpener;
    std::shared_ptr<LocalNotifications> notifications;
    std::shared_ptr<FileDropSource> fileDrop;
    std::shared_ptr<SystemTray> tray;
    std::shared_ptr<WindowManager> window;
    std::shared_ptr<FilePickers> filePickers;
};

// Fakes of every facility, typed for tests and in-memory for demo mode.
struct FakePlatform {
    std::shared_ptr<FakeAppLinks> appLinks = std::make_shared<FakeAppLinks>();
    std::shared_ptr<FakeConnectivity> connectivity = std::make_shared<FakeConnectivity>();
    std::shared_ptr<FakeSecureStorage> secureStorage = std::make_shared<FakeSecureStorage>();
    std::shared_ptr<FakeLocalAuthentication> localAuthentication = std::make_shared<FakeLocalAuthentication>();
    std::shared_ptr<FakePasskeyAuthenticator> passkeys = std::make_shared<FakePasskeyAuthenticator>();
    std::shared_ptr<MemoryPreferences> preferences = std::make_shared<MemoryPreferences>();
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    std::shared_ptr<FakeUrlOpener> urlOpener = std::make_shared<FakeUrlOpener>();
    std::shared_ptr<FakeLocalNotifications> notifications = std::make_shared<FakeLocalNotifications>();
    std::shared_ptr<FakeFileDropSource> fileDrop = std::make_shared<FakeFileDropSource>();
    std::shared_ptr<FakeSystemTray> tray = std::make_shared<FakeSystemTray>();
    std::shared_ptr<FakeWindowManager> window = std::make_shared<FakeWindowManager>();
    std::shared_ptr<FakeFilePickers> filePickers = std::make_shared<FakeFilePickers>();

    // The const covers the pointers, not the fakes behind them. Two calls give two bundles over
    // the same fakes, which differ at most in `dataFolder`.
    PlatformServices services(QString dataFolder = {}) const;
};

} // namespace qm
