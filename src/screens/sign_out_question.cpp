#include "screens/sign_out_question.h"

#include "screens/glass_text_button.h"
#include "widgets/accessibility.h"
#include "widgets/focus_entry.h"
#include "widgets/palette.h"
#include "widgets/typography.h"

#include <QLabel>
#include <QPainter>

namespace {
constexpr int padding = 22;
constexpr int questionToMeaning = 8;
constexpr int meaningToButtons = 20;
constexpr int buttonGap = 10;
const QColor cardFill = QColor::fromRgba(0xFF120A1A);
const QColor cardBorder = QColor::fromRgba(0x2EBF5AF2);

QLabel *line(const QString &text, const QFont &font, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setFont(font);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, colour);
    label->setPalette(colours);
    accessibility::setRole(*label, QAccessible::StaticText);
    accessibility::setName(*label, text);
    return label;
}
} // namespace

SignOutQuestion::SignOutQuestion(QWidget *parent)
    : QWidget(parent),
      _question(line(question(), typography::sans(17, QFont::DemiBold), Qt::white, this)),
      _meaning(line(QStringLiteral("Туннель закроется, а ключ доступа будет удалён с этого компьютера."),
                    typography::sans(13), palette::dimmedText, this)),
      _cancel(new GlassTextButton(QStringLiteral("Отмена"), QStringLiteral("Остаться в аккаунте"), {}, this)),
      _confirm(new GlassTextButton(QStringLiteral("Выйти"),
                                   QStringLiteral("Отключить VPN и выйти из аккаунта"), {}, this))
{
    // The keyboard starts on the way back: Enter right away changes nothing.
    focus_entry::set(*this, *_cancel);
    QWidget::setTabOrder(_cancel, _confirm);
    QObject::connect(_cancel, &TapArea::tapped, this, &SignOutQuestion::cancelled);
    QObject::connect(_confirm, &TapArea::tapped, this, &SignOutQuestion::confirmed);
}

int SignOutQuestion::heightForWidth(int width) const
{
    const int text = width - 2 * padding;
    return padding + _question->heightForWidth(text) + questionToMeaning + _meaning->heightForWidth(text) +
           meaningToButtons + GlassTextButton::buttonHeight + padding;
}

void SignOutQuestion::resizeEvent(QResizeEvent *)
{
    const int text = width() - 2 * padding;
    int y = padding;
    const int questionHeight = _question->heightForWidth(text);
    _question->setGeometry(padding, y, text, questionHeight);
    y += questionHeight + questionToMeaning;
    const int meaningHeight = _meaning->heightForWidth(text);
    _meaning->setGeometry(padding, y, text, meaningHeight);
    // The two side by side, each half of the row, at the card's foot.
    const int buttonWidth = (text - buttonGap) / 2;
    const int buttonsY = height() - padding - GlassTextButton::buttonHeight;
    _cancel->setGeometry(padding, buttonsY, buttonWidth, GlassTextButton::buttonHeight);
    _confirm->setGeometry(width() - padding - buttonWidth, buttonsY, buttonWidth,
                          GlassTextButton::buttonHeight);
}

void SignOutQuestion::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(cardBorder, 1.0));
    painter.setBrush(cardFill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
}
