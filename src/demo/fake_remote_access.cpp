/*
 * Publishes listening or off at once, with no wait between.
 */
#include "demo/fake_remote_access.h"

namespace qm {

QCoro::Task<> FakeRemoteAccessActions::setEnabled(bool on)
{
    state_.set(on ? RemoteAccessState::listening : RemoteAccessState::off);
    co_return;
}

} // namespace qm
