// Message digests as lower-case hexadecimal text, for checking decoded bytes
// and APOP logins in tests.
#pragma once

#include <string>
#include <string_view>

std::string Sha256Hex(std::string_view bytes);
std::string Md5Hex(std::string_view bytes);
