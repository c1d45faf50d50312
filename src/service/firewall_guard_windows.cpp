#include "service/firewall_guard.h"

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

GUID layerKey(wfp_filter_plan::Layer layer)
{
    switch (layer) {
    case wfp_filter_plan::Layer::connectV4: return wfp_names::connectV4;
    case wfp_filter_plan::Layer::connectV6: return wfp_names::connectV6;
    case wfp_filter_plan::Layer::acceptV4: return wfp_names::acceptV4;
    case wfp_filter_plan::Layer::acceptV6: return wfp_names::acceptV6;
    }
    return {};
}

// One plan filter's conditions as the engine takes them, with the values they point to;
// it stays where it was made until the filter is added.
class Conditions {
public:
    Conditions(const Filter &filter, UINT64 luid)
    {
        if (filter.loopback) {
            FWP_CONDITION_VALUE0 flags{};
            flags.type = FWP_UINT32;
            flags.uint32 = FWP_CONDITION_FLAG_IS_LOOPBACK;
            _add(wfp_names::conditionFlags, FWP_MATCH_FLAGS_ALL_SET, flags);
        }
        if (filter.localInterface) {
            _luid = luid;
            FWP_CONDITION_VALUE0 adapter{};
            adapter.type = FWP_UINT64;
            adapter.uint64 = &_luid;
            _add(wfp_names::localInterface, FWP_MATCH_EQUAL, adapter);
        }
        if (filter.remote)
            _addRemote(*filter.remote);
        if (filter.protocol)
            _add(wfp_names::protocol, FWP_MATCH_EQUAL, _uint8(*filter.protocol));
        if (filter.localPort)
            _add(wfp_names::localPort, FWP_MATCH_EQUAL, _uint16(*filter.localPort));
        if (filter.icmpType)
            _add(wfp_names::localPort, FWP_MATCH_EQUAL, _uint16(*filter.icmpType));
        if (filter.remotePort)
            _add(wfp_names::remotePort, FWP_MATCH_EQUAL, _uint16(*filter.remotePort));
    }
    Conditions(const Conditions &) = delete;
    Conditions &operator=(const Conditions &) = delete;

    UINT32 count() const { return static_cast<UINT32>(_list.size()); }
    FWPM_FILTER_CONDITION0 *data() { return _list.empty() ? nullptr : _list.data(); }

private:
    static FWP_CONDITION_VALUE0 _uint8(quint8 number)
    {
        FWP_CONDITION_VALUE0 value{};
        value.type = FWP_UINT8;
        value.uint8 = number;
        return value;
    }
    static FWP_CONDITION_VALUE0 _uint16(quint16 number)
    {
        FWP_CONDITION_VALUE0 value{};
        value.type = FWP_UINT16;
        value.uint16 = number;
        return value;
    }

    void _add(const GUID &field, FWP_MATCH_TYPE match, const FWP_CONDITION_VALUE0 &value)
    {
        FWPM_FILTER_CONDITION0 condition{};
        condition.fieldKey = field;
        condition.matchType = match;
        condition.conditionValue = value;
        _list.push_back(condition);
    }

    void _addRemote(const wfp_filter_plan::Network &network)
    {
        FWP_CONDITION_VALUE0 value{};
        if (network.address.protocol() == QAbstractSocket::IPv6Protocol) {
            const Q_IPV6ADDR address = network.address.toIPv6Address();
            std::copy(std::begin(address.c), std::end(address.c), std::begin(_v6.addr));
            _v6.prefixLength = static_cast<UINT8>(network.prefixLength);
            value.type = FWP_V6_ADDR_MASK;
            value.v6AddrMask = &_v6;
        } else {
            // Both in host order, as the engine takes them.
            _v4.addr = network.address.toIPv4Address();
            _v4.mask = network.prefixLength == 0 ? 0 : ~UINT32(0) << (32 - network.prefixLength);
            value.type = FWP_V4_ADDR_MASK;
            value.v4AddrMask = &_v4;
        }
        _add(wfp_names::remoteAddress, FWP_MATCH_EQUAL, value);
    }

    std::vector<FWPM_FILTER_CONDITION0> _list;
    UINT64 _luid = 0;
    FWP_V4_ADDR_AND_MASK _v4{};
    FWP_V6_ADDR_AND_MASK _v6{};
};

std::optional<QString> addFilter(HANDLE engine, const Filter &filter, UINT64 luid)
{
    Conditions conditions(filter, luid);
    const std::wstring description = wfp_filter_plan::describe(filter).toStdWString();
    GUID provider = wfp_names::provider;
    FWPM_FILTER0 added{};
    added.displayData.name = text(L"Lumiva VPN guard");
    added.displayData.description = const_cast<wchar_t *>(description.c_str());
    added.flags = filter.persistent ? wfp_names::filterPersistent : 0;
    added.providerKey = &provider;
    added.layerKey = layerKey(filter.layer);
    added.subLayerKey = wfp_names::sublayer;
    added.weight.type = FWP_UINT8;
    added.weight.uint8 = filter.weight;
    added.numFilterConditions = conditions.count();
    added.filterCondition = conditions.data();
    if (filter.action == wfp_filter_plan::Action::block) {
        // A hard block: no sublayer after ours can turn it into a permit. The permits stay
        // soft, so that the machine's own firewall may still refuse what they let through.
        added.flags |= wfp_names::clearActionRight;
        added.action.type = FWP_ACTION_BLOCK;
    } else {
        added.action.type = FWP_ACTION_PERMIT;
    }
    if (const DWORD error = FwpmFilterAdd0(engine, &added, nullptr, nullptr))
        return QStringLiteral("the filter \"%1\" was refused (%2)")
            .arg(QString::fromStdWString(description), WfpSession::errorText(error));
    return std::nullopt;
}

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
                    if (std::optional<QString> failed = addFilter(session.engine(), filter, adapter))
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
    // With no filter of the guard's left, nothing of it stays in the engine: the uninstaller's
    // way out leaves the machine as it found it. Apart from the filters' removal, which is the
    // way out and must not fail with it; a sublayer that stays holds nothing.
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
