/*
 * Keeps an ownership tree: constructing with an owner appends the component to the owner's list,
 * and destroying a component deletes the ones it owns, newest first, and then takes itself out of
 * its own owner's list.
 */
#include "Component.h"

#include "Classes.h"

#include <algorithm>

TComponent::TComponent(TComponent* owner) : FOwner(owner)
{
    if (FOwner)
        FOwner->FComponents.push_back(this);
}

TComponent::~TComponent()
{
    // The last created goes first, so that later components, which may refer
    // to earlier ones, never outlive them.
    while (!FComponents.empty()) {
        TComponent* component = FComponents.back();
        FComponents.pop_back();
        // Cleared first, so the child's destructor does not call RemoveComponent on this list.
        component->FOwner = nullptr;
        delete component;
    }
    if (FOwner)
        FOwner->RemoveComponent(this);
}

TComponent* TComponent::Components(int index) const
{
    if (index < 0 || index >= ComponentCount())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return FComponents[static_cast<size_t>(index)];
}

void TComponent::RemoveComponent(const TComponent* component)
{
    auto found = std::find(FComponents.begin(), FComponents.end(), component);
    if (found != FComponents.end())
        FComponents.erase(found);
}
