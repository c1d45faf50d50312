#pragma once

#include "engine/tunnel_interface.h"
#include "platform/engine_handle.h"

#include <QString>
#include <optional>

// What identifies the sing-box process the runner started, kept in a per-user,
// owner-only file for as long as that process runs, so that a later run of the client
// finds a tunnel an earlier one left up (after a crash, a kill, or a close without a
// tray) and takes it over instead of starting a second engine beside it. It is written
// before the process starts (pid 0), again once it runs, and again once it reports its
// start.
struct EngineRecord {
    EngineHandle::Identity identity;
    QString configPath;
    QString note; // what the controller keeps with it: the server and engine it serves
    // Once sing-box has said that its tunnel is up: the interface it named, if any.
    bool started = false;
    std::optional<TunnelInterface> tunnel;

    // None when there is no record, or it cannot be read as one (no process named in it,
    // or anything but a plain file at its place, which is never opened).
    static std::optional<EngineRecord> read();
    // Written atomically; gives why it failed, or none.
    std::optional<QString> write() const;
    static void remove();

    // The file: "engine.json" in the client's per-user data directory.
    static QString path();
};
