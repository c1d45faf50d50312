#pragma once

// Haptic taps in three strengths. Desktops have none: the default does nothing.
class Haptics {
public:
    virtual ~Haptics() = default;
    virtual void light() {}
    virtual void medium() {}
    virtual void heavy() {}
};
