#include "platform/console.h"

void console::useParentConsole() {}
