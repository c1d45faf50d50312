#include "app/session_pages.h"

#include "controllers/account_session.h"
#include "screens/app_context.h"
#include "screens/auth_screen.h"
#include "screens/main_screen.h"
#include "widgets/page_stack.h"

void session_pages::show(AppContext &context)
{
    if (context.session.signedIn())
        context.pages.replaceAll(new MainScreen(context));
    else
        context.pages.replaceAll(new AuthScreen(context));
}

void session_pages::follow(AppContext &context)
{
    const auto showNow = [&context] { show(context); };
    QObject::connect(&context.session, &AccountSession::signedInChanged, &context.pages, showNow);
    QObject::connect(&context.session, &AccountSession::keyReplaced, &context.pages, showNow);
}
