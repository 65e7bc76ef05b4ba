// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Whom a web server runs a script as: its own user (Apache without suEXEC, "User www-data",
// the default) or the script's owner (suEXEC). Which modes a script and its folders need
// follows from it (see ServerAccess).
enum class ServerKind { OwnUser, ScriptOwner };
