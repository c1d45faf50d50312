#include "services/deep_link_service.h"

DeepLinkService::DeepLinkService(AppContext &context) : _context(context) {}

QCoro::Task<> DeepLinkService::init() { co_return; }

void DeepLinkService::dispose() {}
