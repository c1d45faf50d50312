/*
 * Replaces the clipboard's text through Qt, which needs a QGuiApplication.
 */
#include "platform/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

void Clipboard::setText(const QString &text) { QGuiApplication::clipboard()->setText(text); }
