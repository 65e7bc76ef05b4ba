#pragma once

#include <QIcon>
#include <QString>

// An icon drawn for the program, from its pictures in every size they come in.
QIcon programIcon(const QString &name);
