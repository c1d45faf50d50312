#include "widgets/aurora_background.h"

AuroraBackground::AuroraBackground(VpnController &controller, QWidget *parent)
    : QWidget(parent), controller(controller)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AuroraBackground::paintEvent(QPaintEvent *) {}
void AuroraBackground::mousePressEvent(QMouseEvent *) {}
