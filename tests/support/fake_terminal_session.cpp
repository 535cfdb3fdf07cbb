/*
 * Records what views ask of a session and publishes the resulting state through observables,
 * without any connection behind it. Typed text and the terminal model's own output meet in
 * sendText(), so both follow the same drop rule.
 */
#include "support/fake_terminal_session.h"

namespace qm::test {

template <class Contract>
BasicFakeSession<Contract>::BasicFakeSession(QString id, FakeTerminalShape shape)
    : id_(std::move(id)), model_(std::move(shape.wordSeparators), shape.columns, shape.rows, shape.scrollback)
{
    model_.onOutput = [this](QByteArrayView bytes) { sendText(QString::fromUtf8(bytes)); };
}

template <class Contract>
void BasicFakeSession<Contract>::setLink(LinkState state, std::optional<QString> reason, int attempt,
                                         std::optional<HostPath> forcedPath)
{
    // The path given here lands in the link status alone; the forcedPath() observable changes
    // through usePath().
    LinkStatus status;
    status.state = state;
    status.reason = std::move(reason);
    status.attempt = attempt;
    status.forcedPath = std::move(forcedPath);
    link_.set(status);
}

template <class Contract>
void BasicFakeSession<Contract>::setState(LinkState state)
{
    LinkStatus status = link_.value();
    status.state = state;
    link_.set(status);
}

template <class Contract>
QString BasicFakeSession<Contract>::title() const
{
    // A custom name wins, then ownTitle, then the id.
    if (const auto& name = customName_.value()) {
        return *name;
    }
    return ownTitle.isEmpty() ? id_ : ownTitle;
}

template <class Contract>
void BasicFakeSession<Contract>::sendText(const QString& text)
{
    if (dropsTextWhileDisconnected && link_.value().state != LinkState::connected) {
        return;
    }
    sent += text;
}

template <class Contract>
QCoro::Task<> BasicFakeSession<Contract>::runSnippet(const QString& snippetId)
{
    // QCoro tasks start running at the call, so the snippet is recorded even before the caller
    // awaits.
    snippetsRun.append(snippetId);
    co_return;
}

template <class Contract>
void BasicFakeSession<Contract>::usePath(const std::optional<HostPath>& path)
{
    pathsUsed.push_back(path);
    forcedPath_.set(path);
}

template <class Contract>
void BasicFakeSession<Contract>::rename(const std::optional<QString>& name)
{
    // The raw argument is recorded, the trimmed one published: " web " is kept in renames while
    // customName() becomes "web".
    renames.push_back(name);
    std::optional<QString> trimmed;
    if (name && !name->trimmed().isEmpty()) {
        trimmed = name->trimmed();
    }
    customName_.set(trimmed);
}

template <class Contract>
QCoro::Task<> BasicFakeSession<Contract>::close()
{
    ++closes;
    co_return;
}

template <class Contract>
QCoro::Task<> BasicFakeSession<Contract>::terminate()
{
    ++terminates;
    co_return;
}

// The template bodies live in this source file, so another contract needs its own instantiation
// here to link.
template class BasicFakeSession<TerminalSession>;
template class BasicFakeSession<LocalTerminalSession>;

} // namespace qm::test
