#pragma once

#include <QWidget>

struct AppContext;

// The access-key screen: asks for the key, checks it, stores it, opens the main screen.
class AuthScreen : public QWidget {
    Q_OBJECT
public:
    explicit AuthScreen(AppContext &context, QWidget *parent = nullptr);

private:
    AppContext &_context;
};
