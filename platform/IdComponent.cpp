/*
 * Tracks nested read and write phases in FPhases, one depth and one byte total per mode. Only the
 * outermost begin and end fire events, and each handler runs through RunHandler.
 */
#include "IdComponent.h"

void TIdComponent::BeginProgress(TWorkMode mode, int64_t expectedSize)
{
    TPhase& phase = FPhases[Index(mode)];
    if (phase.Depth++ > 0)
        return;
    phase.Total = 0;
    if (!OnWorkBegin)
        return;
    try {
        RunHandler(OnWorkBegin, *this, mode, expectedSize);
    } catch (...) {
        // The phase did not begin, so no EndProgress will come for it.
        --phase.Depth;
        throw;
    }
}

void TIdComponent::AddProgress(TWorkMode mode, int64_t bytes)
{
    TPhase& phase = FPhases[Index(mode)];
    phase.Total += bytes;
    if (OnWork)
        RunHandler(OnWork, *this, mode, phase.Total);
}

void TIdComponent::EndProgress(TWorkMode mode)
{
    TPhase& phase = FPhases[Index(mode)];
    // A depth of 0 is left alone, so an unmatched end never drives it negative.
    if (phase.Depth == 0 || --phase.Depth > 0)
        return;
    if (OnWorkEnd)
        RunHandler(OnWorkEnd, *this, mode);
}
