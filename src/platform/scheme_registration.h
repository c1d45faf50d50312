#pragma once

// Makes "duvozedad:" links open this client. On Windows the per-user class key
// is written (or brought up to date) at every start, so the command always names
// the executable that runs; elsewhere the desktop entry installed by
// scripts/register-scheme does the job and this does nothing.
void registerUrlScheme();
