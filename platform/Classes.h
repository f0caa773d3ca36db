// String lists and streams of the run-time library, as much as the system uses.
#pragma once

#include "SysUtils.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// An index outside a list: "List index out of bounds (%d)".
class EListError : public Exception {
public:
    using Exception::Exception;
};
// The index error of a string list, a kind of list error.
class EStringListError : public EListError {
public:
    using EListError::EListError;
};

// A stream that could not move the bytes asked for.
class EStreamError : public Exception {
public:
    using Exception::Exception;
};
class EReadError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

// An unsorted list of texts in the order they were added.
class TStringList {
public:
    TStringList() = default;
    virtual ~TStringList() = default;
    TStringList(const TStringList&) = default;
    TStringList& operator=(const TStringList&) = default;
    TStringList(TStringList&&) = default;
    TStringList& operator=(TStringList&&) = default;

    int Count() const { return static_cast<int>(FItems.size()); }
    const std::string& Strings(int index) const;
    const std::string& operator[](int index) const { return Strings(index); }
    void Put(int index, std::string text);

    int Add(std::string text);
    void Insert(int index, std::string text);
    void Delete(int index);
    void Clear() { FItems.clear(); }
    void Assign(const TStringList& source) { FItems = source.FItems; }
    void AddStrings(const TStringList& source);
    int IndexOf(std::string_view text) const;

    // Every entry followed by CR LF.
    std::string Text() const;
    // Cuts the text at CR LF, LF or CR; a last line end adds no empty entry.
    void SetText(std::string_view text);

    // "name=value" access: the name is the text before the first "=".
    std::string Names(int index) const;
    std::string Values(std::string_view name) const;
    int IndexOfName(std::string_view name) const;

    std::vector<std::string>::const_iterator begin() const { return FItems.begin(); }
    std::vector<std::string>::const_iterator end() const { return FItems.end(); }

private:
    void CheckIndex(int index, int limit) const;
    std::vector<std::string> FItems;
};

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

// A sequence of bytes read and written at a position.
class TStream {
public:
    virtual ~TStream() = default;
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;

    // The three operations a stream provides; reads and writes may move fewer
    // bytes than asked, a move returns the new position (-1 where there is none).
    virtual int64_t ReadIntoBuffer(void* buffer, int64_t count) = 0;
    virtual int64_t WriteFromBuffer(const void* buffer, int64_t count) = 0;
    virtual int64_t MovePosition(int64_t offset, TSeekOrigin origin) = 0;
    virtual const char* ClassName() const = 0;

    // Move exactly count bytes or raise EReadError / EWriteError.
    void ReadExactly(void* buffer, int64_t count);
    void WriteExactly(const void* buffer, int64_t count);
    void WriteText(std::string_view text) { WriteExactly(text.data(), static_cast<int64_t>(text.size())); }

    int64_t Position() { return MovePosition(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t position) { MovePosition(position, TSeekOrigin::soBeginning); }
    int64_t Size();
    // Copies count bytes from source (all that remain when count is 0).
    int64_t CopyFrom(TStream& source, int64_t count);
};

// A stream held in memory.
class TMemoryStream : public TStream {
public:
    int64_t ReadIntoBuffer(void* buffer, int64_t count) override;
    int64_t WriteFromBuffer(const void* buffer, int64_t count) override;
    int64_t MovePosition(int64_t offset, TSeekOrigin origin) override;
    const char* ClassName() const override { return "TMemoryStream"; }

    const std::string& Data() const { return FData; }
    void SetData(std::string data) { FData = std::move(data); FPosition = 0; }
    void Clear() { FData.clear(); FPosition = 0; }
    void SetSize(int64_t size);
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName) const;

private:
    std::string FData;
    int64_t FPosition = 0;
};

enum class TFileMode { fmCreate, fmOpenRead, fmOpenWrite, fmOpenReadWrite };

// A stream over a file of the file system. Writes are buffered; Flush (or the
// destructor, which cannot report a failure) hands them to the system.
class TFileStream : public TStream {
public:
    // permissions apply only when the file is created.
    TFileStream(const std::string& fileName, TFileMode mode, unsigned permissions = 0666);
    // Takes over an open descriptor (from mkstemp, say).
    TFileStream(int descriptor, std::string fileName);
    ~TFileStream() override;

    int64_t ReadIntoBuffer(void* buffer, int64_t count) override;
    int64_t WriteFromBuffer(const void* buffer, int64_t count) override;
    int64_t MovePosition(int64_t offset, TSeekOrigin origin) override;
    const char* ClassName() const override { return "TFileStream"; }

    void Flush();
    const std::string& FileName() const { return FFileName; }

private:
    int FHandle = -1;
    std::string FFileName;
    std::string FPending;
};
