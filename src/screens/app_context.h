#pragma once

#include "support/service_settings.h"

class AccessKeyStore;
class Clipboard;
class Clock;
class Haptics;
class LinkOpener;
class MainScreenModel;
class MarzbanService;
class PageStack;
class VpnController;

// What the screens reach through the root: the one controller and the services
// around it. Owned by the root; screens keep a reference.
struct AppContext {
    VpnController &controller;
    // What the main screen and the tray make of the controller's state.
    MainScreenModel &mainModel;
    MarzbanService &subscriptions;
    AccessKeyStore &keyStore;
    Clock &clock;
    Haptics &haptics;
    LinkOpener &linkOpener;
    PageStack &pages;
    Clipboard &clipboard;
    ServiceSettings settings;
};
