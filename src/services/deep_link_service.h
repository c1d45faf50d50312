#pragma once

#include <QCoro/QCoroTask>
#include <QString>

struct AppContext;

// Sign-in links (duvozedad://auth?token=…): the start link first, then later
// ones while running.
class DeepLinkService {
public:
    explicit DeepLinkService(AppContext &context);

    QCoro::Task<> init();
    void dispose();

private:
    AppContext &_context;
};
