/*
 * Adapts the demo's share actions to the interface that the sharing bar expects, so that the bar
 * needs no demo case.
 */
#pragma once

// The terminal's sharing bar over the demo's sharing of this computer.

#include "ui/screens/session/local_share_bar.h"

#include <memory>

namespace qm {

class FakeLocalShareActions;

class DemoSharePublisher final : public LocalSharePublisher {
public:
    explicit DemoSharePublisher(std::shared_ptr<FakeLocalShareActions> actions);

    Observable<LocalShareInfo>& info() override;
    QCoro::Task<> authorize(std::optional<QString> keyId) override;
    QCoro::Task<> revoke() override;
    std::optional<SshKeyItem> quillmereKey() override;
    std::optional<QString> authorizedLinePreview(const std::optional<SshKeyItem>& key) override;

private:
    // Must not be null, since each method calls through it without a check.
    std::shared_ptr<FakeLocalShareActions> actions_;
};

} // namespace qm
