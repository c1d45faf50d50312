#pragma once

#include <QImage>
#include <QWidget>

// Stand-in until the effects land: the logo image drawn with the screen blend.
class BrandLogo : public QWidget {
    Q_OBJECT
public:
    explicit BrandLogo(int size, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage image;
};
