#pragma once

#include <QWidget>

class GlassTextButton;
class QLabel;

// "Выйти из аккаунта и отключить VPN?", asked over the main screen before a sign-out: the
// question, what it means, and two buttons, "Отмена" and "Выйти". The keyboard starts on
// "Отмена"; Esc (the layer's) and a tap beside the card cancel too. Screen readers hear the
// layer named by the question and each button by its text.
class SignOutQuestion : public QWidget {
    Q_OBJECT
public:
    static constexpr int preferredWidth = 360;
    static QString question() { return QStringLiteral("Выйти из аккаунта и отключить VPN?"); }

    explicit SignOutQuestion(QWidget *parent = nullptr);

    GlassTextButton &confirmButton() const { return *_confirm; }
    GlassTextButton &cancelButton() const { return *_cancel; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    void confirmed();
    void cancelled();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QLabel *_question;
    QLabel *_meaning;
    GlassTextButton *_cancel;
    GlassTextButton *_confirm;
};
