// Temporary stand-in for the about box, until the dialogs branch is merged.
#pragma once

int ShowAbout();
