#pragma once

#include <QList>
#include <QPair>
#include <QString>

// The fields of one diagnostic report, in the order they are sent.
using ReportFields = QList<QPair<QString, QString>>;
