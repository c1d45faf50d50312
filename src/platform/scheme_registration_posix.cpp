#include "platform/scheme_registration.h"

void registerUrlScheme() {}
