# Sourced by the build scripts: the compiler cache they share.
# Entries are keyed by paths relative to the checkout, so a fresh clone elsewhere reuses what an
# earlier build compiled. Qt's test module puts the test folder's absolute paths on every unit
# that links it, as definitions; they are left out of the key, and no unit of ours reads them
# (a unit that needs a path of the checkout is given one of its own).
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-12G}
export CCACHE_IGNOREOPTIONS=${CCACHE_IGNOREOPTIONS:-"-DQT_TESTCASE_BUILDDIR=* -DQT_TESTCASE_SOURCEDIR=*"}
