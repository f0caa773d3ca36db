// The links of the message view, found in its text by our own rules: web,
// mail and file links by their scheme, and "www." names.
#pragma once

#include <QString>

#include <vector>

struct TViewLink {
    qsizetype Start;
    qsizetype Length;
};

// The links of one line of text, in order, none overlapping.
std::vector<TViewLink> FindLinks(const QString& line);
