#include "service/firewall_guard.h"

#include "service/nftables_ruleset.h"

#include <nftables/libnftables.h>

namespace {

class NftablesGuard : public FirewallGuard {
public:
    std::optional<QString> unavailable() const override { return std::nullopt; }

    std::optional<QString> apply(const guard_rules::RuleSet &rules) override
    {
        return _run(rules.blocking ? nftables_ruleset::replacing(rules) : nftables_ruleset::removing());
    }

    bool holds() const override { return !_run(nftables_ruleset::listing()); }

private:
    static std::optional<QString> _run(const nlohmann::json &batch)
    {
        struct nft_ctx *context = nft_ctx_new(NFT_CTX_DEFAULT);
        if (!context)
            return QStringLiteral("libnftables gives no context");
        // JSON in and out: the transaction is data, never a command line.
        nft_ctx_output_set_flags(context, NFT_CTX_OUTPUT_JSON);
        nft_ctx_buffer_output(context);
        nft_ctx_buffer_error(context);
        const int result = nft_run_cmd_from_buffer(context, batch.dump().c_str());
        const QString error = QString::fromUtf8(nft_ctx_get_error_buffer(context)).trimmed();
        nft_ctx_free(context);
        if (result != 0)
            return QStringLiteral("nftables refused the guard: ") +
                   (error.isEmpty() ? QStringLiteral("no reason") : error);
        return std::nullopt;
    }
};

} // namespace

std::unique_ptr<FirewallGuard> FirewallGuard::create() { return std::make_unique<NftablesGuard>(); }
