#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include <windows.h>

// A session with the Base Filtering Engine, for the guard's filters. Not dynamic: what it
// adds stays when the session closes, however the service ends (a dynamic session's
// objects go with it, and the guard must fail closed). Windows only.
class WfpSession {
public:
    // Opens one; why the engine cannot be reached, or the session.
    static std::variant<WfpSession, QString> open();

    WfpSession(WfpSession &&other) noexcept;
    WfpSession &operator=(WfpSession &&) = delete;
    WfpSession(const WfpSession &) = delete;
    ~WfpSession();

    HANDLE engine() const { return _engine; }

    // Runs `steps` in one transaction: committed when they succeed, aborted (nothing
    // changes) when any fails or the commit does. Why not, or none.
    std::optional<QString> inTransaction(const std::function<std::optional<QString>()> &steps) const;
    // The ids of the filters of the guard's provider, on the layers it uses.
    std::variant<std::vector<UINT64>, QString> ourFilters() const;

    // A filtering platform's or Win32 code, with the system's words for it where it has them.
    static QString errorText(DWORD code);

private:
    explicit WfpSession(HANDLE engine) : _engine(engine) {}

    HANDLE _engine = nullptr;
};
