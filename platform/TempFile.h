// Unique temporary files: each one is made new by the system in the
// temporary folder, readable and writable by the user alone.
#pragma once

#include "Classes.h"

#include <memory>
#include <string>
#include <string_view>

// The temporary folder: $TMPDIR when it is set and not empty, else /tmp.
// Read once, when first asked, and kept for the life of the program.
const std::string& SystemTempFolder();

// Creates a new empty file in the temporary folder whose name begins with the
// first three characters of prefix, atomically (the name cannot be taken over
// by someone else) and with permissions 0600, and returns a stream open on it
// for reading and writing; its FileName() is the full path. Raises
// EFCreateError "Cannot create file ..." when the system refuses.
std::unique_ptr<TFileStream> CreateTempFile(std::string_view prefix);
