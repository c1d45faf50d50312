#include "service/wfp_filter.h"

#include "service/wfp_names.h"
#include "service/wfp_session.h"

#include <string>
#include <vector>

#include <fwpmu.h>

using wfp_filter_plan::Filter;

namespace {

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

} // namespace

std::optional<QString> wfp_filter::add(HANDLE engine, const Filter &filter, UINT64 adapterLuid)
{
    Conditions conditions(filter, adapterLuid);
    const std::wstring description = wfp_filter_plan::describe(filter).toStdWString();
    GUID provider = wfp_names::provider;
    FWPM_FILTER0 added{};
    added.displayData.name = const_cast<wchar_t *>(L"Lumiva VPN guard");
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
