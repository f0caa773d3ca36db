// The root of the mail library's components: a platform component.
#pragma once

#include "Component.h"

class TIdBaseComponent : public TComponent {
public:
    using TComponent::TComponent;
};
