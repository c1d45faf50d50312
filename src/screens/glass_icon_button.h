#pragma once

#include "widgets/glass_backdrop.h"
#include "widgets/icons.h"
#include "widgets/tap_area.h"

// A small rounded square in the glass look holding one dim icon; a tap runs its
// action. Its name is what assistive technology reads; its hint shows under the
// pointer. Under the pointer the glass and the icon brighten.
class GlassIconButton : public TapArea {
    Q_OBJECT
public:
    static constexpr int side = 40;

    GlassIconButton(Icon icon, const QString &name, const QString &hint, BackdropSource backdrop,
                    QWidget *parent = nullptr);

    Icon icon() const { return _icon; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Icon _icon;
    GlassBackdrop _glass;
};
