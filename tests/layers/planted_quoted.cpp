// A screen that names an engine implementation with quotes: the layer check must refuse it.
#include "ui/kit/qm.h"
#include "vault/local_vault.h"
