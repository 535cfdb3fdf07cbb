#pragma once

// The settings rows a faulty client on another device may write: one that does not open at all,
// and two that open with a value of the wrong type (auto-lock as text, agent confirmation as
// "yes"), the rest changed as a client would (the theme made "light").

#include "core/contracts/settings_item_data.h"
#include "vault/codecs.h"
#include "vault/local_vault.h"

#include <gtest/gtest.h>

#include <string>

namespace qm::test {

enum class BadSettingsRow { unopenable, autoLockAsText, agentConfirmAsYes };

struct BadSettingsCase {
    const char* name;
    BadSettingsRow row;
    bool restReads; // whether the row's other values read
};

// The blob of such a row over `settings`, sealed by `writer`.
inline QString badSettingsBlob(const LocalVault& writer, SettingsItem settings, BadSettingsRow row)
{
    if (row == BadSettingsRow::unopenable) {
        return QStringLiteral("not a sealed blob");
    }
    settings.appThemeId = QStringLiteral("light");
    Json envelope = VaultItemCodec::encode(settings);
    if (row == BadSettingsRow::autoLockAsText) {
        envelope["data"]["auto_lock_minutes"] = "15";
    } else {
        envelope["data"]["links_agent_confirm"] = "yes";
    }
    return writer.sealEnvelope(settingsItemId(), envelope);
}

inline auto badSettingsCases()
{
    return ::testing::Values(BadSettingsCase{"Unopenable", BadSettingsRow::unopenable, false},
                             BadSettingsCase{"AutoLockAsText", BadSettingsRow::autoLockAsText, true},
                             BadSettingsCase{"AgentConfirmAsYes", BadSettingsRow::agentConfirmAsYes, true});
}

inline std::string badSettingsCaseName(const ::testing::TestParamInfo<BadSettingsCase>& info)
{
    return info.param.name;
}

} // namespace qm::test
