#pragma once

struct AppContext;

// The pages follow the session: the access-key page while signed out, the main
// page while signed in. Screens never open one another; only these switch them.
namespace session_pages {

// Shows the page for the session as it is now, in place of every page.
void show(AppContext &context);

// From now on a new page at every sign-in and sign-out, and a fresh main page when
// a link's key takes over the signed-in session.
void follow(AppContext &context);

} // namespace session_pages
