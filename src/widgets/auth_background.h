#pragma once

#include <QWidget>

// Stand-in until the effects land.
class AuthBackground : public QWidget {
    Q_OBJECT
public:
    explicit AuthBackground(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
