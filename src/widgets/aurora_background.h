#pragma once

#include <QWidget>

class VpnController;

// Stand-in until the effects land.
class AuroraBackground : public QWidget {
    Q_OBJECT
public:
    explicit AuroraBackground(VpnController &controller, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    VpnController &controller;
};
