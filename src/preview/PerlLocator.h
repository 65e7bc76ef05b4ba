#pragma once

#include <QString>

// The Russian text shown when no perl can be found, naming what to install.
extern const QString kPerlMissing;

// The perl interpreter on PATH, as the system would find it. Throws a Failure with
// kPerlMissing when there is none.
QString findPerl();
