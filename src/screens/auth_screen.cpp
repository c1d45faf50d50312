#include "screens/auth_screen.h"

#include <QLabel>
#include <QVBoxLayout>

AuthScreen::AuthScreen(AppContext &context, QWidget *parent) : QWidget(parent), _context(context)
{
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(QStringLiteral("Ключ доступа"), this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}
