#pragma once

#include "platform/platform_services.h"
#include "platform/single_instance_app_links.h"

#include <array>
#include <memory>
#include <string_view>

class QWidget;

namespace qm::runner {

// What a plug-in registers with: the bundle its service joins, asked for by the plug-in's name.
// The runner's registrar is the program's bundle; tests give one that also keeps the order.
class PluginRegistrar {
public:
    virtual ~PluginRegistrar() = default;
    virtual PlatformServices& registrarFor(std::string_view plugin) = 0;
};

// The program's bundle as the registrar.
class ServicesRegistrar : public PluginRegistrar {
public:
    explicit ServicesRegistrar(PlatformServices& services) : services_(services) {}
    PlatformServices& registrarFor(std::string_view) override { return services_; }

private:
    PlatformServices& services_;
};

// What the plug-ins are made over: the main window and the app links of the single-instance start.
struct PluginHost {
    QWidget* window = nullptr;
    std::shared_ptr<SingleInstanceAppLinks> appLinks;
};

struct PlatformPlugin {
    std::string_view name;
    void (*registerWith)(PlatformServices& services, const PluginHost& host);
};

// The platform plug-ins in the order they are registered: a later one may rely on an earlier one
// (the window manager places the window on the displays found before it).
const std::array<PlatformPlugin, 12>& platformPlugins();

// Registers every plug-in, in order, with the registrar's bundle for its name. Throws
// `std::runtime_error` when the window cannot be placed (no display at all).
void registerPlatformPlugins(PluginRegistrar& registrar, const PluginHost& host);

// The facilities that are not plug-ins but that the program needs before its window exists: the
// preferences in `dataFolder` (the first frame's theme is read from them), notifications and the
// clipboard.
void addEarlyFacilities(PlatformServices& services, const QString& dataFolder);

// The one facility that needs the window but is not a plug-in: the file dialogs.
void addWindowFacilities(PlatformServices& services, QWidget* window);

} // namespace qm::runner
