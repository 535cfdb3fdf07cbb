// What a screen may include: the kit, its state, core contracts and the web toolkit.
#include <QWidget>
#include "core/contracts/account_service.h"
#include "ui/kit/qm.h"
#include "web/web_page.h"
