#include "web/page_agent.h"

#include <QFile>

#include <stdexcept>

// Q_INIT_RESOURCE must be used outside of any namespace; the resource lives in a static library,
// whose object nothing else would pull in.
static void initPageAgentResource()
{
    Q_INIT_RESOURCE(page_agent);
}

namespace qm {

namespace {

QString readPageAgent()
{
    initPageAgentResource();
    QFile file(QStringLiteral(":/qm/web/page_agent.js"));
    if (!file.open(QIODevice::ReadOnly)) {
        // Compiled into the program: missing, the build is broken, not the page.
        throw std::logic_error("the page agent script is not in the program's resources");
    }
    return QString::fromUtf8(file.readAll());
}

} // namespace

// The agent keeps everything inside one function; only the globals it sets leak into the page.
// Injecting it twice does nothing, so the first agent's ids stay valid. Read once, then shared.
const QString& pageAgentScript()
{
    static const QString script = readPageAgent();
    return script;
}

} // namespace qm
