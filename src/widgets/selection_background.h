#pragma once

#include <QWidget>

// Stand-in until the effects land.
class SelectionBackground : public QWidget {
    Q_OBJECT
public:
    explicit SelectionBackground(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
