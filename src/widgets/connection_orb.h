#pragma once

#include <QWidget>

class VpnController;

// Stand-in until the effects land.
class ConnectionOrb : public QWidget {
    Q_OBJECT
public:
    explicit ConnectionOrb(VpnController &controller, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    VpnController &controller;
};
