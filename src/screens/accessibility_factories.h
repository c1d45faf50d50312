#pragma once

// Hands Qt the interfaces of the client's painted controls (widgets and screens),
// so that screen readers find every control named, with its role, state and
// action. Called once by the root of the window before any screen is made; a
// second call does nothing.
void installAccessibilityFactories();
