#pragma once

#include <QWidget>

class VpnController;

// Stand-in until the effects land.
class GlowingLogo : public QWidget {
    Q_OBJECT
public:
    explicit GlowingLogo(VpnController &controller, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    VpnController &controller;
};
