#pragma once

#include "models/vpn_status.h"
#include "widgets/glass_backdrop.h"
#include "widgets/icons.h"
#include "widgets/implicit_animation.h"
#include "widgets/tap_area.h"

#include <QImage>

class Clock;
class Haptics;
class MainScreenModel;

// The SPEED / BUNKER switch: a glass track with a highlight under the chosen
// half that slides across (300 ms) and takes the engine's colours.
//
// From the keyboard it is one stop: the chosen half holds the focus, Left and
// Right choose SPEED and BUNKER, and the focus mark rides on the highlight. For
// assistive technology it is a group of two radio buttons.
class EngineToggle : public QWidget {
    Q_OBJECT
public:
    static constexpr int trackHeight = 44;
    // Room around the track for the highlight's glow to spread into.
    static constexpr int glowRoom = 12;

    EngineToggle(MainScreenModel &model, Clock &clock, Haptics &haptics, BackdropSource backdrop,
                 QWidget *parent = nullptr);

    void sync();

    // One half of the switch: icon and label, bright and bold when selected,
    // brighter under the pointer when not.
    class SegmentContent : public TapArea {
    public:
        SegmentContent(Clock &clock, Icon icon, QString label, QString hint, QColor activeColor,
                       QWidget *parent);
        void setSelected(bool selected, bool animate);
        bool isSelected() const { return _selected.target() > 0.5; }
        const QString &label() const { return _label; }
        QColor textColor() const;
        double textOpacity() const;
        int textWeight() const;

    protected:
        void paintEvent(QPaintEvent *event) override;
        void focusInEvent(QFocusEvent *event) override;
        void focusOutEvent(QFocusEvent *event) override;

    private:
        Icon _icon;
        QString _label;
        QColor _activeColor;
        ImplicitAnimation<double> _selected;
    };

    SegmentContent &speedHalf() const { return *_speed; }
    SegmentContent &bunkerHalf() const { return *_bunker; }
    QRectF trackRect() const;
    QRectF highlightRect() const;
    QColor highlightFill() const { return _highlightFill.value(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void _choose(EngineType engine);
    const QImage &_glowMaskFor(const QSize &size);

    MainScreenModel &_model;
    Haptics &_haptics;
    GlassBackdrop _glass;
    SegmentContent *_speed;
    SegmentContent *_bunker;
    ImplicitAnimation<double> _position; // 0: left half, 1: right half
    ImplicitAnimation<QColor> _highlightFill;
    ImplicitAnimation<QColor> _highlightBorder;
    ImplicitAnimation<QColor> _glowColor;
    QImage _glowMask;
    EngineType _engine = EngineType::speedAwg;
    bool _synced = false;
};
