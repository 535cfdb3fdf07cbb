#pragma once

#include "core/event_stream.h"

#include <QString>

#include <functional>
#include <memory>

namespace qm {

class VaultRepository;
class AccountService;
class SessionManager;
class ConnectionLog;
class TerminalSession;
class SessionLinker;
class SftpBrowserFactory;
class PaneSftpBrowser;
class FilePickers;
class TotpActions;
class RecoveryActions;
class KeyInstaller;
class SocialSignInActions;
class PasskeyActions;
class PwnedPasswordChecker;
class LocalShareActions;
class McpRelayActions;
class RelayMachineActions;
class RemoteAccessActions;
class PresenceConfirmer;
class AiChats;
class AiKeyChecker;
class DbManager;
class EditorModels;
class EditorLanguages;
class GitCloneService;
class GithubApi;
class McpApprovals;
struct McpApprovalHooks;
class CliConfirmations;
struct CliConfirmationHooks;
class BrowserPrefs;
class BrowserTabs;
namespace providers {
class Ref;
} // namespace providers
namespace selfupdate {
class AppUpdates;
class UpdateInstaller;
} // namespace selfupdate

using TextStream = EventStream<QString>;

// The bundle of service contracts that the interface gets at start-up, filled by the real engine
// or by the demo engine. An empty slot means that the engine does not offer that feature; the
// first four and `sftpFor` are never empty.
struct EngineServices {
    std::shared_ptr<VaultRepository> vault;
    std::shared_ptr<AccountService> account;
    std::shared_ptr<SessionManager> sessions;
    std::shared_ptr<ConnectionLog> connectionLog;
    std::shared_ptr<SessionLinker> sessionLinker;
    std::function<void()> onAppPaused;
    std::function<void()> onAppResumed;
    // The SFTP-browser factory per terminal session.
    std::shared_ptr<SftpBrowserFactory> sftpFor;
    std::shared_ptr<TotpActions> totp;
    std::shared_ptr<RecoveryActions> recovery;
    std::shared_ptr<KeyInstaller> keyInstaller;
    std::shared_ptr<SocialSignInActions> googleSignIn;
    std::shared_ptr<SocialSignInActions> appleSignIn;
    std::shared_ptr<PasskeyActions> passkeys;
    std::shared_ptr<PwnedPasswordChecker> pwnedChecker;
    std::shared_ptr<LocalShareActions> localShare;
    std::shared_ptr<McpRelayActions> mcpRelay;
    std::shared_ptr<RelayMachineActions> relayMachines;
    std::shared_ptr<TextStream> cliActivationLinks;
    std::shared_ptr<TextStream> securityEventLinks;
    std::shared_ptr<RemoteAccessActions> remoteAccess;
    std::shared_ptr<PresenceConfirmer> presence;
    // The coding assistant's conversations and the check of AI provider keys.
    std::shared_ptr<AiChats> aiChats;
    std::shared_ptr<AiKeyChecker> aiKeyChecker;
    // A new manager of the database client's sessions (one per stored connection) for each
    // container that asks, its tunnels through the session manager it is given.
    std::function<std::shared_ptr<DbManager>(std::weak_ptr<SessionManager>)> databases;
    // The self-update: release checks and the user's decisions; the signed download and install.
    std::shared_ptr<selfupdate::AppUpdates> updates;
    std::shared_ptr<selfupdate::UpdateInstaller> updateInstaller;
    // The code editor's model, what it knows of languages (detection, re-indenting, run
    // commands), its clone service, and a new GitHub client on an HTTP client of its own for each
    // container that asks.
    std::shared_ptr<EditorModels> editorModels;
    std::shared_ptr<const EditorLanguages> editorLanguages;
    std::shared_ptr<const GitCloneService> gitClone;
    std::function<std::shared_ptr<GithubApi>()> githubApi;
    // A new browser over this computer's files for the code editor, its uploads and downloads
    // through the pickers it is given; empty where the engine offers none.
    std::function<std::shared_ptr<PaneSftpBrowser>(std::shared_ptr<FilePickers>)> localFiles;
    // The controllers the interface drives, one per container over the hooks it gives: approvals
    // of the assistant's commands, and the CLI machines' confirmations.
    std::function<std::shared_ptr<McpApprovals>(const McpApprovalHooks&)> mcpApprovals;
    std::function<std::shared_ptr<CliConfirmations>(const CliConfirmationHooks&)> cliConfirmations;
    // The browser's preferences in this device's preferences store, and its tabs over the
    // preferences a container reaches through its ref; one of each per container that asks. They
    // are of the web toolkit, which the interface uses directly.
    std::function<std::shared_ptr<BrowserPrefs>()> browserPrefs;
    std::function<std::shared_ptr<BrowserTabs>(std::function<BrowserPrefs&(providers::Ref&)>)> browserTabs;
};

} // namespace qm
