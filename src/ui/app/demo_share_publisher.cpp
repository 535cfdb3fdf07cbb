/*
 * Forwards the sharing bar's calls to the demo's share actions and adds no state or rules of its
 * own.
 */
#include "ui/app/demo_share_publisher.h"

#include "demo/fake_local_share.h"

namespace qm {

DemoSharePublisher::DemoSharePublisher(std::shared_ptr<FakeLocalShareActions> actions) : actions_(std::move(actions)) {}

Observable<LocalShareInfo>& DemoSharePublisher::info()
{
    return actions_->info();
}

QCoro::Task<> DemoSharePublisher::authorize(std::optional<QString> keyId)
{
    // The copy lives in the coroutine frame, so the actions survive even if the publisher is
    // destroyed while the call is suspended.
    const std::shared_ptr<FakeLocalShareActions> actions = actions_;
    co_await actions->authorize(std::move(keyId));
}

QCoro::Task<> DemoSharePublisher::revoke()
{
    const std::shared_ptr<FakeLocalShareActions> actions = actions_;
    co_await actions->revoke();
}

std::optional<SshKeyItem> DemoSharePublisher::quillmereKey()
{
    return actions_->quillmereKey();
}

std::optional<QString> DemoSharePublisher::authorizedLinePreview(const std::optional<SshKeyItem>& key)
{
    return actions_->authorizedLinePreview(key);
}

} // namespace qm
