#include "screens/access_key_field.h"

#include "widgets/accessibility.h"
#include "widgets/focus_mark.h"
#include "widgets/palette.h"
#include "widgets/typography.h"

#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

using namespace std::chrono_literals;

namespace {
constexpr qreal radius = 16.0;
const QColor errorFill = QColor::fromRgba(0x14FF453A);
const QColor errorBorder = QColor::fromRgba(0x73FF453A);
} // namespace

AccessKeyField::AccessKeyField(Clock &clock, BackdropSource backdrop, QWidget *parent)
    : QWidget(parent),
      _editor(new QLineEdit(this)),
      _glass(std::move(backdrop)),
      _fill(clock, 220ms, QEasingCurve(QEasingCurve::Linear), palette::glassFill, [this] { update(); }),
      _border(clock, 220ms, QEasingCurve(QEasingCurve::Linear), palette::glassBorder, [this] { update(); })
{
    setFixedHeight(fieldHeight);
    setCursor(Qt::IBeamCursor);
    _editor->setFrame(false);
    _editor->setFont(typography::sans(16));
    _editor->setPlaceholderText(QStringLiteral("Ключ доступа"));
    _editor->setEchoMode(QLineEdit::Normal);
    _editor->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    _editor->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette colours = _editor->palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::Text, Qt::white);
    colours.setColor(QPalette::PlaceholderText, QColor::fromRgba(0x46FFFFFF));
    colours.setColor(QPalette::Highlight, QColor::fromRgba(0x73BF5AF2));
    colours.setColor(QPalette::HighlightedText, Qt::white);
    _editor->setPalette(colours);
    _editor->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    _editor->setAccessibleName(QStringLiteral("Ключ доступа"));
    _editor->installEventFilter(this); // the field draws the focus mark of its editor
    setFocusProxy(_editor);
    focus_mark::watchInput();
    QObject::connect(_editor, &QLineEdit::textEdited, this, &AccessKeyField::textEdited);
    QObject::connect(_editor, &QLineEdit::returnPressed, this, &AccessKeyField::submitted);
}

QString AccessKeyField::text() const { return _editor->text(); }

void AccessKeyField::setErrorLook(bool error)
{
    _fill.setTarget(error ? errorFill : palette::glassFill);
    _border.setTarget(error ? errorBorder : palette::glassBorder);
}

void AccessKeyField::setCaption(const QString &caption) { accessibility::setDescription(*_editor, caption); }

bool AccessKeyField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _editor && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QWidget::eventFilter(watched, event);
}

void AccessKeyField::resizeEvent(QResizeEvent *) { _editor->setGeometry(rect().adjusted(18, 0, -18, 0)); }

void AccessKeyField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    _glass.paint(painter, *this, shape);
    painter.setPen(QPen(_border.value(), 1.0));
    painter.setBrush(_fill.value());
    painter.drawPath(shape);
    if (focus_mark::isShown(*_editor))
        focus_mark::paint(painter, shape);
}
