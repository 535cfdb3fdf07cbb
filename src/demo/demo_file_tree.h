#pragma once

// What a demo host's files look like: a small PHP shop deployed under the user's home, with its
// releases, logs, backups and a few system files, every time fixed around 2026-09-21 10:00 UTC.

#include "files/memory_sftp_browser.h"

#include <QByteArray>
#include <QString>

namespace qm {

// "/home/" and the user part of the endpoint (the text before its first "@").
QString demoHomeFor(const QString& endpoint);
// Fills the tree, in a fixed order, around the home folder.
void seedDemoFileTree(MemorySftpBrowser& tree, const QString& home);
// n bytes, byte i = (k * i) mod m.
QByteArray demoBytes(int n, int k, int m);
// The 400 lines of the shop's access log, joined by "\n", without a final line feed.
QString demoAccessLog();

} // namespace qm
