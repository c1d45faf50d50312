#pragma once

#include "support/service_settings.h"

class AccountSession;
class Clipboard;
class Clock;
class Haptics;
class LinkOpener;
class MainScreenModel;
class PageStack;
class VpnController;

// What the screens reach through the root: the one controller, the session and the
// services around them. Owned by the root; screens keep a reference.
struct AppContext {
    VpnController &controller;
    // What the main screen and the tray make of the controller's state.
    MainScreenModel &mainModel;
    AccountSession &session;
    Clock &clock;
    Haptics &haptics;
    LinkOpener &linkOpener;
    PageStack &pages;
    Clipboard &clipboard;
    ServiceSettings settings;
};
