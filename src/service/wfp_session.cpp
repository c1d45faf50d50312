#include "service/wfp_session.h"

#include "service/wfp_names.h"

#include <fwpmu.h>

namespace {

// How long a change waits for another session's transaction before it fails, so that the
// service's one thread is never held by someone else's.
constexpr UINT32 transactionWait = 10000;

} // namespace

std::variant<WfpSession, QString> WfpSession::open()
{
    FWPM_SESSION0 session{};
    session.displayData.name = const_cast<wchar_t *>(L"Lumiva VPN guard");
    session.txnWaitTimeoutInMSec = transactionWait;
    HANDLE engine = nullptr;
    if (const DWORD opened = FwpmEngineOpen0(nullptr, RPC_C_AUTHN_DEFAULT, nullptr, &session, &engine))
        return QStringLiteral("the Base Filtering Engine cannot be opened (%1)").arg(errorText(opened));
    return WfpSession(engine);
}

WfpSession::WfpSession(WfpSession &&other) noexcept : _engine(other._engine) { other._engine = nullptr; }

WfpSession::~WfpSession()
{
    if (_engine)
        FwpmEngineClose0(_engine);
}

std::optional<QString> WfpSession::inTransaction(const std::function<std::optional<QString>()> &steps) const
{
    if (const DWORD begun = FwpmTransactionBegin0(_engine, 0))
        return QStringLiteral("no transaction with the filtering engine (%1)").arg(errorText(begun));
    if (std::optional<QString> error = steps()) {
        FwpmTransactionAbort0(_engine);
        return error;
    }
    // A commit that fails leaves nothing of the transaction in force.
    if (const DWORD committed = FwpmTransactionCommit0(_engine))
        return QStringLiteral("the filtering engine did not take the change (%1)").arg(errorText(committed));
    return std::nullopt;
}

std::variant<std::vector<UINT64>, QString> WfpSession::ourFilters() const
{
    std::vector<UINT64> ids;
    for (const GUID &layer :
         {wfp_names::connectV4, wfp_names::connectV6, wfp_names::acceptV4, wfp_names::acceptV6}) {
        GUID provider = wfp_names::provider;
        FWPM_FILTER_ENUM_TEMPLATE0 query{};
        query.providerKey = &provider;
        query.layerKey = layer;
        query.enumType = FWP_FILTER_ENUM_FULLY_CONTAINED;
        query.actionMask = 0xffffffff;
        HANDLE listing = nullptr;
        if (const DWORD created = FwpmFilterCreateEnumHandle0(_engine, &query, &listing))
            return QStringLiteral("the guard's filters cannot be listed (%1)").arg(errorText(created));
        constexpr UINT32 batch = 64;
        DWORD failed = ERROR_SUCCESS;
        for (UINT32 count = batch; !failed && count == batch;) {
            FWPM_FILTER0 **filters = nullptr;
            failed = FwpmFilterEnum0(_engine, listing, batch, &filters, &count);
            for (UINT32 index = 0; !failed && index < count; ++index)
                ids.push_back(filters[index]->filterId);
            if (filters)
                FwpmFreeMemory0(reinterpret_cast<void **>(&filters));
        }
        FwpmFilterDestroyEnumHandle0(_engine, listing);
        if (failed)
            return QStringLiteral("the guard's filters cannot be listed (%1)").arg(errorText(failed));
    }
    return ids;
}

QString WfpSession::errorText(DWORD code)
{
    QString text = code > 0xffff ? QStringLiteral("error 0x%1").arg(code, 8, 16, QLatin1Char('0'))
                                 : QStringLiteral("error %1").arg(code);
    wchar_t *words = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<wchar_t *>(&words), 0, nullptr);
    if (length > 0)
        text += QStringLiteral(": ") + QString::fromWCharArray(words, length).trimmed();
    LocalFree(words);
    return text;
}
