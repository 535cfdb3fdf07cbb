// The POSIX path helpers every side shares.
#include "core/contracts/sftp_browser.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(SftpPaths, NormalizeParentAndBaseName)
{
    struct Case {
        const char* path;
        const char* normalized;
        const char* parent;
        const char* base;
    };
    for (const Case& c : {Case{"", "/", "/", "/"}, Case{"/", "/", "/", "/"}, Case{"//", "/", "/", "/"},
                          Case{"a//b/", "a/b", "a", "b"}, Case{"/a/./b", "/a/./b", "/a/.", "b"},
                          Case{"/a", "/a", "/", "a"}, Case{"name", "name", "/", "name"},
                          Case{"/a/b/", "/a/b", "/a", "b"}, Case{"/a/../b", "/a/../b", "/a/..", "b"}}) {
        const QString path = QString::fromUtf8(c.path);
        EXPECT_EQ(SftpPaths::normalize(path), QString::fromUtf8(c.normalized)) << c.path;
        EXPECT_EQ(SftpPaths::parent(path), QString::fromUtf8(c.parent)) << c.path;
        EXPECT_EQ(SftpPaths::baseName(path), QString::fromUtf8(c.base)) << c.path;
    }
}

TEST(SftpPaths, JoinLeavesBothPartsAlone)
{
    struct Case {
        const char* folder;
        const char* name;
        const char* joined;
    };
    for (const Case& c : {Case{"", "x", "x"}, Case{".", "x", "x"}, Case{"/", "x", "/x"}, Case{"/a", "x", "/a/x"},
                          Case{"/a/", "x", "/a/x"}, Case{"/a", "/x", "/a//x"}, Case{"a//", "x", "a//x"},
                          Case{"/home/u/", "a b", "/home/u/a b"}, Case{"rel", "x", "rel/x"}}) {
        EXPECT_EQ(SftpPaths::join(QString::fromUtf8(c.folder), QString::fromUtf8(c.name)), QString::fromUtf8(c.joined))
            << c.folder << " + " << c.name;
    }
}

TEST(SftpPaths, AncestorsAreCumulativePrefixes)
{
    struct Case {
        const char* path;
        QStringList ancestors;
    };
    for (const Case& c : {Case{"/", {"/"}}, Case{"", {"/"}}, Case{"/srv/www/app", {"/srv", "/srv/www", "/srv/www/app"}},
                          Case{"//a//b/", {"/a", "/a/b"}}, Case{"a/b", {"a", "a/b"}}, Case{"./a", {".", "a"}}}) {
        EXPECT_EQ(SftpPaths::ancestors(QString::fromUtf8(c.path)), c.ancestors) << c.path;
    }
}

TEST(SftpPaths, IsWithinComparesWholeComponents)
{
    struct Case {
        const char* path;
        const char* folder;
        bool within;
    };
    for (const Case& c : {Case{"/srv/www", "/srv", true}, Case{"/srv/www", "/srv/www/", true},
                          Case{"/srv/www2", "/srv/www", false}, Case{"/a", "/a/", true}, Case{"/ab", "/a", false},
                          Case{"", "/", true}, Case{"rel/x", "/", false}, Case{"/x", "/", true},
                          Case{"/a", "/a/b", false}}) {
        EXPECT_EQ(SftpPaths::isWithin(QString::fromUtf8(c.path), QString::fromUtf8(c.folder)), c.within)
            << c.path << " in " << c.folder;
    }
}

} // namespace
} // namespace qm
