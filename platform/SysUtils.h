// Run-time basics the mail code leans on: the exception base with a message,
// the file errors with their codes, integer conversion, trimming and case
// handling of 8-bit strings.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

// Base of every exception of the system; carries the message shown to the user.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : FMessage(std::move(message)) {}
    const std::string& Message() const noexcept { return FMessage; }
    // For a handler that adds to the message of an exception it raises again.
    void SetMessage(std::string message) { FMessage = std::move(message); }
    const char* what() const noexcept override { return FMessage.c_str(); }

private:
    std::string FMessage;
};

// A text that is not what a conversion asked for.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// A file operation of the run-time library failed.
class EInOutError : public Exception {
public:
    EInOutError(std::string message, int errorCode) : Exception(std::move(message)), ErrorCode(errorCode) {}
    int ErrorCode;
};

// The run-time library's codes of the file failures it names.
constexpr int ioFileNotFound = 2;
constexpr int ioInvalidFilename = 3;
constexpr int ioTooManyOpenFiles = 4;
constexpr int ioAccessDenied = 5;
constexpr int ioDiskFull = 101;

// "File not found", "Invalid filename", "Too many open files",
// "File access denied", "Disk full", or "I/O error %d" for any other code.
std::string InOutErrorMessage(int code);

// The I/O error of a run-time code.
EInOutError InOutError(int code);
// The I/O error for a failed system call: its errno becomes one of the codes
// above where it means that failure, and stays the code otherwise.
EInOutError InOutErrorFromSystem(int systemError);
// Raises "Invalid filename" for a name that holds a NUL byte: the system
// would cut it there, and so reach another file.
void CheckFileName(const std::string& fileName);

// The decimal integer of a text: leading blanks (codes up to 32) and a sign are
// allowed, nothing may follow the digits, and the value must fit 32 bits.
// Raises EConvertError "'%s' is not a valid integer value" otherwise.
int32_t StrToInt(std::string_view text);
int32_t StrToIntDef(std::string_view text, int32_t defaultValue);
bool TryStrToInt(std::string_view text, int32_t& value);
std::string IntToStr(int64_t value);

// Removing every byte up to and including the blank (codes 0 to 32).
std::string Trim(std::string_view text);
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);
// The same, as views into text, for callers that only read the result.
std::string_view TrimmedView(std::string_view text);
std::string_view TrimmedLeftView(std::string_view text);
std::string_view TrimmedRightView(std::string_view text);
// Whether c is one of the bytes the trims remove.
inline bool IsBlank(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

// The value of a hexadecimal digit, -1 for any other character.
inline int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// ASCII-only case changes: a to z and A to Z, every other byte unchanged.
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);

// The locale-aware comparison without regard to case: folds the ASCII letters
// and the letters of Windows-1250, the code page of the system's texts.
int CompareTextIgnoringCase(std::string_view a, std::string_view b);
bool SameTextIgnoringCase(std::string_view a, std::string_view b);
// The text with its letters folded as that comparison folds them: two texts
// are the same ignoring case exactly when their folded forms are equal.
std::string FoldedText(std::string_view text);

// A message built from the C library's text for errno value code.
std::string SystemErrorMessage(int code);
