/*
 * Decides at start-up whether this process becomes the running instance or ends. It runs the
 * asynchronous start to completion and turns the outcome into either the app links or an exit
 * code, never both.
 */
#include "ui/app/single_instance_start.h"

#include <cstdio>

namespace qm {
namespace {

// `start` does not throw, but waitFor would never return if it did.
QCoro::Task<std::optional<SingleInstanceAppLinks::Outcome>> guardedStart(SingleInstanceAppLinks& links,
                                                                         QStringList arguments)
{
    try {
        auto outcome = co_await links.start(std::move(arguments));
        co_return outcome;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Quillmere: single-instance start failed: %s\n", e.what());
        co_return std::nullopt;
    }
}

} // namespace

SingleInstanceStart startSingleInstance(const QStringList& arguments, QString runtimeFolder)
{
    if (runtimeFolder.isEmpty()) {
        // An empty folder argument selects the default one.
        runtimeFolder = SingleInstanceAppLinks::defaultRuntimeFolder();
    }
    auto links = std::make_shared<SingleInstanceAppLinks>(runtimeFolder);
    // Blocks until the start has finished; the referenced links object stays alive here meanwhile.
    const auto outcome = QCoro::waitFor(guardedStart(*links, arguments));
    if (!outcome) {
        return {nullptr, 1};
    }
    switch (*outcome) {
    case SingleInstanceAppLinks::Outcome::primary:
        return {links, std::nullopt};
    case SingleInstanceAppLinks::Outcome::handedOff:
        // A successful hand-over is a normal end, so the exit code is 0; failures give 1.
        return {nullptr, 0};
    case SingleInstanceAppLinks::Outcome::unreachable:
        std::fprintf(stderr, "Quillmere: another instance holds %s but does not answer; not starting a second one\n",
                     qPrintable(links->folder()));
        return {nullptr, 1};
    }
    // Reached only with a value outside the enumerators above; it counts as a failure.
    return {nullptr, 1};
}

} // namespace qm
