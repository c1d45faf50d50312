#pragma once

#include <QWidget>

struct AppContext;

// The signed-in user's screen: the orb, the engine switch, the server pill.
class MainScreen : public QWidget {
    Q_OBJECT
public:
    explicit MainScreen(AppContext &context, QWidget *parent = nullptr);

private:
    AppContext &_context;
};
