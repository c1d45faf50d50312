#include "screens/main_screen.h"

#include <QLabel>
#include <QVBoxLayout>

MainScreen::MainScreen(AppContext &context, QWidget *parent) : QWidget(parent), _context(context)
{
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(QStringLiteral("Готов"), this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}
