#pragma once

// A folder holding the scripted test agent under the program names the agent table starts, each a
// small wrapper that runs it in one mode. Readable by every account, so that the sshd fixture's
// user can run it too.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qm::test {

class AgentBin {
public:
    AgentBin()
    {
        QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                               | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        EXPECT_TRUE(QFile::copy(QStringLiteral(QM_TEST_ACP_AGENT), agent()));
    }

    QString path() const { return dir_.path(); }
    QString agent() const { return dir_.filePath(QStringLiteral("scripted-agent")); }

    // `name` runs the scripted agent in `mode`.
    void install(const QString& name, const QString& mode = QStringLiteral("normal"))
    {
        QFile script(dir_.filePath(name));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write(QStringLiteral("#!/bin/sh\nexec '%1' %2\n").arg(agent(), mode).toUtf8());
        script.close();
        QFile::setPermissions(script.fileName(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                                     | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    }

private:
    QTemporaryDir dir_;
};

} // namespace qm::test
