// Temporary stand-in for the account dialog, until the dialogs branch is merged.
#pragma once

#include "udm.h"

#include <QString>

int EditAccount(TPOP3Rec& account, const QString& caption);
