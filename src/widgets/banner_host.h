#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

// The window's place for banners: one red banner floating over the bottom of
// the window with its text and an "OK" that hides it. A banner stays until
// "OK", Esc, or until a newer one takes its place. Assistive technology hears it
// as an alert.
class BannerHost : public QWidget {
    Q_OBJECT
public:
    explicit BannerHost(QWidget *window);

    void showBanner(const QString &text);
    void hideBanner();
    QString text() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void _buildContent();
    void _place();

    QLabel *_text = nullptr;
    QPushButton *_ok = nullptr;
};
