// The kit sits below the web toolkit.
#include "web/web_page.h"
