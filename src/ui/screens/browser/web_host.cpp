#include "ui/screens/browser/web_host.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QOpenGLContext>

#include <cstdio>

// Exported by QtGui for the web engine's own start; not in its public headers.
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace qm {
namespace {

WebViewBuilder& installedBuilder()
{
    static WebViewBuilder builder = nullptr;
    return builder;
}

// The web engine shares its textures with the window's graphics context: the context it would
// have made as the application started is made here, before the engine loads. Where none can be
// made (no OpenGL) the engine renders without it.
void prepareSharedGraphicsContext()
{
    if (qt_gl_global_share_context() != nullptr) {
        return;
    }
    auto* context = new QOpenGLContext(QCoreApplication::instance());
    if (!context->create()) {
        delete context;
        return;
    }
    qt_gl_set_global_share_context(context);
}

WebViewBuilder loadedBuilder()
{
    static bool tried = false;
    if (installedBuilder() == nullptr && !tried) {
        tried = true;
        prepareSharedGraphicsContext();
        QLibrary module(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("quillmere_web")));
        if (!module.load()) {
            std::fprintf(stderr, "Quillmere: the web engine cannot be loaded: %s\n", qPrintable(module.errorString()));
        }
    }
    return installedBuilder();
}

} // namespace

void installWebViewBuilder(WebViewBuilder builder)
{
    installedBuilder() = builder;
}

bool InAppWebHost::supported() const
{
    return loadedBuilder() != nullptr;
}

QWidget* InAppWebHost::buildView(const WebPagePtr& page, QWidget* parent) const
{
    const WebViewBuilder builder = loadedBuilder();
    return builder != nullptr ? builder(page, parent) : nullptr;
}

const providers::Provider<std::shared_ptr<const WebHost>> webHostProvider{
    "webHost", [](providers::Ref&) -> std::shared_ptr<const WebHost> {
        static const auto host = std::make_shared<const InAppWebHost>();
        return host;
    }};

} // namespace qm
