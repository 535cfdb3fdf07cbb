#pragma once

#include "platform/single_instance_app_links.h"

#include <QStringList>

#include <memory>
#include <optional>

namespace qm {

// The first start of the program keeps the instance and its app links; a later one hands its link
// (or a request for the window) to the running instance and should end with `exitCode`.
struct SingleInstanceStart {
    std::shared_ptr<SingleInstanceAppLinks> appLinks;
    std::optional<int> exitCode;
};

// Runs before anything touches the data folder. `arguments` exclude the program name.
SingleInstanceStart startSingleInstance(const QStringList& arguments, QString runtimeFolder = {});

} // namespace qm
