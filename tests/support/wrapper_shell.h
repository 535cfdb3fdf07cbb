#pragma once

// A login shell that is not sh, for the fixture's throw-away account: it runs one command of
// words, reads "\\" and "\'" inside single quotes as escapes (as fish does) and refuses line
// breaks, "!", "$" and double quotes outside single quotes (as tcsh does with some of them).
// Started without a command (a terminal's login) it hands over to sh, so sessions still open.

#include "support/sshd_server.h"
#include "support/test_files.h"

#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

namespace qm::test {

// Makes the wrapper the login shell of `sshd`'s account; empty on success, else what failed.
inline QString useWrapperLoginShell(const SshdServer& sshd)
{
    const QString wrapper = sshd.homeDir() + QStringLiteral("/notsh");
    writeFile(wrapper, R"~(#!/usr/bin/perl
exec '/bin/sh', '-i' unless @ARGV;
die "usage\n" unless @ARGV == 2 && $ARGV[0] eq '-c';
my $c = $ARGV[1]; my @w; my $cur; my $q = 0;
die "notsh: line break\n" if $c =~ /\n/;
die "notsh: event not found\n" if $c =~ /!/;
for (my $i = 0; $i < length $c; $i++) {
  my $ch = substr($c, $i, 1);
  if ($q) {
    if ($ch eq '\\' && substr($c, $i + 1, 1) =~ /['\\]/) { $cur .= substr($c, ++$i, 1); next; }
    if ($ch eq "'") { $q = 0; next; }
    $cur .= $ch; next;
  }
  if ($ch eq "'") { $q = 1; $cur //= ''; next; }
  if ($ch eq ' ') { push @w, $cur if defined $cur; undef $cur; next; }
  die "notsh: unsupported $ch\n" if $ch =~ /["\$`;&|<>(){}]/;
  if ($ch eq '\\') { $ch = substr($c, ++$i, 1); }
  $cur .= $ch;
}
die "notsh: unmatched quote\n" if $q;
push @w, $cur if defined $cur;
exec { $w[0] } @w or die "notsh: $w[0]: $!\n";
)~");
    ::chmod(wrapper.toLocal8Bit().constData(), 0755);
    QProcess usermod;
    usermod.start(QStringLiteral("usermod"), {QStringLiteral("-s"), wrapper, sshd.user()});
    if (!usermod.waitForFinished(20000)) {
        return QStringLiteral("usermod did not finish");
    }
    if (usermod.exitCode() != 0) {
        return QString::fromUtf8(usermod.readAllStandardError());
    }
    return {};
}

} // namespace qm::test
