#include "service/firewall_guard.h"

#include "service/wfp_filter.h"
#include "service/wfp_filter_plan.h"
#include "service/wfp_names.h"
#include "service/wfp_session.h"

#include <QDebug>
#include <map>

#include <windows.h>

#include <fwpmu.h>
#include <iphlpapi.h>
#include <netioapi.h>

using wfp_filter_plan::Filter;

namespace {

wchar_t *text(const wchar_t *words) { return const_cast<wchar_t *>(words); }

// The provider and the sublayer, persistent, since a lockdown's persistent filters may only
// live in objects that are; added when missing.
std::optional<QString> ensureSublayer(HANDLE engine)
{
    GUID provider = wfp_names::provider;
    FWPM_PROVIDER0 *foundProvider = nullptr;
    if (FwpmProviderGetByKey0(engine, &provider, &foundProvider) == ERROR_SUCCESS) {
        FwpmFreeMemory0(reinterpret_cast<void **>(&foundProvider));
    } else {
        FWPM_PROVIDER0 added{};
        added.providerKey = provider;
        added.displayData.name = text(L"Lumiva VPN");
        added.displayData.description = text(L"Keeps traffic inside the Lumiva VPN tunnel");
        added.flags = wfp_names::providerPersistent;
        if (const DWORD error = FwpmProviderAdd0(engine, &added, nullptr))
            return QStringLiteral("the guard's provider was refused (%1)").arg(WfpSession::errorText(error));
    }
    GUID sublayer = wfp_names::sublayer;
    FWPM_SUBLAYER0 *foundSublayer = nullptr;
    if (FwpmSubLayerGetByKey0(engine, &sublayer, &foundSublayer) == ERROR_SUCCESS) {
        FwpmFreeMemory0(reinterpret_cast<void **>(&foundSublayer));
        return std::nullopt;
    }
    FWPM_SUBLAYER0 added{};
    added.subLayerKey = sublayer;
    added.displayData.name = text(L"Lumiva VPN guard");
    added.displayData.description = text(L"Nothing leaves the machine outside the Lumiva VPN tunnel");
    added.flags = wfp_names::sublayerPersistent;
    added.providerKey = &provider;
    added.weight = wfp_names::sublayerWeight;
    if (const DWORD error = FwpmSubLayerAdd0(engine, &added, nullptr))
        return QStringLiteral("the guard's sublayer was refused (%1)").arg(WfpSession::errorText(error));
    return std::nullopt;
}

std::optional<QString> deleteFilters(const WfpSession &session)
{
    const std::variant<std::vector<UINT64>, QString> ours = session.ourFilters();
    if (const QString *error = std::get_if<QString>(&ours))
        return *error;
    for (const UINT64 id : std::get<std::vector<UINT64>>(ours)) {
        if (const DWORD error = FwpmFilterDeleteById0(session.engine(), id))
            return QStringLiteral("a filter of the guard's cannot be removed (%1)")
                .arg(WfpSession::errorText(error));
    }
    return std::nullopt;
}

// The adapters' LUIDs by name, looked up before anything changes.
std::variant<std::map<QString, UINT64>, QString> adapters(const QList<Filter> &filters)
{
    std::map<QString, UINT64> found;
    for (const Filter &filter : filters) {
        if (!filter.localInterface || found.count(*filter.localInterface))
            continue;
        NET_LUID luid{};
        const std::wstring name = filter.localInterface->toStdWString();
        if (const DWORD error = ConvertInterfaceAliasToLuid(name.c_str(), &luid))
            return QStringLiteral("no network adapter is named %1 (%2)")
                .arg(*filter.localInterface, WfpSession::errorText(error));
        found[*filter.localInterface] = luid.Value;
    }
    return found;
}

// The guard in the Windows Filtering Platform: every filter in its own sublayer, the whole
// set replaced in one transaction.
class WfpGuard : public FirewallGuard {
public:
    WfpGuard()
    {
        std::variant<WfpSession, QString> session = WfpSession::open();
        if (const QString *error = std::get_if<QString>(&session))
            _unavailable = *error;
    }

    std::optional<QString> unavailable() const override { return _unavailable; }

    std::optional<QString> apply(const guard_rules::RuleSet &rules) override
    {
        const QList<Filter> filters = wfp_filter_plan::filtersFor(rules);
        std::variant<std::map<QString, UINT64>, QString> luids = adapters(filters);
        if (const QString *error = std::get_if<QString>(&luids))
            return *error;
        std::variant<WfpSession, QString> opened = WfpSession::open();
        if (const QString *error = std::get_if<QString>(&opened))
            return *error;
        const WfpSession &session = std::get<WfpSession>(opened);
        const std::map<QString, UINT64> &luid = std::get<std::map<QString, UINT64>>(luids);
        if (const std::optional<QString> error = session.inTransaction([&]() -> std::optional<QString> {
                if (std::optional<QString> failed = deleteFilters(session))
                    return failed;
                if (filters.isEmpty())
                    return std::nullopt;
                if (std::optional<QString> failed = ensureSublayer(session.engine()))
                    return failed;
                for (const Filter &filter : filters) {
                    const UINT64 adapter = filter.localInterface ? luid.at(*filter.localInterface) : 0;
                    if (std::optional<QString> failed = wfp_filter::add(session.engine(), filter, adapter))
                        return failed;
                }
                return std::nullopt;
            }))
            return error;
        if (filters.isEmpty())
            _removeSublayer(session);
        return std::nullopt;
    }

    bool holds() const override
    {
        const std::variant<WfpSession, QString> opened = WfpSession::open();
        const WfpSession *session = std::get_if<WfpSession>(&opened);
        if (!session)
            return false;
        const std::variant<std::vector<UINT64>, QString> ours = session->ourFilters();
        const auto *ids = std::get_if<std::vector<UINT64>>(&ours);
        return ids && !ids->empty();
    }

private:
    // With no filter of the guard's left, nothing of it stays in the engine, so that the
    // uninstaller's way out leaves the machine as it found it. In a transaction of its own,
    // after the filters': their removal is the way out and must not fail with this one, and a
    // sublayer left behind holds nothing.
    static void _removeSublayer(const WfpSession &session)
    {
        if (const std::optional<QString> error = session.inTransaction([&]() -> std::optional<QString> {
                GUID sublayer = wfp_names::sublayer;
                const DWORD removedSublayer = FwpmSubLayerDeleteByKey0(session.engine(), &sublayer);
                if (removedSublayer && removedSublayer != DWORD(FWP_E_SUBLAYER_NOT_FOUND))
                    return QStringLiteral("sublayer: ") + WfpSession::errorText(removedSublayer);
                GUID provider = wfp_names::provider;
                const DWORD removedProvider = FwpmProviderDeleteByKey0(session.engine(), &provider);
                if (removedProvider && removedProvider != DWORD(FWP_E_PROVIDER_NOT_FOUND))
                    return QStringLiteral("provider: ") + WfpSession::errorText(removedProvider);
                return std::nullopt;
            }))
            qWarning().noquote() << "the guard's filters are gone, but not its" << *error;
    }

    std::optional<QString> _unavailable;
};

} // namespace

std::unique_ptr<FirewallGuard> FirewallGuard::create() { return std::make_unique<WfpGuard>(); }
