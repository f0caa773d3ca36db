// The small pictures of the main window's commands and marks, drawn in code:
// a coloured tile with a sign on it.
#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

// A picture size pixels square on a transparent ground: a rounded tile in
// the colour, the sign on it in bold white.
QIcon DrawImage(int size, const QColor& colour, const QString& sign);
