#pragma once

#include "platform/haptics.h"

#include <QStringList>

// Remembers every tap: "light", "medium", "heavy".
class RecordingHaptics : public Haptics {
public:
    QStringList taps;
    void light() override { taps << QStringLiteral("light"); }
    void medium() override { taps << QStringLiteral("medium"); }
    void heavy() override { taps << QStringLiteral("heavy"); }
};
