// The layout settings file "korvendo.ini": the main window's place and size
// and the sizes of its two panes, each an integer under its section and key.
#pragma once

#include <QString>

#include <string>

struct TLayout {
    int Top = 20;        // POSITION/TOP
    int Left = 20;       // POSITION/LEFT
    int Height = 450;    // SIZE/HEIGHT
    int Width = 580;     // SIZE/WIDTH
    int Vertical = 185;  // SPLIT/VERTICAL: the width of the accounts pane
    int Horizontal = 105; // SPLIT/HORIZONTAL: the height of the header pane
    bool operator==(const TLayout&) const = default;
};

// "korvendo.ini" in the program's folder "korvendo" of the user's
// configuration folder.
std::string LayoutFilePath();

// A missing file, section or key, or a value that is no integer, gives the
// default of that key.
TLayout ReadLayoutFile(const std::string& path);
// Raises EInOutError "Unable to write to " and the path when the file
// cannot be written.
void WriteLayoutFile(const std::string& path, const TLayout& layout);

// The integer a value of the file stands for: decimal, or hexadecimal after
// "0x" or "$", with an optional sign; defaultValue for any other text and
// for a number outside the 32-bit integers.
int LayoutInteger(const QString& text, int defaultValue);
