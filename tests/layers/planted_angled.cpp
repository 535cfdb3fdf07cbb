// The same include with angle brackets finds the same header: the check must refuse it too.
#include <QWidget>
#include <vault/local_vault.h>
