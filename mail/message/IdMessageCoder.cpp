#include "IdMessageCoder.h"

#include "IdException.h"
#include "IdMessageCoderMIME.h"
#include "IdMessageCoderUUE.h"
#include "IdMessageCoderXXE.h"
#include "IdStream.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace {

template <class TInfo>
using TRegistry = std::vector<std::pair<std::string, std::unique_ptr<TInfo>>>;

// Function-local statics: made on first use, freed at program end.
TRegistry<TIdMessageDecoderInfo>& Decoders()
{
    static TRegistry<TIdMessageDecoderInfo> decoders;
    return decoders;
}

TRegistry<TIdMessageEncoderInfo>& Encoders()
{
    static TRegistry<TIdMessageEncoderInfo> encoders;
    return encoders;
}

// The library's own coders, in the order lookups must meet them: decoder and
// encoder "MIME", decoder and encoder "UUE", encoder "XXE". Each coder unit
// adds the call of its registration function here.
void RegisterLibraryCoders()
{
    RegisterMessageDecoderMIME();
    RegisterMessageEncoderMIME();
    RegisterMessageDecoderUUE();
    RegisterMessageEncoderUUE();
    RegisterMessageEncoderXXE();
}

// Runs RegisterLibraryCoders once, before any other registration. Its calls
// come back here through the Add functions, hence the recursive lock and the
// flag set before it runs.
void EnsureLibraryCoders()
{
    static std::atomic<bool> ready{false};
    if (ready.load(std::memory_order_acquire))
        return;
    static std::recursive_mutex mutex;
    static bool started = false;
    std::lock_guard lock(mutex);
    if (started)
        return;
    started = true;
    RegisterLibraryCoders();
    ready.store(true, std::memory_order_release);
}

} // namespace

std::optional<std::string> TIdMessageDecoder::ReadSourceLine()
{
    if (!FLineSource)
        throw EIdException("The part decoder has no line source.");
    if (AtStreamEnd(*FLineSource))
        return std::nullopt;
    return ReadStreamLine(*FLineSource, -1, false);
}

void TIdMessageDecoderList::AddDecoderInfo(std::string name, std::unique_ptr<TIdMessageDecoderInfo> info)
{
    EnsureLibraryCoders();
    Decoders().emplace_back(std::move(name), std::move(info));
}

std::unique_ptr<TIdMessageDecoder> TIdMessageDecoderList::DetectPartStart(TIdMessage& message, const std::string& line)
{
    EnsureLibraryCoders();
    auto& decoders = Decoders();
    const size_t count = decoders.size();
    for (size_t i = 0; i < count; ++i)
        if (auto decoder = decoders[i].second->DetectPartStart(message, line))
            return decoder;
    return nullptr;
}

void TIdMessageEncoder::EncodeNamedFile(const std::string& path, TStream& destination)
{
    TFileStream source(path, TFileMode::fmOpenRead);
    EncodeInto(source, destination);
}

void TIdMessageEncoderInfo::PrepareMessageHeaders(TIdMessage&) {}

void TIdMessageEncoderList::AddEncoderInfo(std::string name, std::unique_ptr<TIdMessageEncoderInfo> info)
{
    EnsureLibraryCoders();
    Encoders().emplace_back(std::move(name), std::move(info));
}

TIdMessageEncoderInfo& TIdMessageEncoderList::FindEncoderInfo(std::string_view name)
{
    EnsureLibraryCoders();
    for (auto& [entryName, info] : Encoders())
        if (SameTextIgnoringCase(entryName, name))
            return *info;
    throw EIdException("Message encoder not found: " + std::string(name));
}
