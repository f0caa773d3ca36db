// Temporary stand-in for the password protection of the checker's logic.
#pragma once

#include <string>

class TPasswordProtection {
public:
    std::string Protect(const std::string& password, const std::string&) const { return password; }
    std::string Unprotect(const std::string& line, const std::string&) const { return line; }
    static bool IsProtectedLine(const std::string&) { return false; }
};
