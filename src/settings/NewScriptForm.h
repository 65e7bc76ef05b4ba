// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/LineEnd.h"
#include "platform/TextEncoding.h"

// What a new script starts with: the system's encoding and the platform's line ends, unless the
// user chose others for new scripts (a conversion of a script never saved); kept per user.
struct NewScriptForm
{
    TextEncoding encoding;
    LineEnd lineEnd;

    static NewScriptForm chosen();
    static void choose(const NewScriptForm &form);
};
