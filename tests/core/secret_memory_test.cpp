#include "core/core_dumps.h"
#include "core/secret_bytes.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qm {
namespace {

// The process's locked memory in KiB ("VmLck" of /proc/self/status).
long lockedKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmLck:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    return -1;
}

TEST(SecretMemory, SecretBytesStayLockedInMemoryWhileTheyLive)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer turns mlock into a no-op";
#endif
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_MEMLOCK, &limit), 0);
    if (::geteuid() != 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < 2 * 1024 * 1024) {
        GTEST_SKIP() << "locked memory limited to " << limit.rlim_cur << " bytes";
    }
    const long before = lockedKb();
    ASSERT_GE(before, 0);
    {
        SecretBytes key(512 * 1024);
        EXPECT_GE(lockedKb(), before + 512);
        const SecretBytes copy = key;
        EXPECT_GE(lockedKb(), before + 1024);
    }
    EXPECT_LT(lockedKb(), before + 512);

    // Small secrets share pages: the one freed first leaves the page locked for the other.
    SecretBytes first(64);
    auto second = std::make_unique<SecretBytes>(64);
    const auto pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto pageOf = [&](const void* p) { return reinterpret_cast<std::uintptr_t>(p) / pageSize; };
    if (pageOf(first.data()) != pageOf(second->data())) {
        GTEST_SKIP() << "the two secrets landed on different pages";
    }
    const long withBoth = lockedKb();
    second.reset();
    EXPECT_EQ(lockedKb(), withBoth);
}

TEST(SecretMemory, CoreDumpsCanBeTurnedOffForTheProcess)
{
    // In a child process: the test runner keeps its own dumps.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool reported = disableCoreDumps();
        rlimit limit{};
        const bool noCore = ::getrlimit(RLIMIT_CORE, &limit) == 0 && limit.rlim_cur == 0 && limit.rlim_max == 0;
        const bool undumpable = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0;
        ::_exit(reported && noCore && undumpable ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace qm
