// Components that report the progress of their work: phases of reading or
// writing, each with a running byte total and events at its start, on every
// report and at its end.
#pragma once

#include "IdBaseComponent.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

enum class TWorkMode : uint8_t { wmRead, wmWrite };

using TWorkBeginEvent = std::function<void(TComponent& sender, TWorkMode mode, int64_t workCountMax)>;
using TWorkEvent = std::function<void(TComponent& sender, TWorkMode mode, int64_t workCount)>;
using TWorkEndEvent = std::function<void(TComponent& sender, TWorkMode mode)>;

// What a status report tells: a text of the component's own.
enum class TIdStatus : uint8_t { hsStatusText };
using TIdStatusEvent = std::function<void(TComponent& sender, TIdStatus status, const std::string& text)>;

class TIdComponent : public TIdBaseComponent {
public:
    using TIdBaseComponent::TIdBaseComponent;

    // Phases of one mode nest; only the outermost one resets the total and
    // fires OnWorkBegin / OnWorkEnd.
    void BeginProgress(TWorkMode mode, int64_t expectedSize);
    // Adds to the mode's total and fires OnWork, only while a phase of that
    // mode is open.
    void ReportProgress(TWorkMode mode, int64_t bytes)
    {
        if (FPhases[Index(mode)].Depth > 0)
            AddProgress(mode, bytes);
    }
    // Closing a phase that was never opened does nothing.
    void EndProgress(TWorkMode mode);

    TWorkBeginEvent OnWorkBegin;
    TWorkEvent OnWork;
    TWorkEndEvent OnWorkEnd;

    // Fires OnStatus with the status and the text.
    void ReportStatusFormatted(TIdStatus status, const std::string& text)
    {
        if (OnStatus)
            RunHandler(OnStatus, *this, status, text);
    }
    TIdStatusEvent OnStatus;

protected:
    // True while one of this component's handlers runs: an event, or a
    // callback such as a connection's wait hook run through RunHandler.
    bool HandlerRunning() const { return FHandlersRunning > 0; }
    template <class THandler, class... TArgs>
    void RunHandler(const THandler& handler, TArgs&&... args)
    {
        THandlerScope scope(*this);
        handler(std::forward<TArgs>(args)...);
    }

private:
    class THandlerScope {
    public:
        explicit THandlerScope(TIdComponent& component) : FComponent(component) { ++FComponent.FHandlersRunning; }
        ~THandlerScope() { --FComponent.FHandlersRunning; }
        THandlerScope(const THandlerScope&) = delete;
        THandlerScope& operator=(const THandlerScope&) = delete;

    private:
        TIdComponent& FComponent;
    };

    struct TPhase {
        int Depth = 0;
        int64_t Total = 0;
    };
    static size_t Index(TWorkMode mode) { return static_cast<size_t>(mode); }
    void AddProgress(TWorkMode mode, int64_t bytes);

    std::array<TPhase, 2> FPhases{};
    int FHandlersRunning = 0;
};
